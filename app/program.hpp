// The program run, from the title screen to the exit.
#pragma once

#include "app/run_context.hpp"

namespace pp::app {

// The process's entry once the platform services are bound; never returns.
[[noreturn]] void run_program(RunContext& run);

}  // namespace pp::app
