// The in-memory services and a run's state bound to them, for the tests and
// benchmarks that drive the model without a terminal: the run-time's own state
// by default, or the whole program's (app::RunContext, tests/support/whole_run.hpp).
// The console hardware (an in-memory display of the caller's size by default)
// and the process service are the caller's choice.
#pragma once

#include <utility>

#include "platform/memory/file_printer.hpp"
#include "platform/memory/memory_console.hpp"
#include "platform/memory/memory_files.hpp"
#include "platform/memory/memory_process.hpp"
#include "runtime/run_time.hpp"

namespace pp::testing {

template <class Hardware = platform::MemoryConsole, class Process = platform::MemoryProcess,
          class State = runtime::RunTime>
struct MemoryRun {
    // The arguments make the hardware: MemoryRun<>(5, 3) runs on a 5x3 display.
    template <class... HardwareArguments>
    explicit MemoryRun(HardwareArguments&&... arguments)
        : hardware(std::forward<HardwareArguments>(arguments)...) {}

    runtime::BoundServices services() { return {hardware, files, process, printer}; }

    Hardware hardware;
    platform::MemoryFiles files;
    Process process;
    platform::FilePrinter printer{files};
    State run{services()};
};

}  // namespace pp::testing
