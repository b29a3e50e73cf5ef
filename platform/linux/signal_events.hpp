// Signals as events for the program's thread: handlers only set a flag and write
// one byte to a self-pipe; the waits and the output paths act on them.
#pragma once

#include <cstdint>

#include "platform/process.hpp"

namespace pp::platform::signal_events {

enum Event : unsigned {
    break_key = 1u << 0,   // SIGINT: the Ctrl-Break code enters the type-ahead
    suspend = 1u << 1,     // SIGTSTP
    resume = 1u << 2,      // SIGCONT
    resize = 1u << 3,      // SIGWINCH
};

// Creates the self-pipe (non-blocking, close-on-exec). Safe to call again.
void open_wake_pipe();
// The read end, for poll() beside the terminal.
int wake_fd();
// Async-signal-safe: records the event and wakes a waiting poll().
void post_from_handler(Event event);
// Takes every event posted since the last call and empties the self-pipe.
unsigned take_events();
// Events still posted, without taking them.
unsigned peek_events();

// Termination signals (SIGTERM, SIGHUP, SIGQUIT).
void post_termination_from_handler(int signal);
void set_termination_hook(TerminationHook hook);
// Call at every point where the program may wait or write: if a termination
// signal arrived, the hook ends the run and this does not return.
void act_on_termination();

}  // namespace pp::platform::signal_events

namespace pp::platform::signal_events {

// A crash (SIGSEGV, SIGBUS, SIGILL, SIGABRT) has no program thread to come back
// to, so the terminal is put back from inside the handler: the function given
// here must be async-signal-safe.
void set_crash_restore(void (*restore)());
void run_crash_restore();

}  // namespace pp::platform::signal_events

namespace pp::platform::signal_events {

// A write that is about to wait (a printer that stalls) lets the terminal catch up
// first, so the screen never stays behind for as long as the printer does.
void set_before_blocking_wait(void (*catch_up)());
void run_before_blocking_wait();

}  // namespace pp::platform::signal_events

namespace pp::platform::signal_events {

// Call where a system call other than the key wait was interrupted: a pending
// interrupt key ends the run there, as the operating system's Ctrl-C check during
// its own calls does, so a printer that waits for ever can still be given up.
void set_ctrl_c_hook(CtrlCHook hook);
void act_on_interrupt_in_call();

}  // namespace pp::platform::signal_events

namespace pp::platform::signal_events {

// Takes a termination signal that arrived, without running the hook: for a wait
// inside the stop sequence, which ends the process by that signal itself. 0 when
// none arrived.
int take_termination_signal();

}  // namespace pp::platform::signal_events
