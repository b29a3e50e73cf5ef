// The waits of a stop on a terminal that takes no output (stopped as by XOFF,
// or its queue full while nobody reads it): a second signal keeps the first end
// and the terminal put back once, a Ctrl-C that comes while the stop waits still
// turns it into 255, one termination signal ends the run whatever the terminal
// and standard error do, and a second Ctrl-C gives the wait up. Each step waits
// for a mark of the run's own: the keys it read (counted by the kernel), the
// signal it took (no longer pending). Ctrl-C is sent as the
// signal, which is pending once sent: a typed one reaches the run later, when
// the line discipline gets to it, and two typed at once may arrive as one.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

#include "tests/child/built_program.hpp"
#include "tests/support/processes.hpp"
#include "tests/support/terminal_modes.hpp"
#include "tests/support/test_files.hpp"
#include "tests/support/tmux_driver.hpp"

namespace pp::testing {
namespace {

constexpr const char* title_prompt = "Press any key when ready";
constexpr const char* first_prompt = "Enter Starting Integer:";
// What every end sends last on the tests' terminal type (xterm-256color): sgr0,
// then cnorm, the cursor shown again.
constexpr std::string_view closing_bytes = "\x1b(B\x1b[m\x1b[?12l\x1b[?25h";

std::size_t count_of(const std::string& text, std::string_view part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

void expect_modes_as_found(const PtyDriver& run) {
    EXPECT_TRUE(same_modes(run.modes(), run.found_modes()))
        << "left " << describe_modes(run.modes()) << ", found " << describe_modes(run.found_modes());
}

// The terminal was put back once, and those were the last bytes it got.
void expect_put_back_once(const PtyDriver& run) {
    EXPECT_TRUE(run.terminal_output().ends_with(closing_bytes)) << "the terminal was not put back last";
    EXPECT_EQ(count_of(run.terminal_output(), closing_bytes), 1u);
    expect_modes_as_found(run);
}

// Waits, reading nothing of the terminal, until condition holds.
template <typename Condition>
bool until_unread(Condition condition, std::chrono::milliseconds bound = exit_bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class StopWait : public ::testing::Test {
protected:
    // At the first prompt, the run in its modes.
    void reach_first_prompt(PtyDriver& run) {
        ASSERT_TRUE(run.wait_for_output(title_prompt, output_bound)) << run.standard_error();
        type_and_see_it_read(run, "x");
        ASSERT_TRUE(run.wait_for_output(first_prompt, output_bound));
    }
    // Typed, and read by the run.
    static void type_and_see_it_read(PtyDriver& run, std::string_view keys) {
        const std::uint64_t before = run.bytes_read();
        run.type(keys);
        ASSERT_TRUE(until_unread([&] { return run.bytes_read() >= before + keys.size() || has_ended(run.pid()); }));
    }
    // Typed and read by the run, which then sleeps: the first wait after the
    // key, the stop's.
    static void type_and_see_the_run_wait(PtyDriver& run, std::string_view keys) {
        type_and_see_it_read(run, keys);
        ASSERT_TRUE(until_unread([&] { return process_state(run.pid()) == 'S' || has_ended(run.pid()); }));
    }
    // Sent, and taken by the run's handler.
    static void signal_and_see_it_taken(PtyDriver& run, int signal) {
        run.send_signal(signal);
        ASSERT_TRUE(until_unread([&] { return !run.signal_pending(signal) || has_ended(run.pid()); }));
    }
};

struct SecondSignal {
    const char* name;
    int signal;
};

void PrintTo(const SecondSignal& c, std::ostream* out) { *out << c.name; }

const SecondSignal second_signals[] = {
    {"SIGUSR1", SIGUSR1}, {"SIGHUP", SIGHUP},   {"SIGINT", SIGINT},
    {"SIGQUIT", SIGQUIT}, {"SIGALRM", SIGALRM}, {"SIGTERM", SIGTERM},
};

class SecondSignalDuringAStop : public StopWait, public ::testing::WithParamInterface<SecondSignal> {};

// SIGTERM on a terminal that takes no output starts a stop that waits for it
// (2 s at most); the second signal neither ends the process then nor changes
// its end, and the terminal gets its bytes once it takes output again.
TEST_P(SecondSignalDuringAStop, KeepsTheFirstEndAndPutsTheTerminalBackOnce) {
    PtyDriver run(built_program({.keep_terminal_modes = true}));
    reach_first_prompt(run);
    type_and_see_it_read(run, "12");
    run.stop_output();
    signal_and_see_it_taken(run, SIGTERM);
    signal_and_see_it_taken(run, GetParam().signal);
    EXPECT_FALSE(has_ended(run.pid())) << "the second signal ended the stop";
    run.resume_output();
    ASSERT_TRUE(run.wait_for_exit(exit_bound));
    EXPECT_EQ(run.exit_signal(), SIGTERM) << "status " << run.exit_status();
    expect_put_back_once(run);
}

INSTANTIATE_TEST_SUITE_P(Signals, SecondSignalDuringAStop, ::testing::ValuesIn(second_signals),
                         [](const ::testing::TestParamInfo<SecondSignal>& c) { return std::string(c.param.name); });

// A 106 stop that waits to draw the rest of its screen, and a Ctrl-C then: the
// break restarts the stop with 255, drawn as ^C once the terminal takes output.
TEST_F(StopWait, ACtrlCWhileTheStopWaitsForTheTerminalTurnsItInto255) {
    PtyDriver run(built_program({.keep_terminal_modes = true}));
    reach_first_prompt(run);
    type_and_see_it_read(run, "abc");
    ASSERT_TRUE(run.wait_for_output("abc", output_bound));
    run.stop_output();
    type_and_see_the_run_wait(run, "\r");
    signal_and_see_it_taken(run, SIGINT);
    EXPECT_FALSE(has_ended(run.pid())) << "the stop did not wait for the terminal";
    run.resume_output();
    ASSERT_TRUE(run.wait_for_exit(exit_bound));
    EXPECT_EQ(run.exit_status(), 255) << "signal " << run.exit_signal();
    const e2e::Screen screen = e2e::played_back(run.terminal_output());
    EXPECT_NE(screen.dump().find("^C"), std::string::npos) << screen.dump();
    EXPECT_EQ(run.standard_output(), "") << "the restarted stop has no run-time error";
    expect_put_back_once(run);
}

// Ctrl-C at a key wait on a terminal that takes no output: the 255 stop waits
// for it as long as it needs, and a second Ctrl-C gives that wait up, the modes
// put back at once, the bytes it never took dropped, the status still 255.
TEST_F(StopWait, ASecondCtrlCGivesUpTheWaitForAFrozenTerminal) {
    PtyDriver run(built_program({.keep_terminal_modes = true}));
    reach_first_prompt(run);
    run.stop_output();
    signal_and_see_it_taken(run, SIGINT);
    EXPECT_FALSE(has_ended(run.pid())) << "the stop did not wait for the terminal";
    run.send_signal(SIGINT);
    ASSERT_TRUE(until_unread([&] { return has_ended(run.pid()); }));
    ASSERT_TRUE(run.wait_for_exit(exit_bound));
    EXPECT_EQ(run.exit_status(), 255) << "signal " << run.exit_signal();
    expect_modes_as_found(run);
    run.resume_output();
    run.drain();
    EXPECT_EQ(count_of(run.terminal_output(), closing_bytes), 0u) << "what the terminal did not take is dropped";
}

enum class Stall { output_stopped, queue_full };

struct StalledEnd {
    const char* name;
    Stall stall;
    // The print command goes on running once its input ends.
    bool command_holds_on;
};

void PrintTo(const StalledEnd& c, std::ostream* out) { *out << c.name; }

const StalledEnd stalled_ends[] = {
    {"output_stopped_command_ended", Stall::output_stopped, false},
    {"output_stopped_command_running", Stall::output_stopped, true},
    {"queue_full_command_ended", Stall::queue_full, false},
    {"queue_full_command_running", Stall::queue_full, true},
};

class TerminationOfAStalledStop : public StopWait, public ::testing::WithParamInterface<StalledEnd> {};

// A run that ends well (the last key) on a terminal that takes nothing, with
// standard error on that terminal and a print command that has 20 KB to say:
// the stop waits for the terminal until SIGTERM comes, then at most 2 s; the
// close then waits neither for the command nor for standard error, and the
// process ends by the signal with the modes put back.
TEST_P(TerminationOfAStalledStop, EndsByTheSignalWithTheModesPutBack) {
    const StalledEnd& c = GetParam();
    const TemporaryFolder scratch{"primeprint-stalled-stop"};
    const std::string script = scratch.path("chatty.sh");
    const std::string pid_file = scratch.path("pid");
    const std::string printed = scratch.path("printed");
    std::ofstream(script) << "echo $$ > " << pid_file << "\n"
                          << "i=0; while [ $i -lt 250 ]; do\n"
                             "  echo \"line $i of what the command says, some eighty bytes long, to fill a terminal\"\n"
                             "  i=$((i + 1)); done\n"
                          << "cat > " << printed << "\n"
                          << (c.command_holds_on ? "exec sleep 20\n" : "");
    PtyDriver run(built_program({.environment = {"LPT1=|/bin/sh " + script},
                                 .streams_on_terminal = true,
                                 .keep_terminal_modes = true}));
    const auto end_the_command = [&] {
        if (const std::string pid = read_file(pid_file); !pid.empty()) {
            ::kill(std::stoi(pid), SIGKILL);
        }
    };
    ASSERT_TRUE(run.wait_for_output(title_prompt, output_bound));
    run.type("x1\r10\r");
    // The run in its final key wait, the screen drawn: the printer has the
    // listing's end, and the run sleeps (its frame fits the terminal at once,
    // which the driver reads meanwhile, so the only sleep left is the key wait).
    ASSERT_TRUE(run.wait_until(
        [&] { return read_file(printed).ends_with("Done!\r\n") && process_state(run.pid()) == 'S'; },
        output_bound));
    if (c.stall == Stall::output_stopped) {
        run.stop_output();
    } else {
        ASSERT_GT(run.fill_output_queue(), 0u);
    }
    // From here the terminal is not read until the run has ended.
    type_and_see_the_run_wait(run, "x");
    signal_and_see_it_taken(run, SIGTERM);
    const bool ended = until_unread([&] { return has_ended(run.pid()); });
    if (c.stall == Stall::output_stopped) {
        run.resume_output();
    }
    end_the_command();
    ASSERT_TRUE(ended) << "the run waited on for the terminal, standard error or the command";
    ASSERT_TRUE(run.wait_for_exit(exit_bound));
    EXPECT_EQ(run.exit_signal(), SIGTERM) << "status " << run.exit_status();
    expect_modes_as_found(run);
}

INSTANTIATE_TEST_SUITE_P(Terminals, TerminationOfAStalledStop, ::testing::ValuesIn(stalled_ends),
                         [](const ::testing::TestParamInfo<StalledEnd>& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace pp::testing
