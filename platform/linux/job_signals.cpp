#include "platform/linux/job_signals.hpp"

#include <signal.h>

namespace pp::platform {

int reset_signals_for_child(posix_spawnattr_t& attributes) {
    // Ignored signals stay ignored across exec and handled ones would be reset
    // anyway: naming every signal gives the command the defaults it expects
    // (SIGPIPE above all, which the run ignores).
    sigset_t every_signal;
    sigfillset(&every_signal);
    sigset_t no_signal;
    sigemptyset(&no_signal);
    int error = posix_spawnattr_setsigdefault(&attributes, &every_signal);
    if (error == 0) {
        error = posix_spawnattr_setsigmask(&attributes, &no_signal);
    }
    if (error == 0) {
        error = posix_spawnattr_setpgroup(&attributes, 0);
    }
    if (error == 0) {
        error = posix_spawnattr_setflags(&attributes,
                                         POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
    }
    return error;
}

void stop_for_suspend() {
    struct sigaction run_action {};
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    ::sigaction(SIGTSTP, &default_action, &run_action);
    sigset_t suspend_only;
    sigemptyset(&suspend_only);
    sigaddset(&suspend_only, SIGTSTP);
    sigset_t found_mask;
    ::sigprocmask(SIG_UNBLOCK, &suspend_only, &found_mask);
    ::raise(SIGTSTP);
    // Here after SIGCONT, or at once where the kernel discards the stop (an
    // orphaned process group).
    ::sigprocmask(SIG_SETMASK, &found_mask, nullptr);
    ::sigaction(SIGTSTP, &run_action, nullptr);
}

}  // namespace pp::platform
