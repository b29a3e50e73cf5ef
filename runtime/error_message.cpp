/*
 * Builds the run-time error line piece by piece in the caller's buffer, with no allocation and no
 * terminating zero. An address first becomes an offset from the image base, whose two halves are
 * then printed in hexadecimal.
 */
#include "runtime/error_message.hpp"

#include <cstring>

namespace pp::runtime {
namespace {

constexpr char hex_digits[] = "0123456789ABCDEF";

std::uint8_t* put_text(std::uint8_t* out, const char* text) {
    const std::size_t length = std::strlen(text);
    std::memcpy(out, text, length);
    return out + length;
}

std::uint8_t* put_hex4(std::uint8_t* out, std::uint16_t value) {
    for (int shift = 12; shift >= 0; shift -= 4) {
        *out++ = static_cast<std::uint8_t>(hex_digits[(value >> shift) & 0xF]);
    }
    return out;
}

}  // namespace

ErrorLocation relative_location(CodeAddress address, std::uintptr_t image_base) {
    // Bits above 31 are dropped by the casts: an offset of 0x12345 prints as 0001:2345.
    const std::uintptr_t offset = address - image_base;
    return {static_cast<std::uint16_t>(offset >> 16), static_cast<std::uint16_t>(offset)};
}

int format_error_message(std::uint16_t exit_code, ErrorLocation location, std::uint8_t* out) {
    std::uint8_t* const start = out;
    // The low byte is at most 255, so three digits hold it and the length stays fixed; code 2
    // prints as 002.
    const unsigned code = exit_code & 0xFFu;
    out = put_text(out, "Runtime error ");
    *out++ = static_cast<std::uint8_t>('0' + code / 100);
    *out++ = static_cast<std::uint8_t>('0' + code / 10 % 10);
    *out++ = static_cast<std::uint8_t>('0' + code % 10);
    out = put_text(out, " at ");
    out = put_hex4(out, location.segment);
    *out++ = ':';
    out = put_hex4(out, location.offset);
    out = put_text(out, ".\r\n");
    return static_cast<int>(out - start);
}

}  // namespace pp::runtime
