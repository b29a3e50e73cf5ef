// Signals at the instants where a run changes the terminal: held there by strace
// (a delay injected into the call that changes the modes), so that the signal
// comes exactly in the window, and at random instants of start-up as a backup.
// No instant may leave the terminal's modes changed.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <termios.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/child/message_location.hpp"
#include "tests/child/built_program.hpp"
#include "tests/support/terminal_modes.hpp"
#include "tests/support/test_files.hpp"

namespace pp::testing {
namespace {

constexpr const char* title_prompt = "Press any key when ready";
constexpr const char* first_prompt = "Enter Starting Integer:";
// How long strace holds the run in the window: far longer than the test needs
// to see it there and send the signal.
constexpr const char* hold_microseconds = "4000000";

std::string strace_path() { return find_program("strace"); }

// The calls of the run, one line each, as strace wrote them to log.
std::vector<std::string> read_lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("ioctl(", 0) == 0) {
            lines.push_back(line);
        }
    }
    return lines;
}

// The 1-based numbers of the ioctl calls that set the terminal's modes.
std::vector<int> mode_setting_calls(const std::vector<std::string>& ioctls) {
    std::vector<int> numbers;
    for (std::size_t i = 0; i < ioctls.size(); ++i) {
        if (ioctls[i].find("TCSETS") != std::string::npos) {
            numbers.push_back(static_cast<int>(i) + 1);
        }
    }
    return numbers;
}

// The run's ioctl calls, from a run under strace driven by drive().
template <typename Drive>
std::vector<std::string> traced_ioctls(Drive drive) {
    const TemporaryFolder folder("primeprint-trace");
    const std::string log = folder.path("log");
    {
        PtyDriver run(built_program(
            {.command = {strace_path(), "-o", log, "-e", "trace=ioctl", "-e", "signal=none"}, .keep_terminal_modes = true}));
        drive(run);
        run.wait_for_exit(exit_bound);
    }
    return read_lines(log);
}

// The run held by strace at call number `call` of ioctl, on entry or on exit.
PtyOptions held_at_ioctl(int call, const char* where) {
    return built_program(
        {.command = {strace_path(), "-o", "/dev/null", "-e", "trace=ioctl", "-e", "signal=none", "-e",
                     "inject=ioctl:" + std::string(where) + "=" + hold_microseconds + ":when=" + std::to_string(call)},
         .keep_terminal_modes = true});
}

bool raw(const termios& modes) { return (modes.c_lflag & ICANON) == 0; }

// Whether the process is stopped in (or at the entry of) ioctl with this request.
bool at_ioctl(pid_t pid, unsigned long request) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    std::string descriptor;
    std::string argument;
    if (!(in >> number >> descriptor >> argument)) {
        return false;
    }
    return number == SYS_ioctl && std::stoul(argument, nullptr, 16) == request;
}

void expect_terminal_as_found(const PtyDriver& run) {
    EXPECT_TRUE(same_modes(run.modes(), run.found_modes()))
        << "left " << describe_modes(run.modes()) << ", found " << describe_modes(run.found_modes());
}

// ------------------------------------------------- the raw-mode call at start-up

// The interrupt key the instant the terminal went raw: it is the run's break
// (255, the notice drawn), never a death by SIGINT with the terminal raw.
TEST(StartUpWindow, AnInterruptRightAfterTheModesChangeIsTheRunsBreak) {
    if (strace_path().empty()) {
        GTEST_SKIP() << "no strace";
    }
    const std::vector<int> calls = mode_setting_calls(traced_ioctls([](PtyDriver& run) {
        ASSERT_TRUE(run.wait_for_output(title_prompt, output_bound));
        run.type("x");
        ASSERT_TRUE(run.wait_for_output(first_prompt, output_bound));
        run.program_pid();
        run.send_signal(SIGTERM);
    }));
    ASSERT_FALSE(calls.empty());

    PtyDriver run(held_at_ioctl(calls.front(), "delay_exit"));
    const pid_t program = run.program_pid();
    ASSERT_GT(program, 0);
    // The modes are raw while the call has not yet returned to the program.
    ASSERT_TRUE(run.wait_until([&] { return raw(run.modes()); }));
    ASSERT_TRUE(at_ioctl(program, TCSETSW)) << "the run is not held in the raw-mode call";
    run.send_signal(SIGINT);
    ASSERT_TRUE(run.wait_for_exit(exit_bound));
    EXPECT_EQ(run.exit_status(), 255) << "signal " << run.exit_signal();
    expect_terminal_as_found(run);
    EXPECT_NE(run.terminal_output().find("^C"), std::string::npos);
}

// ------------------------------------------------- random instants of start-up

struct InstantSignal {
    const char* name;
    int signal;
};

void PrintTo(const InstantSignal& c, std::ostream* out) { *out << c.name; }

