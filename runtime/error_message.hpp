// The one-line run-time error message and the location it names.
#pragma once

#include <cstdint>

namespace pp::runtime {

// A point in the program's code, as the processor addresses it.
using CodeAddress = std::uintptr_t;

// The location as the message prints it: relative to the executable's load
// address, bits 16-31 as the segment part and bits 0-15 as the offset part.
struct ErrorLocation {
    std::uint16_t segment = 0;
    std::uint16_t offset = 0;
};

ErrorLocation relative_location(CodeAddress address, std::uintptr_t image_base);

// "Runtime error NNN at SSSS:OOOO." CR LF, 33 bytes; returns the length.
constexpr int error_message_length = 33;
int format_error_message(std::uint16_t exit_code, ErrorLocation location, std::uint8_t* out);

}  // namespace pp::runtime
