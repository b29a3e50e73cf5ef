// The check after every I/O statement.
#pragma once

namespace pp::runtime {

struct RunTime;

// Stops the run when an I/O error is pending, naming as its location the point
// just behind this call, in the routine that ran the statement.
[[gnu::noinline]] void check_io(RunTime& run);

}  // namespace pp::runtime
