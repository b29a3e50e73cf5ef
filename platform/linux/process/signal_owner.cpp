#include "platform/linux/process/signal_owner.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cerrno>


namespace pp::platform::signal_owner {
namespace {

// What the handler of a signal does with it.
enum class Role : std::uint8_t {
    interrupt_key,  // records the break, posts break_key
    fault,          // stops the run at the faulting instruction
    suspend,        // posts suspend
    resume,         // posts resume
    resize,         // posts resize
    termination,    // stops the run on the program's thread, then dies by it
    crash,          // puts the terminal back, then dies by it
    ignored,        // shows as an error of the call instead
    // The default action, whatever the parent left: a SIGCHLD that the parent
    // ignores would let the system reap the print command before its status is
    // read.
    default_action,
};

struct TakenSignal {
    int number;
    Role role;
};

// Every signal whose disposition the run takes over, in the order they are put
// back: SIGPIPE last, so that nothing written at the end can die by it. Every
// catchable signal whose default action ends the process is here, so that none
// can end the run with the terminal raw; the real-time ones follow, by number.
constexpr std::array named_signals = {
    TakenSignal{SIGINT, Role::interrupt_key}, TakenSignal{SIGFPE, Role::fault},
    TakenSignal{SIGTSTP, Role::suspend},      TakenSignal{SIGCONT, Role::resume},
    TakenSignal{SIGWINCH, Role::resize},      TakenSignal{SIGTERM, Role::termination},
    TakenSignal{SIGHUP, Role::termination},   TakenSignal{SIGQUIT, Role::termination},
    TakenSignal{SIGUSR1, Role::termination},  TakenSignal{SIGUSR2, Role::termination},
    TakenSignal{SIGALRM, Role::termination},  TakenSignal{SIGXCPU, Role::termination},
    TakenSignal{SIGVTALRM, Role::termination}, TakenSignal{SIGPROF, Role::termination},
    TakenSignal{SIGIO, Role::termination},    TakenSignal{SIGPWR, Role::termination},
    TakenSignal{SIGSYS, Role::termination},   TakenSignal{SIGTRAP, Role::termination},
    TakenSignal{SIGSTKFLT, Role::termination}, TakenSignal{SIGSEGV, Role::crash},
    TakenSignal{SIGBUS, Role::crash},         TakenSignal{SIGILL, Role::crash},
    TakenSignal{SIGABRT, Role::crash},
    // A printer file past the size limit then fails with EFBIG.
    TakenSignal{SIGXFSZ, Role::ignored},      TakenSignal{SIGCHLD, Role::default_action},
};
constexpr TakenSignal last_signal{SIGPIPE, Role::ignored};

// The real-time signals the C library lets a program use; their numbers are
// known only at run time. The kernel's begin lower: the C library keeps the
// first few for itself.
constexpr int highest_signal = 64;
constexpr int kernel_first_real_time = 32;
int first_real_time() { return SIGRTMIN; }
int last_real_time() { return SIGRTMAX < highest_signal ? SIGRTMAX : highest_signal; }

// Calls visit(signal, role) for every taken signal, in the order they are put back.
template <typename Visit>
void for_each_taken(Visit&& visit) {
    for (const TakenSignal& taken : named_signals) {
        visit(taken.number, taken.role);
    }
    for (int signal = first_real_time(); signal <= last_real_time(); ++signal) {
        visit(signal, Role::termination);
    }
    visit(last_signal.number, last_signal.role);
}

// A handler gets nothing but the signal's number, so what it reaches lives here,
// in this file only, set by the install calls above: the run it stops, the
// console it tells, the flags it posts and the terminal it puts back. Lock-free
// atomics are async-signal-safe; the handlers touch nothing else.
struct OwnerState {
    // Indexed by signal number.
    std::array<struct sigaction, highest_signal + 1> saved{};
    // Whether saved holds the signal's disposition from before the run took it.
    std::array<bool, highest_signal + 1> saved_signal{};
    // Whether the run's disposition of the signal is the one found (SIGCHLD's
    // default, a SIGPIPE that the parent ignored): nothing to put back.
    std::array<bool, highest_signal + 1> found_as_taken{};
    // The mask the run was started with: a taken signal that the parent left
    // blocked is unblocked while its handler is in place, and blocked again at
    // the end.
    sigset_t saved_mask{};
    bool saved_all = false;
    // Whether the run unblocked a signal that the mask it found blocks: only
    // then is there a mask to put back.
    bool mask_changed = false;
    StopSignals* stops = nullptr;
    std::atomic<BreakRecorder*> break_recorder{nullptr};
    std::atomic<const CrashRestore*> crash_restore{nullptr};
    std::atomic<unsigned> posted{0};
    std::atomic<int> termination_signal{0};
    // Ctrl-C presses since the start: a stop's wait tells a second one by them.
    std::atomic<unsigned> interrupts{0};
    // The first termination signal acted on: the run is ending by it.
    int ending_signal = 0;
    int pipe_read = -1;
    int pipe_write = -1;
};
static_assert(std::atomic<unsigned>::is_always_lock_free && std::atomic<BreakRecorder*>::is_always_lock_free);

OwnerState owner;

// The crash handlers' own stack: a crash by stack overflow leaves no room on the
// program's stack for a handler, and the terminal must still be put back. Static,
// so that it costs no allocation; its pages are touched only by a crash.
alignas(16) std::array<std::byte, 64 * 1024> crash_stack;

void set_up_crash_stack() {
    stack_t stack{};
    stack.ss_sp = crash_stack.data();
    stack.ss_size = crash_stack.size();
    ::sigaltstack(&stack, nullptr);
}

void install_crash(int signal, struct sigaction* saved = nullptr);

void wake() {
    if (owner.pipe_write >= 0) {
        const int saved = errno;
        const char byte = 1;
        // A full pipe already wakes the reader; the byte is not needed then.
        [[maybe_unused]] const ssize_t ignored = ::write(owner.pipe_write, &byte, 1);
        errno = saved;
    }
}

void post(Event event) {
    owner.posted.fetch_or(event);
    wake();
}

void drain() {
    char bytes[64];
    while (owner.pipe_read >= 0 && ::read(owner.pipe_read, bytes, sizeof bytes) > 0) {
    }
}

FaultKind fault_kind(int code) {
    switch (code) {
    case FPE_INTDIV:
    case FPE_INTOVF:
        return FaultKind::integer_divide;
    case FPE_FLTINV:
        return FaultKind::float_invalid;
    case FPE_FLTDIV:
        return FaultKind::float_zero_divide;
    case FPE_FLTOVF:
        return FaultKind::float_overflow;
    default:
        return FaultKind::float_other;
    }
}

// The first signal that asks the process to end stays the one it ends by: a
// second that comes before the first is acted on changes nothing.
void on_termination(int signal) {
    int none = 0;
    owner.termination_signal.compare_exchange_strong(none, signal);
    wake();
}

// Sent by a process (kill, sigqueue, raise) rather than raised by an instruction.
bool was_sent(const siginfo_t* info) { return info->si_code <= 0; }

// A real fault is synchronous: the program's thread is at the faulting
// instruction, so the stop sequence may run from here, as it would from the fault
// interrupt. A sent one has no instruction and no place: it ends the run as a
// termination signal does.
void on_fault(int signal, siginfo_t* info, void*) {
    if (was_sent(info)) {
        on_termination(signal);
        return;
    }
    if (owner.stops != nullptr) {
        owner.stops->on_fault(fault_kind(info->si_code), reinterpret_cast<std::uintptr_t>(info->si_addr));
    }
    // Not reached: the handler is installed with the stops. Without them the
    // fault ends the process as its default action would.
    die_by_signal(signal);
}

void on_interrupt_key(int) {
    if (BreakRecorder* recorder = owner.break_recorder.load(); recorder != nullptr) {
        recorder->record_break();
    }
    owner.interrupts.fetch_add(1);
    post(break_key);
}

void on_suspend(int) { post(suspend); }
void on_resume(int) { post(resume); }
void on_resize(int) { post(resize); }

// The disposition is back to the default (SA_RESETHAND), so raising the signal
// again ends the process by it. One that another process sent leaves the program
// intact: it ends the run as a termination signal does, with the handler put back.
void on_crash(int signal, siginfo_t* info, void*) {
    if (was_sent(info) && info->si_pid != ::getpid()) {
        install_crash(signal);
        on_termination(signal);
        return;
    }
    if (const CrashRestore* modes = owner.crash_restore.load(); modes != nullptr) {
        modes->restore_after_crash();
    }
    ::raise(signal);
}

// No SA_RESTART: a wait that a signal interrupts comes back to act on it. With
// saved, the disposition found is kept there by the same call.
void install(int signal, void (*handler)(int), int flags = 0, struct sigaction* saved = nullptr) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    ::sigaction(signal, &action, saved);
}

void install_with_info(int signal, void (*handler)(int, siginfo_t*, void*), int flags,
                       struct sigaction* saved = nullptr) {
    struct sigaction action {};
    action.sa_sigaction = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | flags;
    ::sigaction(signal, &action, saved);
}

void install_crash(int signal, struct sigaction* saved) {
    install_with_info(signal, &on_crash, SA_RESETHAND | SA_NODEFER | SA_ONSTACK, saved);
}

void install_signal(int signal, Role role, struct sigaction* saved) {
    switch (role) {
    case Role::interrupt_key:
        install(signal, &on_interrupt_key, 0, saved);
        break;
    case Role::fault:
        install_with_info(signal, &on_fault, SA_NODEFER, saved);
        break;
    case Role::suspend:
        install(signal, &on_suspend, 0, saved);
        break;
    case Role::resume:
        install(signal, &on_resume, 0, saved);
        break;
    case Role::resize:
        install(signal, &on_resize, 0, saved);
        break;
    case Role::termination:
        install(signal, &on_termination, 0, saved);
        break;
    case Role::crash:
        install_crash(signal, saved);
        break;
    case Role::ignored:
        install(signal, SIG_IGN, 0, saved);
        break;
    case Role::default_action:
        install(signal, SIG_DFL, 0, saved);
        break;
    }
}

constexpr unsigned role_bit(Role role) { return 1u << static_cast<unsigned>(role); }

// The disposition exactly as a new program image gets it: the handler, no
// flag, nothing masked.
bool is_plain(const struct sigaction& found, void (*handler)(int)) {
    return found.sa_handler == handler && found.sa_flags == 0 && sigisemptyset(&found.sa_mask) == 1;
}

// Whether the disposition found is the one that the run installs for role.
bool is_found_as_taken(const struct sigaction& found, Role role) {
    return (role == Role::ignored && is_plain(found, SIG_IGN)) ||
           (role == Role::default_action && is_plain(found, SIG_DFL));
}

// Each taken signal's disposition is saved by the call that installs the
// run's (one call a signal, not a read and then a write), the first time only,
// and it is unblocked once its own disposition is in place, never before: a
// blocked signal that is already pending would otherwise meet the parent's
// disposition.
void install_roles(unsigned roles) {
    sigset_t taken;
    sigemptyset(&taken);
    for_each_taken([roles, &taken](int signal, Role role) {
        if ((roles & role_bit(role)) != 0) {
            const auto index = static_cast<std::size_t>(signal);
            if (!owner.saved_signal[index]) {
                install_signal(signal, role, &owner.saved[index]);
                owner.found_as_taken[index] = is_found_as_taken(owner.saved[index], role);
                owner.saved_signal[index] = true;
            } else {
                install_signal(signal, role, nullptr);
            }
            sigaddset(&taken, signal);
        }
    });
    // Until the end nothing but the run's own unblocking changes the mask, so
    // the one found says whether there is anything to unblock.
    sigset_t blocked_of_taken;
    sigandset(&blocked_of_taken, &taken, &owner.saved_mask);
    if (!owner.saved_all || sigisemptyset(&blocked_of_taken) == 0) {
        ::sigprocmask(SIG_UNBLOCK, &taken, nullptr);
        owner.mask_changed = true;
    }
}

void install_role(Role role) { install_roles(role_bit(role)); }

void open_wake_pipe() {
    if (owner.pipe_read >= 0) {
        return;
    }
    int ends[2];
    if (::pipe2(ends, O_NONBLOCK | O_CLOEXEC) == 0) {
        owner.pipe_read = ends[0];
        owner.pipe_write = ends[1];
    }
}

}  // namespace

