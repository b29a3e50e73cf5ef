// Errors of a terminal that is still there: a write that its driver fails
// (injected by strace on the writes to /dev/tty only), and a print command
// that would take the terminal from under the run, which its own session keeps
// from it. Neither is a hang-up: the run goes on to its own end, and the
// terminal's modes are given back as they were found.
#include <gtest/gtest.h>

#include <signal.h>
#include <termios.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/child/built_program.hpp"
#include "tests/support/terminal_modes.hpp"
#include "tests/support/test_files.hpp"

namespace pp::testing {
namespace {

constexpr const char* listing =
    "Enter Starting Integer:1\r\nEnter Ending Integer:10\r\nPrimes between 1 and 10:\r\n2\r\n3\r\n5\r\n7\r\nDone!\r\n";

void expect_modes_as_found(const PtyDriver& run) {
    EXPECT_TRUE(same_modes(run.modes(), run.found_modes()))
        << "left " << describe_modes(run.modes()) << ", found " << describe_modes(run.found_modes());
}

struct InjectedError {
    const char* name;
    const char* error;
    // strace's when=: which writes to the terminal fail.
    const char* writes;
};

void PrintTo(const InjectedError& c, std::ostream* out) { *out << c.name; }

const InjectedError injected_errors[] = {
    {"EIO_once", "EIO", "2"},
    {"EINVAL_once", "EINVAL", "3"},
    {"ENOSPC_once", "ENOSPC", "2"},
    {"EIO_on_every_write_after_the_first", "EIO", "2+"},
};

class FailedTerminalWrite : public ::testing::TestWithParam<InjectedError> {};

TEST_P(FailedTerminalWrite, IsNoHangUpAndTheRunEndsWithTheTerminalAsFound) {
    const std::string strace = find_program("strace");
    if (strace.empty()) {
        GTEST_SKIP() << "no strace";
    }
    const InjectedError& c = GetParam();
    PtyDriver run(built_program(
        {.command = {strace, "-o", "/dev/null", "-P", "/dev/tty", "-e", "trace=write", "-e",
                     std::string("inject=write:error=") + c.error + ":when=" + c.writes},
         .keep_terminal_modes = true}));
    // Keys typed once the run has the terminal in its modes: a frame that did
    // not reach the terminal may hold the prompt.
    ASSERT_TRUE(run.wait_until([&] { return (run.modes().c_lflag & ICANON) == 0 || run.exited(); }, exit_bound));
    run.type("x1\r10\rx");
    ASSERT_TRUE(run.wait_for_exit(exit_bound));
    EXPECT_EQ(run.exit_status(), 0) << "signal " << run.exit_signal();
    EXPECT_EQ(read_file(run.directory() + "/LPT1"), listing);
    expect_modes_as_found(run);
}

INSTANTIATE_TEST_SUITE_P(Terminal, FailedTerminalWrite, ::testing::ValuesIn(injected_errors),
                         [](const ::testing::TestParamInfo<InjectedError>& c) { return std::string(c.param.name); });

// What a print command would do to the run's terminal through /dev/tty: make
// its own process group the foreground one, as a shell run as the command
// would, or set the terminal back to cooked mode, as a spooler client that
// asks for a password does.
struct TerminalGrab {
    const char* name;
    const char* perl;  // done on the terminal once it is open as $tty
};

const TerminalGrab terminal_grabs[] = {
    {"takes_the_foreground", "POSIX::tcsetpgrp(fileno($tty), getpgrp()) or die \"tcsetpgrp: $!\";"},
    {"sets_cooked_mode",
     "my $t = POSIX::Termios->new; $t->getattr(fileno($tty)) or die;"
     " $t->setlflag($t->getlflag | ICANON | ECHO); $t->setattr(fileno($tty), TCSANOW) or die;"},
};

struct GrabCase {
    TerminalGrab grab;
    PtyJob job;
    const char* layout;
};

void PrintTo(const GrabCase& c, std::ostream* out) { *out << c.grab.name << "_" << c.layout; }

std::vector<GrabCase> grab_cases() {
    std::vector<GrabCase> cases;
    for (const TerminalGrab& grab : terminal_grabs) {
        // The run leads its session (xterm -e, tmux new, ssh -t), or is a job
        // of a job-control shell.
        cases.push_back({grab, PtyJob::foreground, "as_the_sessions_leader"});
        cases.push_back({grab, PtyJob::background, "as_a_shells_job"});
    }
    return cases;
}

class PrintCommandAndTheTerminal : public ::testing::TestWithParam<GrabCase> {};

// The command runs in a session of its own, without a controlling terminal:
// /dev/tty is not its to open, so it says so in its output (relayed at the
// end), the run never leaves the foreground or its modes, and it ends well with
// the terminal as it was found.
TEST_P(PrintCommandAndTheTerminal, CannotReachTheTerminalAndTheRunEndsWithTheModesAsFound) {
    const GrabCase& c = GetParam();
    const TemporaryFolder scratch{"primeprint-grab-terminal"};
    const std::string script = scratch.path("grab.pl");
    const std::string printed = scratch.path("printed");
    const std::string tried = scratch.path("tried");
    std::ofstream(script) << "use POSIX;\n"
                             "$SIG{TTOU} = 'IGNORE';\n"
                             "my $said = 'reached the terminal';\n"
                             "if (open(my $tty, '+<', '/dev/tty')) { " << c.grab.perl << " }\n"
                             "else { $said = \"no terminal: $!\"; }\n"
                             "print STDERR \"$said\\n\";\n"
                             "open(my $mark, '>', '" + tried + "'); print $mark $said; close($mark);\n"
                             "open(my $out, '>', '" + printed + "'); while (<STDIN>) { print $out $_; }\n";
    PtyDriver run(built_program({.environment = {"LPT1=|/usr/bin/perl " + script},
                                 .keep_terminal_modes = true,
                                 .job = c.job,
                                 .ignore_terminal_stops = true}));
    ASSERT_TRUE(run.wait_until([&] { return file_exists(tried) || run.exited(); }, exit_bound))
        << run.standard_error();
    EXPECT_EQ(read_file(tried).rfind("no terminal", 0), 0u) << read_file(tried);
    ASSERT_TRUE(run.wait_for_output("Press any key when ready", output_bound));
    const int stops_before = run.stops();
    run.type("x1\r10\rx");
    ASSERT_TRUE(run.wait_for_exit(exit_bound));
    EXPECT_EQ(run.exit_status(), 0) << "signal " << run.exit_signal();
    EXPECT_EQ(run.stops(), stops_before) << "the run left the foreground";
    EXPECT_EQ(read_file(printed), listing);
    EXPECT_NE(run.standard_error().find("primeprint: printer: no terminal"), std::string::npos)
        << run.standard_error();
    EXPECT_TRUE(run.terminal_output().ends_with("\x1b[?25h")) << "the cursor is shown again last";
    expect_modes_as_found(run);
}

INSTANTIATE_TEST_SUITE_P(Terminal, PrintCommandAndTheTerminal, ::testing::ValuesIn(grab_cases()),
                         [](const ::testing::TestParamInfo<GrabCase>& c) {
                             return std::string(c.param.grab.name) + "_" + c.param.layout;
                         });

}  // namespace
}  // namespace pp::testing
