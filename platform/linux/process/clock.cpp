/*
 * Turns a monotonic clock reading into whole microseconds, cutting the rest: 2 s and 1999 ns give
 * 2000001.
 */
#include "platform/linux/process/clock.hpp"

#include <ctime>

namespace pp::platform {

std::uint64_t monotonic_us(ClockGrain grain) {
    timespec now{};
    ::clock_gettime(grain == ClockGrain::coarse ? CLOCK_MONOTONIC_COARSE : CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

}  // namespace pp::platform
