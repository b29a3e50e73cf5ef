// Signals around a print job: how the command starts (every disposition at its
// default, an empty mask, a process group of its own, so the terminal's
// interrupt, suspend and quit keys never reach it), and the run's own stop on
// Ctrl-Z while it waits for the command after the terminal was put back.
#pragma once

#include <spawn.h>

namespace pp::platform {

// Sets up attributes for posix_spawn; 0, or the errno of the call that failed.
int reset_signals_for_child(posix_spawnattr_t& attributes);

// Stops the process by the default action of SIGTSTP, as any program stops, and
// puts the run's handler back once it continues.
void stop_for_suspend();

}  // namespace pp::platform
