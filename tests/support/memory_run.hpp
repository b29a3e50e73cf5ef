// A run of the run-time's own on the in-memory files and printer, for the tests
// and benchmarks that drive the model below the whole program: the console
// hardware (an in-memory display of the caller's size by default) and the
// process service are the caller's choice.
#pragma once

#include <utility>

#include "platform/memory/file_printer.hpp"
#include "platform/memory/memory_console.hpp"
#include "platform/memory/memory_files.hpp"
#include "platform/memory/memory_process.hpp"
#include "runtime/run_time.hpp"

namespace pp::testing {

template <class Hardware = platform::MemoryConsole, class Process = platform::MemoryProcess>
struct MemoryRun {
    // The arguments make the hardware: MemoryRun<>(5, 3) runs on a 5x3 display.
    template <class... HardwareArguments>
    explicit MemoryRun(HardwareArguments&&... arguments)
        : hardware(std::forward<HardwareArguments>(arguments)...) {}

    Hardware hardware;
    platform::MemoryFiles files;
    Process process;
    platform::FilePrinter printer{files};
    runtime::RunTime run{runtime::BoundServices{hardware, files, process, printer}};
};

}  // namespace pp::testing
