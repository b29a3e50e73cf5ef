// The program run, from the title screen to the exit.
#pragma once

#include "app/run_context.hpp"

namespace pp::app {

// The process's entry once the platform services are bound; never returns.
// Never merged into its caller, even in a whole-program build: the locations of
// its checks name this routine.
[[noreturn, gnu::noinline]] void run_program(RunContext& run);

}  // namespace pp::app
