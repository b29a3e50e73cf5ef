// The prime test behind the listing: one value in, one verdict out.
#pragma once

#include <cstdint>

#include "runtime/run_time.hpp"

namespace pp::app {

// True when value is prime. 0 and 1 are not prime. A negative value has no
// verdict: it ends the run with run-time error 207 (invalid floating-point
// operation), located inside this function, before any division: the stop is
// the only use of run. Allocation-free.
[[gnu::noinline]] bool is_prime(runtime::RunTime& run, std::int32_t value);

}  // namespace pp::app
