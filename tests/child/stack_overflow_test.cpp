// A real stack overflow after the terminal went into raw mode, in a child on a
// terminal of its own: the crash handler finds no room on the program's stack,
// runs on its own, puts the modes back, and the child dies by SIGSEGV.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "platform/linux/process/signal_owner.hpp"
#include "platform/linux/terminal/terminal_modes.hpp"
#include "tests/child/built_program.hpp"
#include "tests/support/pty_driver.hpp"
#include "tests/support/terminal_modes.hpp"

namespace pp::testing {
namespace {

// Never called: a stack overflow is a crash, not a fault of the program's.
struct NoStops final : platform::StopSignals {
    [[noreturn]] void on_fault(platform::FaultKind, std::uintptr_t) override { ::_exit(121); }
    [[noreturn]] void on_termination(int) override { ::_exit(122); }
    [[noreturn]] void on_interrupt_in_call() override { ::_exit(123); }
    [[noreturn]] void on_lost_foreground() override { ::_exit(124); }
};

// Read by the recursion, so that the compiler can neither end it nor make it a loop.
volatile std::uint64_t depth_without_end = ~std::uint64_t{0};

[[gnu::noinline]] std::uint64_t recurse(std::uint64_t depth) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (depth == depth_without_end) {
        return frame[0];
    }
    return recurse(depth + 1) + static_cast<std::uint64_t>(frame[0]);
}

// The run's own crash path: the signal owner's handlers and the terminal's modes
// as the console sets them up, raw mode, then a recursion without end on a stack
// of 1 MiB.
[[noreturn]] void overflow_after_raw_mode() {
    static platform::TerminalModes modes;
    static NoStops stops;
    const char* reason = "";
    if (!modes.open(reason)) {
        ::_exit(120);
    }
    platform::signal_owner::save_dispositions();
    platform::signal_owner::install_stop_handlers(stops);
    platform::signal_owner::set_crash_restore(&modes);
    modes.enter_run_modes();
    const rlimit stack{1 << 20, 1 << 20};
    ::setrlimit(RLIMIT_STACK, &stack);
    const std::string said = "raw\n";
    [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, said.data(), said.size());
    recurse(0);
    ::_exit(125);
}

TEST(StackOverflow, AfterRawModePutsTheTerminalBackAndDiesBySigsegv) {
    PtyDriver run({.child = overflow_after_raw_mode, .keep_terminal_modes = true});
    ASSERT_TRUE(run.wait_for_exit(exit_bound));
    EXPECT_EQ(run.standard_output(), "raw\n") << "status " << run.exit_status();
    EXPECT_EQ(run.exit_signal(), SIGSEGV) << "status " << run.exit_status();
    EXPECT_TRUE(same_modes(run.modes(), run.found_modes()))
        << "left " << describe_modes(run.modes()) << ", found " << describe_modes(run.found_modes());
    EXPECT_FALSE(same_modes(platform::raw_modes(run.found_modes()), run.found_modes())) << "raw mode changes nothing";
}

}  // namespace
}  // namespace pp::testing
