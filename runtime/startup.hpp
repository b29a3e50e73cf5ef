// The start-up of the run-time services, before the console and the printer.
#pragma once

#include <cstdint>

#include "platform/float_unit.hpp"

namespace pp::runtime {

// 1330h, or 1332h on a unit of the 80387 class: 64-bit precision, rounding to
// nearest, underflow and precision masked (and the denormal operand in 1332h).
constexpr std::uint16_t normal_control_word_8087 = 0x1330;
constexpr std::uint16_t normal_control_word_387 = 0x1332;

struct RunTimeState {
    platform::FloatUnitKind float_unit_kind = platform::FloatUnitKind::emulated;
    std::uint16_t normal_control_word = normal_control_word_8087;
};
extern RunTimeState run_time_state;

// Saves the signal dispositions, installs the fault and termination handlers and
// opens the console channels on the standard input and output.
void init_run_time();
// Detects the floating-point unit and loads the start-up control word.
void init_float_unit();

}  // namespace pp::runtime