const InstantSignal instant_signals[] = {
    {"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}, {"SIGUSR1", SIGUSR1}, {"SIGWINCH", SIGWINCH},
};

class StartUpInstant : public ::testing::TestWithParam<InstantSignal> {};

TEST_P(StartUpInstant, NoInstantLeavesTheTerminalChanged) {
    std::mt19937 engine(static_cast<unsigned>(GetParam().signal) * 7919u);
    std::uniform_int_distribution<int> microseconds(0, 8000);
    for (int attempt = 0; attempt < 40; ++attempt) {
        PtyDriver run(built_program({.keep_terminal_modes = true}));
        const int instant = microseconds(engine);
        SCOPED_TRACE("signal " + std::to_string(instant) + " us after the start");
        // The instant itself is what the test varies; nothing is waited for.
        std::this_thread::sleep_for(std::chrono::microseconds(instant));
        run.send_signal(GetParam().signal);
        if (GetParam().signal == SIGWINCH) {
            // A resize never ends the run: it goes on to the title screen.
            ASSERT_TRUE(run.wait_for_output(title_prompt, output_bound));
            run.send_signal(SIGTERM);
        }
        ASSERT_TRUE(run.wait_for_exit(exit_bound));
        expect_terminal_as_found(run);
        ASSERT_FALSE(::testing::Test::HasFailure());
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, StartUpInstant, ::testing::ValuesIn(instant_signals),
                         [](const ::testing::TestParamInfo<InstantSignal>& c) { return std::string(c.param.name); });

// ------------------------------------------------- a second signal during the stop

// The first end of a run, reached with the terminal still raw.
enum class FirstEnd { error_106, sigterm };

struct SecondSignal {
    const char* name;
    FirstEnd first;
    int second;
};

void PrintTo(const SecondSignal& c, std::ostream* out) { *out << c.name; }

const SecondSignal second_signals[] = {
    {"error_then_sent_SIGFPE", FirstEnd::error_106, SIGFPE},
    {"error_then_sent_SIGSEGV", FirstEnd::error_106, SIGSEGV},
    {"error_then_SIGHUP", FirstEnd::error_106, SIGHUP},
    {"error_then_SIGINT", FirstEnd::error_106, SIGINT},
    {"sigterm_then_sent_SIGFPE", FirstEnd::sigterm, SIGFPE},
    {"sigterm_then_sent_SIGABRT", FirstEnd::sigterm, SIGABRT},
    {"sigterm_then_SIGHUP", FirstEnd::sigterm, SIGHUP},
};

void reach_first_end(PtyDriver& run, FirstEnd first) {
    ASSERT_TRUE(run.wait_for_output(title_prompt, output_bound));
    run.type("x");
    ASSERT_TRUE(run.wait_for_output(first_prompt, output_bound));
    if (first == FirstEnd::error_106) {
        run.type("abc\r");
    } else {
        run.program_pid();
        run.send_signal(SIGTERM);
    }
}

class SecondSignalTest : public ::testing::TestWithParam<SecondSignal> {};

// Held where the stop gives the modes back, the run takes a second signal: the
// first end stays in force and the modes are put back all the same.
TEST_P(SecondSignalTest, TheFirstEndStaysAndTheTerminalIsPutBack) {
    if (strace_path().empty()) {
        GTEST_SKIP() << "no strace";
    }
    const SecondSignal& c = GetParam();
    const std::vector<int> calls =
        mode_setting_calls(traced_ioctls([&](PtyDriver& run) { reach_first_end(run, c.first); }));
    ASSERT_GE(calls.size(), 2u);

    PtyDriver run(held_at_ioctl(calls.back(), "delay_enter"));
    const pid_t program = run.program_pid();
    ASSERT_GT(program, 0);
    ASSERT_NO_FATAL_FAILURE(reach_first_end(run, c.first));
    ASSERT_TRUE(run.wait_until([&] { return at_ioctl(program, TCSETSW); })) << "the stop never gave the modes back";
    run.send_signal(c.second);
    ASSERT_TRUE(run.wait_for_exit(exit_bound));
    if (c.first == FirstEnd::error_106) {
        EXPECT_EQ(run.exit_status(), 106) << "signal " << run.exit_signal();
        const MessageLocation message = parse_error_message(run.standard_output());
        EXPECT_TRUE(message.found) << run.standard_output();
        EXPECT_EQ(message.code, 106u);
    } else {
        EXPECT_EQ(run.exit_signal(), SIGTERM) << "status " << run.exit_status();
        EXPECT_EQ(run.standard_output(), "");
    }
    expect_terminal_as_found(run);
}

INSTANTIATE_TEST_SUITE_P(Signals, SecondSignalTest, ::testing::ValuesIn(second_signals),
                         [](const ::testing::TestParamInfo<SecondSignal>& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace pp::testing
