// The processor's floating-point unit: its kind, its control word and, on
// x86-64, the SSE unit that does most of the arithmetic beside it.
#pragma once

#include <cstdint>

namespace pp::platform {

// The floating-point unit found, by the numbers the run-time services give them.
enum class FloatUnitKind : std::uint8_t {
    emulated = 0,
    i8087 = 1,
    i80287 = 2,
    i80387 = 3,  // and every later x87
};

FloatUnitKind float_unit_present();
void reset_float_unit();
// Loads the x87 control word and gives the SSE unit the same exception masks for
// invalid operation, zero divide and overflow, so that both units trap alike.
void load_float_control_word(std::uint16_t word);
std::uint16_t float_control_word();
std::uint32_t sse_control_status();

}  // namespace pp::platform
