// Every catchable signal whose default action ends a process, sent to a run or
// raised by a resource limit: the terminal gets its modes back and the process
// then dies by that signal, the printer holding every completed statement whole;
// the file size limit instead fails the printer write.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "tests/child/message_location.hpp"
#include "tests/child/built_program.hpp"
#include "tests/support/terminal_modes.hpp"
#include "tests/support/test_files.hpp"

namespace pp::testing {
namespace {

constexpr const char* title_prompt = "Press any key when ready";
constexpr const char* first_prompt = "Enter Starting Integer:";
constexpr const char* last_prompt = "Enter Ending Integer:";
// What every end of the run sends last: the cursor shown again (cnorm).
constexpr std::string_view cursor_shown = "\x1b[?25h";

bool ends_with(const std::string& text, std::string_view end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The end of a run that a signal stopped: nothing said, the terminal as found.
void expect_death_with_terminal_back(const PtyDriver& run, int signal) {
    EXPECT_EQ(run.exit_signal(), signal) << "status " << run.exit_status();
    EXPECT_EQ(run.standard_output(), "");
    EXPECT_TRUE(same_modes(run.modes(), run.found_modes()))
        << "left " << describe_modes(run.modes()) << ", found " << describe_modes(run.found_modes());
    EXPECT_TRUE(ends_with(run.terminal_output(), cursor_shown));
}

enum class Moment { key_wait, listing };

struct SentSignal {
    const char* name;
    int signal;
    Moment moment;
};

void PrintTo(const SentSignal& c, std::ostream* out) { *out << c.name; }

const SentSignal sent_signals[] = {
    {"SIGUSR1", SIGUSR1, Moment::key_wait},
    {"SIGUSR1_during_the_listing", SIGUSR1, Moment::listing},
    {"SIGUSR2", SIGUSR2, Moment::key_wait},
    {"SIGALRM", SIGALRM, Moment::key_wait},
    {"SIGXCPU", SIGXCPU, Moment::key_wait},
    {"SIGVTALRM", SIGVTALRM, Moment::key_wait},
    {"SIGPROF", SIGPROF, Moment::key_wait},
    {"SIGIO", SIGIO, Moment::key_wait},
    {"SIGPWR", SIGPWR, Moment::key_wait},
    {"SIGSYS", SIGSYS, Moment::key_wait},
    {"SIGTRAP", SIGTRAP, Moment::key_wait},
    {"SIGSTKFLT", SIGSTKFLT, Moment::key_wait},
    {"SIGTERM", SIGTERM, Moment::key_wait},
    {"SIGHUP", SIGHUP, Moment::key_wait},
    {"SIGQUIT", SIGQUIT, Moment::key_wait},
    // No instruction raised these: they have no place in the program, so they
    // end the run as a termination signal does, with no run-time error.
    {"SIGFPE", SIGFPE, Moment::key_wait},
    {"SIGFPE_during_the_listing", SIGFPE, Moment::listing},
    {"SIGSEGV", SIGSEGV, Moment::key_wait},
    {"SIGBUS", SIGBUS, Moment::key_wait},
    {"SIGILL", SIGILL, Moment::key_wait},
    {"SIGABRT", SIGABRT, Moment::key_wait},
};

void reach(PtyDriver& run, Moment moment) {
    ASSERT_TRUE(run.wait_for_output(title_prompt, output_bound)) << run.standard_error();
    run.type("x");
    ASSERT_TRUE(run.wait_for_output(first_prompt, output_bound));
    if (moment == Moment::listing) {
        run.type("1\r2147483647\r");
        ASSERT_TRUE(run.wait_for_output("1009", output_bound));
    }
}

class SentSignalTest : public ::testing::TestWithParam<SentSignal> {};

TEST_P(SentSignalTest, TheTerminalIsPutBackAndTheRunDiesByTheSignal) {
    const SentSignal& c = GetParam();
    PtyDriver run(built_program({.keep_terminal_modes = true}));
    ASSERT_NO_FATAL_FAILURE(reach(run, c.moment));
    run.send_signal(c.signal);
    ASSERT_TRUE(run.wait_for_exit(exit_bound));
    expect_death_with_terminal_back(run, c.signal);
}

INSTANTIATE_TEST_SUITE_P(Signals, SentSignalTest, ::testing::ValuesIn(sent_signals),
                         [](const ::testing::TestParamInfo<SentSignal>& c) { return std::string(c.param.name); });

TEST(RealTimeSignals, EveryOneAProgramMayCatchPutsTheTerminalBack) {
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
        SCOPED_TRACE("SIGRTMIN+" + std::to_string(signal - SIGRTMIN));
        PtyDriver run(built_program({.keep_terminal_modes = true}));
        ASSERT_NO_FATAL_FAILURE(reach(run, Moment::key_wait));
        run.send_signal(signal);
        ASSERT_TRUE(run.wait_for_exit(exit_bound));
        expect_death_with_terminal_back(run, signal);
    }
}

// ------------------------------------------------- what the printer keeps

// The printer's stream of a run from first to last with its listing through
// listed_to, and "Done!" when that is the end of the range.
std::string printer_stream(int first, int last, int listed_to) {
    std::string stream = "Enter Starting Integer:" + std::to_string(first) + "\r\nEnter Ending Integer:" +
                         std::to_string(last) + "\r\nPrimes between " + std::to_string(first) + " and " +
                         std::to_string(last) + ":\r\n";
    std::vector<bool> composite(static_cast<std::size_t>(listed_to) + 1, false);
    for (int n = 2; n <= listed_to; ++n) {
        if (composite[static_cast<std::size_t>(n)]) {
            continue;
        }
        for (long long m = static_cast<long long>(n) * n; m <= listed_to; m += n) {
            composite[static_cast<std::size_t>(m)] = true;
        }
        if (n >= first) {
            stream += std::to_string(n) + "\r\n";
        }
    }
    return listed_to == last ? stream + "Done!\r\n" : stream;
}

// The number on the printer's last line, or 0 when it does not end in a whole
// line of digits.
int last_listed(const std::string& printer) {
    if (printer.size() < 3 || printer.compare(printer.size() - 2, 2, "\r\n") != 0) {
        return 0;
    }
    const std::size_t start = printer.rfind('\n', printer.size() - 3) + 1;
    const std::string line = printer.substr(start, printer.size() - 2 - start);
    if (line.empty() || line.find_first_not_of("0123456789") != std::string::npos) {
        return 0;
    }
    return std::stoi(line);
}

std::uintmax_t printer_size(const PtyDriver& run) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(run.directory() + "/LPT1", error);
    return error ? 0 : size;
}

enum class Dialogue { typing_the_first, typing_the_last, listing };

struct TerminationCase {
    const char* name;
    int signal;
    Dialogue moment;
};

void PrintTo(const TerminationCase& c, std::ostream* out) { *out << c.name; }

const TerminationCase termination_cases[] = {
    {"SIGTERM_typing_the_first_number", SIGTERM, Dialogue::typing_the_first},
    {"SIGTERM_typing_the_last_number", SIGTERM, Dialogue::typing_the_last},
    {"SIGTERM_during_the_listing", SIGTERM, Dialogue::listing},
    {"SIGHUP_typing_the_first_number", SIGHUP, Dialogue::typing_the_first},
    {"SIGHUP_typing_the_last_number", SIGHUP, Dialogue::typing_the_last},
    {"SIGHUP_during_the_listing", SIGHUP, Dialogue::listing},
};

// Until the digits typed after the last prompt are on the terminal, so that the
// line editor holds them.
bool echoed(PtyDriver& run, std::string_view prompt, std::string_view digits) {
    return run.wait_until(
        [&] {
            const std::string& output = run.terminal_output();
            std::size_t at = output.rfind(prompt);
            for (const char digit : digits) {
                at = at == std::string::npos ? at : output.find(digit, at + 1);
            }
            return at != std::string::npos;
        },
        output_bound);
}

class TerminationTest : public ::testing::TestWithParam<TerminationCase> {};

// A termination signal ends the run at once, at whatever moment: every statement
// that completed is on the printer whole, the line being typed is not, and the
// terminal is given back.
TEST_P(TerminationTest, EveryCompletedStatementIsOnThePrinterWholeAndTheLineBeingTypedNot) {
    const TerminationCase& c = GetParam();
    PtyDriver run(built_program({.keep_terminal_modes = true}));
    ASSERT_NO_FATAL_FAILURE(reach(run, Moment::key_wait));
    std::string expected;
    switch (c.moment) {
    case Dialogue::typing_the_first:
        run.type("97");
        ASSERT_TRUE(echoed(run, first_prompt, "97"));
        expected = first_prompt;
        break;
    case Dialogue::typing_the_last:
        run.type("5\r");
        ASSERT_TRUE(run.wait_for_output(last_prompt, output_bound));
        run.type("31");
        ASSERT_TRUE(echoed(run, last_prompt, "31"));
        expected = std::string(first_prompt) + "5\r\n" + last_prompt;
        break;
    case Dialogue::listing:
        run.type("1\r2147483647\r");
        // Soon after the listing began, so that the printer's stream stays short
        // enough to check whole.
        ASSERT_TRUE(run.wait_until([&] { return printer_size(run) > 4096; }, output_bound));
        break;
    }
    run.send_signal(c.signal);
    ASSERT_TRUE(run.wait_for_exit(exit_bound));
    expect_death_with_terminal_back(run, c.signal);
    EXPECT_EQ(run.standard_error(), "");

    const std::string printer = read_file(run.directory() + "/LPT1");
    if (c.moment == Dialogue::listing) {
        const int last = last_listed(printer);
        ASSERT_GE(last, 2) << "the listing had begun, and ends in a whole line";
        EXPECT_EQ(printer, printer_stream(1, 2147483647, last));
    } else {
        EXPECT_EQ(printer, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminationTest, ::testing::ValuesIn(termination_cases),
                         [](const ::testing::TestParamInfo<TerminationCase>& c) { return std::string(c.param.name); });

// ------------------------------------------------- resource limits

PtyOptions under_limit(const std::string& limit) {
    return built_program({.command = {"/bin/sh", "-c", limit + " && exec \"$0\""}, .keep_terminal_modes = true});
}

TEST(ResourceLimits, APrinterFilePastTheSizeLimitEndsWith159AndKeepsWhatFitted) {
    PtyDriver run(under_limit("ulimit -f 2"));
    ASSERT_TRUE(run.wait_for_output(title_prompt, output_bound)) << run.standard_error();
    run.type("x1\r100000\r");
    ASSERT_TRUE(run.wait_for_exit(exit_bound));
    EXPECT_EQ(run.exit_status(), 159) << "signal " << run.exit_signal();
    const MessageLocation message = parse_error_message(run.standard_output());
    ASSERT_TRUE(message.found) << run.standard_output();
    EXPECT_EQ(message.code, 159u);
    EXPECT_TRUE(same_modes(run.modes(), run.found_modes()));
    // Whole blocks of the limit (the shell's block is 512 or 1024 bytes): the
    // statement that met the limit is cut there.
    const std::string printer = read_file(run.directory() + "/LPT1");
    ASSERT_TRUE(printer.size() == 1024 || printer.size() == 2048) << printer.size();
    EXPECT_EQ(printer, printer_stream(1, 100000, 100000).substr(0, printer.size()));
}

TEST(ResourceLimits, TheCpuTimeLimitPutsTheTerminalBackAndEndsTheRunBySigxcpu) {
    PtyDriver run(under_limit("ulimit -S -t 1"));
    ASSERT_TRUE(run.wait_for_output(title_prompt, output_bound)) << run.standard_error();
    run.type("x1\r2147483647\r");
    ASSERT_TRUE(run.wait_for_exit(std::chrono::seconds(120)));
    expect_death_with_terminal_back(run, SIGXCPU);
}

}  // namespace
}  // namespace pp::testing
