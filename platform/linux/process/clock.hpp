// The one clock of the Linux services: microseconds of the monotonic clock.
#pragma once

#include <cstdint>

namespace pp::platform {

enum class ClockGrain : std::uint8_t {
    fine,    // the key decoder's timeouts
    coarse,  // the kernel's tick: enough for pacing updates, and cheaper to read
};

std::uint64_t monotonic_us(ClockGrain grain = ClockGrain::fine);

}  // namespace pp::platform
