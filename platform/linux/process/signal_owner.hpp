// The one owner of the process's signals: it saves every disposition the run
// takes over, installs the handlers, puts them back, and prepares a child's. The
// handlers only store a flag and write one byte to a self-pipe (or, for a fault
// or a crash, end the run from where the processor stopped); the program's
// thread acts on the flags at its waits and writes.
#pragma once

#include <signal.h>
#include <spawn.h>

#include <cstdint>

#include "platform/linux/process/crash_restore.hpp"
#include "platform/process.hpp"


namespace pp::platform::signal_owner {

// What the handlers have posted for the program's thread.
enum Event : unsigned {
    break_key = 1u << 0,  // SIGINT: the Ctrl-Break code enters the type-ahead
    suspend = 1u << 1,    // SIGTSTP
    resume = 1u << 2,     // SIGCONT
    resize = 1u << 3,     // SIGWINCH
};

// Saves every disposition the run takes over and the signal mask, and opens the
// self-pipe, before anything changes. Safe to call again.
void save_dispositions();
// Every install below also unblocks the signals it takes over, whatever the
// parent blocked.
// Faults and termination signals reach stops; crashes put the terminal back and
// end the process by the same signal; broken pipes are ignored; SIGCHLD gets its
// default action, so that a print command's status can always be read.
void install_stop_handlers(StopSignals& stops);
// SIGINT records the break with recorder and posts break_key.
void install_break_handler(BreakRecorder& recorder);
// SIGTSTP, SIGCONT and SIGWINCH post their events: the terminal's business.
void install_terminal_handlers();
// Puts the saved mask back, then every saved disposition, SIGPIPE last.
void restore_dispositions();

// Fills attributes so that a child started with them begins with the default
// disposition of every signal and an empty signal mask, whatever this process
// has installed, ignored or blocked. Returns 0 or the error number.
int reset_for_child(posix_spawnattr_t& attributes);

// Ctrl-Z the Unix way: the process stops by SIGTSTP's default action here and
// comes back on SIGCONT (or at once where the kernel discards the stop). The
// resume event is taken, so the caller need not act on it twice.
void stop_by_suspend();
// A background job's stop: the process group stops by SIGTTOU's default action,
// whatever its disposition was, and comes back on SIGCONT (true), or at once
// where the kernel discards the stop, in an orphaned process group (false).
bool stop_for_terminal();
// Ends the process by signal, with its default action.
[[noreturn]] void die_by_signal(int signal);

// The read end of the self-pipe, for poll() beside the terminal; -1 if none.
// The pipe only wakes that one wait: what came is read from the flags, and the
// pipe is emptied only where poll() said it holds something. A byte left behind
// by an event taken elsewhere makes the next wait look once more, never miss
// one: every handler sets its flag before it writes its byte.
int wake_fd();
// Empties the self-pipe and leaves every event posted: for the wait, after
// poll() found the pipe readable and before it reads the flags.
void clear_wake();
// How many times Ctrl-C was pressed since the start.
unsigned interrupt_count();
// Takes every event posted since the last call, except those in keep. The
// self-pipe is left as it is (see wake_fd).
unsigned take_events(unsigned keep = 0);
// Events still posted, without taking them.
unsigned peek_events();

// A termination signal as if it had arrived (the terminal went away).
void post_termination(int signal);
// A termination signal that arrived and is not yet taken, else 0.
int pending_termination_signal();
// Takes a termination signal that arrived, without stopping the run: for a wait
// inside the stop sequence, which ends the process by that signal itself. 0 when
// none arrived.
int take_termination_signal();
// Whether a termination signal arrived (acted on already, or still posted and
// left so): a wait in the stop then gives up rather than hold the end.
bool termination_came();
// The signal that the process ends by once a termination signal came: the first
// one acted on, else the one posted; 0 when none came.
int termination_in_force();
// Call at every point where the program may wait or write: if a termination
// signal arrived, the run stops and this does not return. Every call that may
// reach this one or the next says so by its name, ending in _or_stop.
void check_termination_or_stop();
// Call where a system call other than the key wait was interrupted: a pending
// interrupt key ends the run there, as the operating system's Ctrl-C check during
// its own calls does, so a printer that waits for ever can still be given up.
void check_interrupt_in_call_or_stop();
// Call where a run continued in the background of its terminal cannot stop to
// wait for the foreground: the run is refused there, and this does not return.
void stop_for_lost_foreground();

// A crash has no program thread to come back to, so the terminal's modes are
// put back from inside the handler, by modes (async-signal-safe); nullptr: none.
void set_crash_restore(const CrashRestore* modes);

// While one lives, a write to a pipe that nobody reads fails with EPIPE instead
// of raising SIGPIPE, whatever its disposition: the process's own output before
// the run has taken the signals over (the answer to --help). A SIGPIPE that the
// write raised is taken back before the mask is; one that was pending already
// stays.
class BrokenPipeHeld {
public:
    BrokenPipeHeld();
    ~BrokenPipeHeld();
    BrokenPipeHeld(const BrokenPipeHeld&) = delete;
    BrokenPipeHeld& operator=(const BrokenPipeHeld&) = delete;

private:
    sigset_t saved_mask_{};
    bool was_pending_ = false;
};

}  // namespace pp::platform::signal_owner
