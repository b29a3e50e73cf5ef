// Errors of a terminal that is still there: a write that its driver fails
// (injected by strace on the writes to /dev/tty only), and a terminal that a
// print command takes from under the run. Neither is a hang-up: the run goes on
// to its own end, and the terminal's modes are given back as they were found.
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

// A print command that makes its own process group the terminal's foreground
// one, as a shell run as the command would: the run finds itself in the
// background (its reads fail with EIO, SIGTTIN being ignored as in a tmux pane).
// It gives the terminal's modes back and stops, as a background job does; once
// brought back to the foreground it goes on to its end.
TEST(TerminalTakenByThePrintCommand, TheRunStopsWithTheModesGivenBackAndEndsWellInTheForeground) {
    const TemporaryFolder scratch{"primeprint-takes-terminal"};
    const std::string script = scratch.path("take-terminal.pl");
    const std::string printed = scratch.path("printed");
    const std::string taken = scratch.path("taken");
    std::ofstream(script) << "use POSIX;\n"
                             "$SIG{TTOU} = 'IGNORE';\n"
                             "open(my $tty, '+<', '/dev/tty') or die;\n"
                             "POSIX::tcsetpgrp(fileno($tty), getpgrp()) or die;\n"
                             "open(my $mark, '>', '" + taken + "'); close($mark);\n"
                             "open(my $out, '>', '" + printed + "'); while (<STDIN>) { print $out $_; }\n";
    PtyDriver run(built_program({.environment = {"LPT1=|/usr/bin/perl " + script},
                                 .keep_terminal_modes = true,
                                 .job = PtyJob::background,
                                 .ignore_terminal_stops = true}));
    ASSERT_TRUE(run.wait_until([&] { return file_exists(taken) || run.exited(); }, exit_bound))
        << run.standard_error();
    // Started in the background, the run stopped once already on its way to the
    // foreground. Its next read finds it in the background again: it stops
    // there, and the job-control leader brings it back, as fg does.
    const int stops_before = run.stops();
    run.type("x");
    ASSERT_TRUE(run.wait_until([&] { return run.stops() > stops_before || run.exited(); }, exit_bound))
        << "the run never stopped";
    EXPECT_FALSE(run.exited()) << "status " << run.exit_status() << ", signal " << run.exit_signal();
    run.type("1\r10\rx");
    ASSERT_TRUE(run.wait_for_exit(exit_bound));
    EXPECT_EQ(run.exit_status(), 0) << "signal " << run.exit_signal();
    EXPECT_EQ(read_file(printed), listing);
    expect_modes_as_found(run);
}

}  // namespace
}  // namespace pp::testing