// The dispositions themselves are saved as they are installed: until then
// each is the one found, and nothing needs putting back.
void save_dispositions() {
    open_wake_pipe();
    ::sigprocmask(SIG_BLOCK, nullptr, &owner.saved_mask);
    owner.saved_all = true;
}

void install_stop_handlers(StopSignals& stops) {
    owner.stops = &stops;
    set_up_crash_stack();
    // A printer reader that went away shows as EPIPE on the write.
    install_roles(role_bit(Role::fault) | role_bit(Role::termination) | role_bit(Role::crash) |
                  role_bit(Role::ignored) | role_bit(Role::default_action));
}

void install_break_handler(BreakRecorder& recorder) {
    owner.break_recorder.store(&recorder);
    install_roles(role_bit(Role::interrupt_key));
}

void install_terminal_handlers() {
    install_roles(role_bit(Role::suspend) | role_bit(Role::resume) | role_bit(Role::resize));
}

void restore_dispositions() {
    if (!owner.saved_all) {
        return;
    }
    // The mask first: a signal that comes from here on and that the parent
    // blocked stays pending for the parent's disposition, as it would have.
    if (owner.mask_changed) {
        ::sigprocmask(SIG_SETMASK, &owner.saved_mask, nullptr);
        owner.mask_changed = false;
    }
    for_each_taken([](int signal, Role) {
        const auto index = static_cast<std::size_t>(signal);
        if (owner.saved_signal[index]) {
            if (!owner.found_as_taken[index]) {
                ::sigaction(signal, &owner.saved[index], nullptr);
            }
            owner.saved_signal[index] = false;
        }
    });
}

