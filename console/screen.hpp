// The screen operations and the rules for drawing one character.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/console.hpp"

namespace pp::console {

// Window-relative, 1-based positions; a position outside the window changes nothing.
void clear_window(Console& console);
void move_cursor(Console& console, std::uint8_t column, std::uint8_t row);
void set_text_colour(Console& console, std::uint8_t colour);
void set_text_background(Console& console, std::uint8_t colour);
void restore_normal_attribute(Console& console);

// Bell, backspace, carriage return and line feed act; every other byte is a glyph.
void put_screen_char(Console& console, std::uint8_t byte);
// The same for each byte in turn, with a run of glyphs within a row drawn at once.
void put_screen_text(Console& console, const std::uint8_t* bytes, std::size_t count);
void line_feed(Console& console);

// The attribute formulas on their own, for the operations above.
std::uint8_t attribute_with_colour(std::uint8_t attribute, std::uint8_t colour);
std::uint8_t attribute_with_background(std::uint8_t attribute, std::uint8_t colour);

}  // namespace pp::console
