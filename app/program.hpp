// The program run, from the title screen to the exit.
#pragma once

#include <cstdint>

namespace pp::app {

struct ProgramVariables {
    std::int32_t first_value = 0;
    std::int32_t last_value = 0;
    std::int32_t candidate = 0;
};
extern ProgramVariables program_variables;

// The process's entry once the platform services are bound; never returns.
// Never merged into its caller, even in a whole-program build: the locations of
// its checks name this routine.
[[noreturn, gnu::noinline]] void run_program();

}  // namespace pp::app
