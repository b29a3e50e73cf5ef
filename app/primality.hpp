// The prime test behind the listing: one value in, one verdict out.
#pragma once

#include <cstdint>

namespace pp::app {

// True when value is prime. 0 and 1 are not prime. A negative value has no
// verdict: it ends the run with run-time error 207 (invalid floating-point
// operation), located inside this function, before any division.
// Stateless and allocation-free; safe to call from any thread.
[[gnu::noinline]] bool is_prime(std::int32_t value);

}  // namespace pp::app
