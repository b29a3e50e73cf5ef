// Everything the run keeps from start to end, declared together: the run-time
// services' state (the bound services, the channels, the stop), the console,
// the program's variables and the prime test's state. The program holds one static instance (app/main.cpp);
// a test builds its own on the in-memory services. Nothing in it is on the heap.
#pragma once

#include "app/primality.hpp"
#include "app/program_variables.hpp"
#include "console/console.hpp"
#include "runtime/run_time.hpp"

namespace pp::app {

struct RunContext {
    explicit RunContext(runtime::BoundServices services) : run_time(services) {}

    runtime::RunTime run_time;
    console::Console console;
    ProgramVariables variables;
    // The prime test's sieve segment, moved on by the listing's ascending run.
    PrimalityState primality;
};

}  // namespace pp::app
