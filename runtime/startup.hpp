// The start-up of the run-time services, before the console and the printer.
#pragma once

namespace pp::runtime {

struct RunTime;

// Saves the signal dispositions, installs the fault and termination handlers and
// opens the console channels on the standard input and output.
void init_run_time(RunTime& run);
// Detects the floating-point unit and loads the start-up control word.
void init_float_unit(RunTime& run);

}  // namespace pp::runtime