int reset_for_child(posix_spawnattr_t& attributes) {
    sigset_t every;
    sigfillset(&every);
    // Neither can be caught or ignored, so they have no disposition to reset.
    sigdelset(&every, SIGKILL);
    sigdelset(&every, SIGSTOP);
    // The real-time signals below SIGRTMIN are the C library's own (thread
    // cancellation, set*id across threads): it sets them up in every process it
    // starts, and they are not the program's to give a disposition.
    for (int signal = kernel_first_real_time; signal < SIGRTMIN; ++signal) {
        sigdelset(&every, signal);
    }
    sigset_t none;
    sigemptyset(&none);
    if (const int error = posix_spawnattr_setsigdefault(&attributes, &every); error != 0) {
        return error;
    }
    if (const int error = posix_spawnattr_setsigmask(&attributes, &none); error != 0) {
        return error;
    }
    short flags = 0;
    if (const int error = posix_spawnattr_getflags(&attributes, &flags); error != 0) {
        return error;
    }
    return posix_spawnattr_setflags(&attributes, static_cast<short>(flags | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK));
}

void stop_by_suspend() {
    install(SIGTSTP, SIG_DFL);
    ::raise(SIGTSTP);
    // Here after SIGCONT, or at once where the kernel discards the stop (an
    // orphaned process group).
    install_role(Role::suspend);
    owner.posted.fetch_and(~static_cast<unsigned>(resume));
}

