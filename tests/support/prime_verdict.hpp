// The prime test's verdict on a value that never stops the run (0 and above),
// for tests and benchmarks that call it outside a program run: the run it would
// stop is a run of its own on the in-memory services.
#pragma once

#include <cstdint>

#include "app/primality.hpp"
#include "platform/memory/memory_console.hpp"
#include "platform/memory/memory_files.hpp"
#include "platform/memory/memory_process.hpp"
#include "runtime/run_time.hpp"

namespace pp::testing {

struct UnstoppedRun {
    platform::MemoryConsole console{1, 1};
    platform::MemoryFiles files;
    platform::MemoryProcess process;
    runtime::RunTime run{runtime::BoundServices{console, files, process}};
};
inline UnstoppedRun unstopped_run;

inline bool prime_verdict(std::int32_t value) { return app::is_prime(unstopped_run.run, value); }

}  // namespace pp::testing
