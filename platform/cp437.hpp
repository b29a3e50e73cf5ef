// The PC character set: the glyph of every code 0-255 as a Unicode character.
#pragma once

#include <cstdint>
#include <optional>

namespace pp::platform {

// 00h and 20h are both blanks.
char32_t cp437_glyph(std::uint8_t code);

// The code whose glyph is this character, for typed text. Only codes 20h-FFh
// answer: 00h-1Fh are control keys on the keyboard, so a typed glyph of one of
// them (such as U+263A for 01h) is no key rather than an editing command.
std::optional<std::uint8_t> cp437_code_for(char32_t character);

// Writes the UTF-8 form of a character (at most 4 bytes); returns the length.
int encode_utf8(char32_t character, char* out);

}  // namespace pp::platform