bool stop_for_terminal() {
    struct sigaction found {};
    ::sigaction(SIGTTOU, nullptr, &found);
    install(SIGTTOU, SIG_DFL);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTTOU);
    sigset_t resume;
    sigemptyset(&resume);
    sigaddset(&resume, SIGCONT);
    sigset_t mask;
    ::sigprocmask(SIG_UNBLOCK, &stop, &mask);
    // A blocked SIGCONT still continues the process, and stays pending: it tells
    // a stop that happened from one that the kernel discarded.
    ::sigprocmask(SIG_BLOCK, &resume, nullptr);
    ::kill(0, SIGTTOU);
    sigset_t pending;
    sigemptyset(&pending);
    ::sigpending(&pending);
    const bool stopped = sigismember(&pending, SIGCONT) == 1;
    // A pending SIGCONT reaches its handler now, or is dropped by the default.
    ::sigprocmask(SIG_SETMASK, &mask, nullptr);
    ::sigaction(SIGTTOU, &found, nullptr);
    return stopped;
}

void die_by_signal(int signal) {
    install(signal, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signal);
    ::_exit(exit_status_for_signal(signal));
}

int wake_fd() { return owner.pipe_read; }

void clear_wake() { drain(); }

unsigned interrupt_count() { return owner.interrupts.load(); }

unsigned take_events(unsigned keep) { return owner.posted.fetch_and(keep) & ~keep; }

unsigned peek_events() { return owner.posted.load(); }

void post_termination(int signal) { on_termination(signal); }

int pending_termination_signal() { return owner.termination_signal.load(); }

int take_termination_signal() { return owner.termination_signal.exchange(0); }

int termination_in_force() {
    const int pending = owner.termination_signal.load();
    return owner.ending_signal != 0 ? owner.ending_signal : pending;
}

bool termination_came() {
    return owner.ending_signal != 0 || owner.termination_signal.load(std::memory_order_relaxed) != 0;
}

void check_termination_or_stop() {
    // Asked at every statement: a plain load is much cheaper than the exchange.
    if (owner.termination_signal.load(std::memory_order_relaxed) == 0) {
        return;
    }
    const int signal = owner.termination_signal.exchange(0);
    if (signal != 0 && owner.ending_signal == 0) {
        owner.ending_signal = signal;
    }
    if (signal != 0 && owner.stops != nullptr) {
        owner.stops->on_termination(signal);
    }
}

void check_interrupt_in_call_or_stop() {
    if ((peek_events() & break_key) != 0 && owner.stops != nullptr) {
        owner.stops->on_interrupt_in_call();
    }
}

void stop_for_lost_foreground() {
    if (owner.stops != nullptr) {
        owner.stops->on_lost_foreground();
    }
}

void set_crash_restore(const CrashRestore* modes) { owner.crash_restore.store(modes); }

BrokenPipeHeld::BrokenPipeHeld() {
    sigset_t pipe_only;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_only, &saved_mask_);
    sigset_t pending;
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
}

BrokenPipeHeld::~BrokenPipeHeld() {
    sigset_t pending;
    sigpending(&pending);
    if (!was_pending_ && sigismember(&pending, SIGPIPE) == 1) {
        sigset_t pipe_only;
        sigemptyset(&pipe_only);
        sigaddset(&pipe_only, SIGPIPE);
        const timespec now{};
        sigtimedwait(&pipe_only, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &saved_mask_, nullptr);
}

}  // namespace pp::platform::signal_owner
