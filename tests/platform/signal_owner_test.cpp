// The signal owner's reset for a child process: whatever this process ignores,
// handles or blocks, a child started with the reset begins with every default
// disposition and an empty mask, as the kernel reports them. And what the run
// found: taken signals that the parent blocked are unblocked for the run, a
// SIGCHLD that it ignored gets its default action, and both are put back.
// And the self-pipe: the run's one wait wakes for every signal, though nothing
// but that wait empties the pipe.
#include "platform/linux/process/signal_owner.hpp"

#include <gtest/gtest.h>

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/linux/process/clock.hpp"
#include "platform/linux/process/owned_fd.hpp"
#include "platform/linux/process/run_wait.hpp"

extern char** environ;

namespace pp::platform {
namespace {

// The child's own view of its signals: the SigBlk and SigIgn lines of its status.
std::string child_signal_lines(posix_spawnattr_t* attributes) {
    int ends[2];
    if (::pipe(ends) != 0) {
        return "no pipe";
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, ends[0]);
    char grep[] = "grep";
    char pattern[] = "^Sig\\(Blk\\|Ign\\)";
    char status_file[] = "/proc/self/status";
    char* argv[] = {grep, pattern, status_file, nullptr};
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, "grep", &actions, attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    std::string lines;
    char bytes[256];
    for (ssize_t got; (got = ::read(ends[0], bytes, sizeof bytes)) > 0;) {
        lines.append(bytes, static_cast<std::size_t>(got));
    }
    ::close(ends[0]);
    if (spawned != 0) {
        return "not started";
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return lines;
}

// A set from the status lines ("SigIgn:\t0000000000001000"): bit n-1 is signal n.
unsigned long long signal_set(const std::string& lines, const std::string& name) {
    const std::size_t at = lines.find(name + ":\t");
    return at == std::string::npos ? ~0ULL : std::stoull(lines.substr(at + name.size() + 2, 16), nullptr, 16);
}

// The signals a program can use: the C library keeps the two below SIGRTMIN
// for itself, whatever a child is given.
unsigned long long program_signals() {
    unsigned long long set = 0;
    for (int signal = 1; signal <= SIGRTMAX; ++signal) {
        if (signal < 32 || signal >= SIGRTMIN) {
            set |= 1ULL << (signal - 1);
        }
    }
    return set;
}

TEST(SignalOwner, AChildStartsWithDefaultDispositionsAndAnEmptyMask) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction old_pipe {};
    struct sigaction old_usr2 {};
    ::sigaction(SIGPIPE, &ignore, &old_pipe);
    ::sigaction(SIGUSR2, &ignore, &old_usr2);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    sigset_t old_mask;
    ::sigprocmask(SIG_BLOCK, &blocked, &old_mask);

    // Without the reset the child inherits both: the check can tell them apart.
    const std::string inherited = child_signal_lines(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    ASSERT_EQ(signal_owner::reset_for_child(attributes), 0);
    const std::string reset = child_signal_lines(&attributes);
    posix_spawnattr_destroy(&attributes);

    ::sigprocmask(SIG_SETMASK, &old_mask, nullptr);
    ::sigaction(SIGPIPE, &old_pipe, nullptr);
    ::sigaction(SIGUSR2, &old_usr2, nullptr);

    EXPECT_EQ(signal_set(inherited, "SigBlk") & program_signals(), 1ULL << (SIGUSR1 - 1)) << inherited;
    EXPECT_EQ(signal_set(inherited, "SigIgn") & program_signals(),
              (1ULL << (SIGPIPE - 1)) | (1ULL << (SIGUSR2 - 1)))
        << inherited;
    EXPECT_EQ(signal_set(reset, "SigBlk") & program_signals(), 0u) << reset;
    EXPECT_EQ(signal_set(reset, "SigIgn") & program_signals(), 0u) << reset;
}

bool is_blocked(int signal) {
    sigset_t mask;
    ::sigprocmask(SIG_BLOCK, nullptr, &mask);
    return sigismember(&mask, signal) == 1;
}

bool is_ignored(int signal) {
    struct sigaction now {};
    ::sigaction(signal, nullptr, &now);
    return now.sa_handler == SIG_IGN;
}

struct NoStops final : StopSignals {
    void on_fault(FaultKind, std::uintptr_t) override {}
    void on_termination(int) override {}
    void on_interrupt_in_call() override {}
    void on_lost_foreground() override {}
};

TEST(SignalOwner, WhatTheParentBlockedOrIgnoredIsTakenOverForTheRunAndPutBack) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction old_child {};
    ::sigaction(SIGCHLD, &ignore, &old_child);
    sigset_t blocked;
    sigemptyset(&blocked);
    // SIGUSR1 is a termination signal to the run; SIGURG is not taken at all.
    for (const int signal : {SIGWINCH, SIGTSTP, SIGUSR1, SIGURG}) {
        sigaddset(&blocked, signal);
    }
    sigset_t old_mask;
    ::sigprocmask(SIG_BLOCK, &blocked, &old_mask);

    static NoStops stops;
    signal_owner::save_dispositions();
    signal_owner::install_stop_handlers(stops);
    signal_owner::install_terminal_handlers();
    const bool child_ignored_in_run = is_ignored(SIGCHLD);
    const bool resize_blocked_in_run = is_blocked(SIGWINCH);
    const bool suspend_blocked_in_run = is_blocked(SIGTSTP);
    const bool termination_blocked_in_run = is_blocked(SIGUSR1);
    const bool untaken_blocked_in_run = is_blocked(SIGURG);
    signal_owner::restore_dispositions();
    const bool child_ignored_after = is_ignored(SIGCHLD);
    const bool resize_blocked_after = is_blocked(SIGWINCH);
    const bool termination_blocked_after = is_blocked(SIGUSR1);

    ::sigprocmask(SIG_SETMASK, &old_mask, nullptr);
    ::sigaction(SIGCHLD, &old_child, nullptr);

    EXPECT_FALSE(child_ignored_in_run);
    EXPECT_FALSE(resize_blocked_in_run);
    EXPECT_FALSE(suspend_blocked_in_run);
    EXPECT_FALSE(termination_blocked_in_run);
    EXPECT_TRUE(untaken_blocked_in_run);
    EXPECT_TRUE(child_ignored_after);
    EXPECT_TRUE(resize_blocked_after);
    EXPECT_TRUE(termination_blocked_after);
}

bool wake_pipe_holds_a_byte() {
    pollfd probe{signal_owner::wake_fd(), POLLIN, 0};
    return ::poll(&probe, 1, 0) == 1;
}

// An event taken between waits (a statement's look at the flags) leaves its
// byte in the pipe: the next wait must neither end as if something came nor
// leave the byte for ever, and a signal that comes while it blocks must still
// end it, with its event read after the pipe was emptied.
TEST(SignalOwner, AByteLeftByAnEventTakenBetweenWaitsNeitherEndsTheNextWaitNorHidesTheNextSignal) {
    signal_owner::save_dispositions();
    signal_owner::install_terminal_handlers();
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const OwnedFd keys{ends[0]};
    const OwnedFd keys_writer{ends[1]};

    ::raise(SIGWINCH);
    const unsigned taken = signal_owner::take_events();
    const bool left_in_pipe = wake_pipe_holds_a_byte();
    // No key comes: the wait can only end by its bound, or by the byte left behind.
    const Waited quiet = wait_or_stop({.kind = WaitKind::key, .keys = keys.get()}, monotonic_us() + 20'000);
    const bool left_after_wait = wake_pipe_holds_a_byte();

    // Sent until the wait ends, so that one certainly comes while it blocks.
    std::atomic<bool> ended{false};
    const pthread_t waiter = ::pthread_self();
    std::thread sender([&] {
        while (!ended.load()) {
            ::pthread_kill(waiter, SIGWINCH);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const Waited woken = wait_or_stop({.kind = WaitKind::key, .keys = keys.get()}, std::nullopt);
    ended.store(true);
    sender.join();
    const unsigned posted = signal_owner::take_events();
    signal_owner::restore_dispositions();

    EXPECT_EQ(taken, signal_owner::resize);
    EXPECT_TRUE(left_in_pipe);
    EXPECT_EQ(quiet.answer, WaitAnswer::done);
    EXPECT_EQ(quiet.event, WaitEvent::deadline);
    EXPECT_FALSE(left_after_wait);
    EXPECT_EQ(woken.answer, WaitAnswer::serve_terminal);
    EXPECT_EQ(woken.event, WaitEvent::resize);
    EXPECT_EQ(posted & signal_owner::resize, signal_owner::resize);
}

}  // namespace
}  // namespace pp::platform
