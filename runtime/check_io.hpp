// The check after every I/O statement.
#pragma once

#include "runtime/error_message.hpp"

namespace pp::runtime {

struct RunTime;

// Stops the run when an I/O error is pending, naming as its location the point
// just behind this call, in the routine that ran the statement.
[[gnu::noinline]] void check_io(RunTime& run);

// The return address of this call, that is a point just behind the call inside
// the calling routine: the location that a check or a test reports.
[[gnu::noinline]] CodeAddress caller_location();

}  // namespace pp::runtime
