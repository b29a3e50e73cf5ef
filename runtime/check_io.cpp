/*
 * Turns a pending I/O error into a stop, and tells a caller its own position in the code.
 */
#include "runtime/check_io.hpp"

#include "runtime/run_time.hpp"
#include "runtime/stop.hpp"

namespace pp::runtime {

void check_io(RunTime& run) {
    if (run.io.io_result != 0) {
        error_stop(run, run.io.io_result,
                   reinterpret_cast<CodeAddress>(__builtin_extract_return_addr(__builtin_return_address(0))));
    }
}

CodeAddress caller_location() {
    // Level 0 is this function's own return address, so an inlined copy would report an outer
    // caller.
    return reinterpret_cast<CodeAddress>(__builtin_extract_return_addr(__builtin_return_address(0)));
}

}  // namespace pp::runtime
