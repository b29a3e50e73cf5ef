// The screen operations and the rules for drawing one character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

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

// The new bottom row takes the attribute in force now, not the scrolled text's.
inline void line_feed(Console& console) {
    const ScreenState& s = console.state;
    platform::Display& display = console.display();
    const int row = display.cursor_row();
    if (row >= s.window_bottom) {
        display.scroll_up(s.window_left, s.window_top, s.window_right, s.window_bottom, s.current_attribute);
        return;
    }
    display.set_cursor(display.cursor_column(), row + 1);
}

// No byte of bytes is below 32 (a byte that may act, or a glyph of the first
// column of code page 437, which the rules for each byte take one by one).
inline bool all_above_controls(const std::uint8_t* bytes, std::size_t count) {
    if (count >= 4 && count <= 8) {
        // Two words of four that overlap where count is below 8. In a word
        // whose bytes are all 32 or more, subtracting 32 from each borrows
        // nothing and sets no top bit that the byte had clear; the lowest byte
        // below 32 always shows.
        constexpr std::uint32_t each_byte = 0x0101'0101;
        const auto any_below = [](std::uint32_t word) { return (word - 0x20 * each_byte) & ~word & 0x80 * each_byte; };
        std::uint32_t first = 0;
        std::uint32_t last = 0;
        std::memcpy(&first, bytes, sizeof first);
        std::memcpy(&last, bytes + count - sizeof last, sizeof last);
        return (any_below(first) | any_below(last)) == 0;
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (bytes[i] < 0x20) {
            return false;
        }
    }
    return true;
}

// A listed line: glyphs that end before the right edge, then CR LF. Drawn in
// one step, with what the rules for each byte would give: the glyphs in the
// row, the cursor at the window's left, one line feed. False, with nothing
// drawn, for any other text. In line: every listed value comes this way.
inline bool put_listed_line(Console& console, const std::uint8_t* bytes, std::size_t count) {
    if (count < 2 || bytes[count - 2] != '\r' || bytes[count - 1] != '\n') {
        return false;
    }
    // The window and the attribute read once: the cells' stores that follow
    // could alias anything for all the compiler knows.
    const ScreenState& s = console.state;
    const int left = s.window_left;
    const int top = s.window_top;
    const int right = s.window_right;
    const int bottom = s.window_bottom;
    const std::uint8_t attribute = s.current_attribute;
    platform::Display& display = console.display();
    const std::size_t glyphs = count - 2;
    const int column = display.cursor_column();
    if (static_cast<std::size_t>(column) + glyphs > static_cast<std::size_t>(right) ||
        !all_above_controls(bytes, glyphs)) {
        return false;
    }
    const int row = display.cursor_row();
    display.write_cells(column, row, bytes, static_cast<int>(glyphs), attribute);
    // CR, then LF as line_feed does it.
    display.set_cursor(left, row);
    if (row >= bottom) {
        display.scroll_up(left, top, right, bottom, attribute);
    } else {
        display.set_cursor(left, row + 1);
    }
    return true;
}

// Each byte in turn as put_screen_char takes it, with a run of glyphs within a
// row drawn at once; a listed line in one step.
// (Out of line, so that the listed line's path saves no registers for it.)
[[gnu::noinline]] void put_screen_run(Console& console, const std::uint8_t* bytes, std::size_t count);
inline void put_screen_text(Console& console, const std::uint8_t* bytes, std::size_t count) {
    if (!put_listed_line(console, bytes, count)) {
        put_screen_run(console, bytes, count);
    }
}

// The attribute formulas on their own, for the operations above.
std::uint8_t attribute_with_colour(std::uint8_t attribute, std::uint8_t colour);
std::uint8_t attribute_with_background(std::uint8_t attribute, std::uint8_t colour);

}  // namespace pp::console
