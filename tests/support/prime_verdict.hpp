// The prime test's verdict on a value that never stops the run (0 and above),
// for tests and benchmarks that call it outside a program run: the run it would
// stop is a run of its own on the in-memory services, which such a value never
// touches, so threads may share it; each caller brings its own prime test state.
#pragma once

#include <cstdint>

#include "app/primality.hpp"
#include "tests/support/memory_run.hpp"

namespace pp::testing {

inline MemoryRun<> unstopped_run{1, 1};

inline bool prime_verdict(app::PrimalityState& state, std::int32_t value) {
    return app::is_prime(unstopped_run.run, state, value);
}

// The verdict as the listing's loop asks it (the segment's values answered in
// the caller).
inline bool listing_verdict(app::PrimalityState& state, std::int32_t value) {
    return app::is_prime_in_run(unstopped_run.run, state, value);
}

}  // namespace pp::testing
