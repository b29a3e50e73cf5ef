// Everything the run keeps from start to end, declared together: the run-time
// services' state (the bound services, the channels, the stop), the console and
// the program's variables. The program holds one static instance (app/main.cpp);
// a test builds its own on the in-memory services. Nothing in it is on the heap.
#pragma once

#include "app/program_variables.hpp"
#include "console/console.hpp"
#include "runtime/run_time.hpp"

namespace pp::app {

struct RunContext {
    RunContext(platform::ConsoleHardware& console_hardware, platform::FileService& files,
               platform::ProcessService& process)
        : run_time(runtime::BoundServices{console_hardware, files, process}) {}

    runtime::RunTime run_time;
    console::Console console;
    ProgramVariables variables;
    // State that the prime test keeps from one candidate to the next belongs
    // here, beside the variables, so that it too lives for the run.
};

}  // namespace pp::app
