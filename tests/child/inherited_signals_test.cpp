// A run started by a parent that left signals ignored or blocked, as a service
// manager or a wrapper may: the run takes over what it needs whatever it found,
// and the keys, the termination signals, resizes and a print command's status
// work as from a fresh shell.
#include <gtest/gtest.h>

#include <signal.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/child/built_program.hpp"
#include "tests/support/terminal_modes.hpp"
#include "tests/support/test_files.hpp"

namespace pp::testing {
namespace {

constexpr const char* title_prompt = "Press any key when ready";
constexpr const char* listing =
    "Enter Starting Integer:1\r\nEnter Ending Integer:10\r\nPrimes between 1 and 10:\r\n2\r\n3\r\n5\r\n7\r\nDone!\r\n";

TEST(IgnoredChildSignal, APrintCommandThatEndsWellEndsTheRunWithZero) {
    const TemporaryFolder scratch{"primeprint-sigchld"};
    const std::string printed = scratch.path("printed");
    PtyDriver run(built_program({.environment = {"LPT1=|dd of=" + printed + " status=none"},
                                 .ignored_signals = {SIGCHLD}}));
    ASSERT_TRUE(run.wait_for_output(title_prompt, output_bound)) << run.standard_error();
    run.type("x1\r10\rx");
    ASSERT_TRUE(run.wait_for_exit(exit_bound));
    EXPECT_EQ(run.exit_status(), 0) << run.standard_error();
    EXPECT_EQ(run.standard_error(), "");
    EXPECT_EQ(read_file(printed), listing);
}

// What is done to a run at its title, and how the run must then end.
struct BlockedSignal {
    const char* name;
    int signal;
    std::function<void(PtyDriver&)> act;
    int exit_status;  // -1: the run dies by the signal instead
};

void PrintTo(const BlockedSignal& c, std::ostream* out) { *out << c.name; }

const BlockedSignal blocked_signals[] = {
    {"interrupt_key", SIGINT, [](PtyDriver& run) { run.type("\x03"); }, 255},
    {"quit_key", SIGQUIT, [](PtyDriver& run) { run.type("\x1c"); }, -1},
    {"kill_term", SIGTERM, [](PtyDriver& run) { run.send_signal(SIGTERM); }, -1},
};

class BlockedByTheParent : public ::testing::TestWithParam<BlockedSignal> {};

TEST_P(BlockedByTheParent, TheSignalActsAndTheTerminalIsPutBack) {
    const BlockedSignal& c = GetParam();
    PtyDriver run(built_program({.keep_terminal_modes = true, .blocked_signals = {c.signal}}));
    ASSERT_TRUE(run.wait_for_output(title_prompt, output_bound)) << run.standard_error();
    c.act(run);
    ASSERT_TRUE(run.wait_for_exit(exit_bound)) << "the blocked signal did nothing";
    if (c.exit_status >= 0) {
        EXPECT_EQ(run.exit_status(), c.exit_status);
    } else {
        EXPECT_EQ(run.exit_signal(), c.signal) << "status " << run.exit_status();
    }
    EXPECT_TRUE(same_modes(run.modes(), run.found_modes()))
        << "left " << describe_modes(run.modes()) << ", found " << describe_modes(run.found_modes());
}

INSTANTIATE_TEST_SUITE_P(Signals, BlockedByTheParent, ::testing::ValuesIn(blocked_signals),
                         [](const ::testing::TestParamInfo<BlockedSignal>& c) { return std::string(c.param.name); });

TEST(BlockedByTheParent, AResizeRedrawsTheScreen) {
    PtyDriver run(built_program({.blocked_signals = {SIGWINCH}}));
    ASSERT_TRUE(run.wait_for_output(title_prompt, output_bound)) << run.standard_error();
    const std::size_t drawn = run.terminal_text().size();
    run.resize(100, 30);
    EXPECT_TRUE(run.wait_until([&] { return run.terminal_text().find(title_prompt, drawn) != std::string::npos; },
                               output_bound))
        << "no redraw after the resize";
    run.type("x1\r10\rx");
    ASSERT_TRUE(run.wait_for_exit(exit_bound));
    EXPECT_EQ(run.exit_status(), 0);
}

}  // namespace
}  // namespace pp::testing
