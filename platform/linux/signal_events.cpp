/*
 * Carries signals from handlers to the program's thread through two atomics, a mask of pending
 * events and the last termination signal, with a self-pipe that ends a poll(). Handlers post; the
 * thread later takes the flags or runs the hook set for them. The pipe has to be opened before the
 * first post, or the flag is set without a wake-up.
 */
#include "platform/linux/signal_events.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace pp::platform::signal_events {
namespace {

// Lock-free atomics are async-signal-safe; the handlers touch nothing else.
std::atomic<unsigned> posted{0};
std::atomic<int> termination_signal{0};
int pipe_read = -1;
int pipe_write = -1;
TerminationHook termination_hook = nullptr;
static_assert(std::atomic<unsigned>::is_always_lock_free);

void wake() {
    if (pipe_write >= 0) {
        // The interrupted code may be about to read errno, and a write to a full pipe would leave
        // EAGAIN there.
        const int saved = errno;
        const char byte = 1;
        // A full pipe already wakes the reader; the byte is not needed then.
        [[maybe_unused]] const ssize_t ignored = ::write(pipe_write, &byte, 1);
        errno = saved;
    }
}

void drain() {
    char bytes[64];
    while (pipe_read >= 0 && ::read(pipe_read, bytes, sizeof bytes) > 0) {
    }
}

}  // namespace

void open_wake_pipe() {
    if (pipe_read >= 0) {
        return;
    }
    int ends[2];
    if (::pipe2(ends, O_NONBLOCK | O_CLOEXEC) == 0) {
        pipe_read = ends[0];
        pipe_write = ends[1];
    }
}

int wake_fd() { return pipe_read; }

void post_from_handler(Event event) {
    // The bit is set before the byte is written, so a woken reader finds it. Repeats merge:
    // break_key (1) and two resizes (8) leave 9.
    posted.fetch_or(event);
    wake();
}

unsigned take_events() {
    // Drained before the exchange: a signal landing between the two costs one needless wake-up,
    // while the reverse order could leave a bit set with no byte to wake poll().
    drain();
    return posted.exchange(0);
}

unsigned peek_events() { return posted.load(); }

void post_termination_from_handler(int signal) {
    termination_signal.store(signal);
    wake();
}

void set_termination_hook(TerminationHook hook) { termination_hook = hook; }

void act_on_termination() {
    // The exchange clears the signal, so the hook runs once for it.
    const int signal = termination_signal.exchange(0);
    if (signal != 0 && termination_hook != nullptr) {
        termination_hook(signal);
    }
}

}  // namespace pp::platform::signal_events

namespace pp::platform::signal_events {
namespace {
std::atomic<void (*)()> crash_restore{nullptr};
}

void set_crash_restore(void (*restore)()) { crash_restore.store(restore); }

void run_crash_restore() {
    if (auto restore = crash_restore.load(); restore != nullptr) {
        restore();
    }
}

}  // namespace pp::platform::signal_events

namespace pp::platform::signal_events {
namespace {
void (*before_blocking_wait)() = nullptr;
}

void set_before_blocking_wait(void (*catch_up)()) { before_blocking_wait = catch_up; }

void run_before_blocking_wait() {
    if (before_blocking_wait != nullptr) {
        before_blocking_wait();
    }
}

}  // namespace pp::platform::signal_events

namespace pp::platform::signal_events {
namespace {
CtrlCHook ctrl_c_hook = nullptr;
}

void set_ctrl_c_hook(CtrlCHook hook) { ctrl_c_hook = hook; }

void act_on_interrupt_in_call() {
    // Only peeked at, so the bit stays posted for take_events() if the hook returns.
    if ((peek_events() & break_key) != 0 && ctrl_c_hook != nullptr) {
        ctrl_c_hook();
    }
}

}  // namespace pp::platform::signal_events

namespace pp::platform::signal_events {

int take_termination_signal() {
    drain();
    return termination_signal.exchange(0);
}

}  // namespace pp::platform::signal_events
