#include "platform/linux/linux_process.hpp"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "platform/linux/signal_events.hpp"

// The first byte of the executable's image, wherever it was loaded; addresses
// relative to it are the same on every run of the same build.
extern "C" char __executable_start;

namespace pp::platform {
namespace {

// Every signal whose disposition the run takes over; all are put back at the
// stop, in this order: SIGPIPE last, so that nothing the stop writes can kill it.
constexpr std::array taken_signals = {
    SIGINT, SIGFPE, SIGTSTP, SIGCONT, SIGWINCH, SIGTERM, SIGHUP, SIGQUIT,
    SIGSEGV, SIGBUS, SIGILL, SIGABRT, SIGPIPE,
};
constexpr std::array crash_signals = {SIGSEGV, SIGBUS, SIGILL, SIGABRT};
constexpr std::array termination_signals = {SIGTERM, SIGHUP, SIGQUIT};

std::array<struct sigaction, taken_signals.size()> saved_dispositions{};
bool dispositions_saved = false;
FaultHook fault_hook = nullptr;
BreakHook break_hook = nullptr;

void install(int signal, void (*handler)(int), int flags = 0) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    ::sigaction(signal, &action, nullptr);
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

// The fault is synchronous: the program's thread is at the faulting instruction,
// so the stop sequence may run from here, as it would from the fault interrupt.
void fault_handler(int, siginfo_t* info, void*) {
    if (fault_hook != nullptr) {
        fault_hook(fault_kind(info->si_code), reinterpret_cast<std::uintptr_t>(info->si_addr));
    }
    ::_exit(200);
}

void interrupt_handler(int) {
    if (break_hook != nullptr) {
        break_hook();
    }
    signal_events::post_from_handler(signal_events::break_key);
}

void termination_handler(int signal) { signal_events::post_termination_from_handler(signal); }

// The disposition is back to the default (SA_RESETHAND), so raising the signal
// again ends the process by it, also when it was sent rather than caused.
void crash_handler(int signal) {
    signal_events::run_crash_restore();
    ::raise(signal);
}

class LinuxProcess final : public ProcessService {
public:
    void save_signal_dispositions() override {
        signal_events::open_wake_pipe();
        for (std::size_t i = 0; i < taken_signals.size(); ++i) {
            ::sigaction(taken_signals[i], nullptr, &saved_dispositions[i]);
        }
        dispositions_saved = true;
    }

    void install_fault_handler(FaultHook hook) override {
        fault_hook = hook;
        struct sigaction action {};
        action.sa_sigaction = &fault_handler;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        ::sigaction(SIGFPE, &action, nullptr);
    }

    void install_termination_handlers(TerminationHook hook) override {
        signal_events::set_termination_hook(hook);
        for (const int signal : termination_signals) {
            install(signal, &termination_handler);
        }
        for (const int signal : crash_signals) {
            install(signal, &crash_handler, SA_RESETHAND | SA_NODEFER);
        }
        // A printer reader that went away shows as EPIPE on the write.
        install(SIGPIPE, SIG_IGN);
    }

    void install_ctrl_c_handler(CtrlCHook hook) override { signal_events::set_ctrl_c_hook(hook); }

    void install_break_handler(BreakHook hook) override {
        break_hook = hook;
        install(SIGINT, &interrupt_handler);
    }

    void restore_signal_dispositions() override {
        if (!dispositions_saved) {
            return;
        }
        for (std::size_t i = 0; i < taken_signals.size(); ++i) {
            ::sigaction(taken_signals[i], &saved_dispositions[i], nullptr);
        }
    }

    void write_standard_output(const std::uint8_t* bytes, std::size_t count) override {
        write_all(STDOUT_FILENO, bytes, count);
    }

    void write_standard_error(const std::uint8_t* bytes, std::size_t count) override {
        write_all(STDERR_FILENO, bytes, count);
    }

    [[noreturn]] void exit(int status) override { ::_exit(status & 0xFF); }

    [[noreturn]] void die_by_signal(int signal) override {
        install(signal, SIG_DFL);
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, signal);
        ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
        ::raise(signal);
        ::_exit(128 + signal);
    }

    std::uintptr_t image_base() override { return reinterpret_cast<std::uintptr_t>(&__executable_start); }

private:
    static void write_all(int handle, const std::uint8_t* bytes, std::size_t count) {
        while (count > 0) {
            const ssize_t written = ::write(handle, bytes, count);
            if (written < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return;
            }
            bytes += written;
            count -= static_cast<std::size_t>(written);
        }
    }
};

LinuxProcess process;

}  // namespace

ProcessService& linux_process() { return process; }

}  // namespace pp::platform
