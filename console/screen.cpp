/*
 * Draws text and applies attributes inside the window of the console's display. The display keeps
 * the cursor in absolute 0-based cells, so the drawing code reads it back and compares it with the
 * window edges in ScreenState. put_screen_char defines what one byte does; put_screen_run must
 * give the same result for a whole buffer and hands acting bytes back to it. The colour setters
 * change only the attribute for later drawing, and cells already drawn keep theirs.
 */
#include "console/screen.hpp"

#include <algorithm>

namespace pp::console {
namespace {

constexpr std::uint8_t bell = 0x07;
constexpr std::uint8_t backspace = 0x08;
constexpr std::uint8_t line_feed_byte = 0x0A;
constexpr std::uint8_t carriage_return = 0x0D;

// One bit for each acting byte: 0x07, 0x08, 0x0A and 0x0D set bits 7, 8, 10 and 13, which makes
// 0x2580.
constexpr std::uint32_t acting_bytes =
    1U << bell | 1U << backspace | 1U << carriage_return | 1U << line_feed_byte;

// The range test comes first, because shifting a 32-bit value by 32 or more is undefined.
bool acts(std::uint8_t byte) { return byte < 32 && ((acting_bytes >> byte) & 1U) != 0; }

}  // namespace

std::uint8_t attribute_with_colour(std::uint8_t attribute, std::uint8_t colour) {
    // Colours 16-255 switch blink on; 0-15 switch it off. The background stays.
    if ((colour & 0xF0) != 0) {
        colour = static_cast<std::uint8_t>((colour & 0x0F) | 0x80);
    }
    // For attribute 0x17, colour 0x1E has become 0x8E and gives 0x9E, while colour 0x0E gives
    // 0x1E.
    return static_cast<std::uint8_t>((attribute & 0x70) | colour);
}

std::uint8_t attribute_with_background(std::uint8_t attribute, std::uint8_t colour) {
    // The mask keeps blink and the foreground. Only three bits of the colour count, so 12 acts as
    // 4: attribute 0x07 becomes 0x47.
    return static_cast<std::uint8_t>((attribute & 0x8F) | ((colour & 7) << 4));
}

void clear_window(Console& console) {
    const ScreenState& s = console.state;
    console.display().fill(s.window_left, s.window_top, s.window_right, s.window_bottom,
                           platform::Cell{0x20, s.current_attribute});
    console.display().set_cursor(s.window_left, s.window_top);
}

void move_cursor(Console& console, std::uint8_t column, std::uint8_t row) {
    const ScreenState& s = console.state;
    const int width = s.window_right - s.window_left + 1;
    const int height = s.window_bottom - s.window_top + 1;
    if (column < 1 || column > width || row < 1 || row > height) {
        return;
    }
    // In a window whose left edge is 10, column 1 is cell 10, hence the - 1.
    console.display().set_cursor(s.window_left + column - 1, s.window_top + row - 1);
}

void set_text_colour(Console& console, std::uint8_t colour) {
    console.state.current_attribute = attribute_with_colour(console.state.current_attribute, colour);
}

void set_text_background(Console& console, std::uint8_t colour) {
    console.state.current_attribute = attribute_with_background(console.state.current_attribute, colour);
}

void restore_normal_attribute(Console& console) {
    console.state.current_attribute = console.state.normal_attribute;
}

void put_screen_char(Console& console, std::uint8_t byte) {
    const ScreenState& s = console.state;
    platform::Display& display = console.display();
    const int column = display.cursor_column();
    const int row = display.cursor_row();
    switch (byte) {
    case bell:
        display.bell();
        return;
    case backspace:
        // Backspace stops at the window's left edge and does not go up to the row before.
        if (column > s.window_left) {
            display.set_cursor(column - 1, row);
        }
        return;
    case carriage_return:
        display.set_cursor(s.window_left, row);
        return;
    case line_feed_byte:
        line_feed(console);
        return;
    default:
        break;
    }
    display.set_cell(column, row, platform::Cell{byte, s.current_attribute});
    // The wrap is immediate: the right edge sends the cursor to the next row at once.
    if (column + 1 > s.window_right) {
        // The column is reset first, since line_feed keeps the column it finds.
        display.set_cursor(s.window_left, row);
        line_feed(console);
    } else {
        display.set_cursor(column + 1, row);
    }
}

// Only the last glyph of a run can wrap: the glyphs go into the row in one
// step, and the cursor is moved once.
void put_screen_run(Console& console, const std::uint8_t* bytes, std::size_t count) {
    const ScreenState& s = console.state;
    platform::Display& display = console.display();
    std::size_t next = 0;
    while (next < count) {
        if (acts(bytes[next])) {
            // CR LF, the end of every line, in one step.
            if (bytes[next] == carriage_return && next + 1 < count && bytes[next + 1] == line_feed_byte) {
                display.set_cursor(s.window_left, display.cursor_row());
                line_feed(console);
                next += 2;
                continue;
            }
            put_screen_char(console, bytes[next++]);
            continue;
        }
        const int column = display.cursor_column();
        const int row = display.cursor_row();
        // The glyphs up to the right edge; one at least, as for a single byte.
        const std::size_t room = column < s.window_right ? static_cast<std::size_t>(s.window_right - column + 1) : 1;
        // A cursor at column 70 and a right edge of 79 leave room for 10 glyphs: ten make after
        // 80, which wraps, and nine make it 79, which does not.
        const std::size_t limit = std::min(room, count - next);
        // The byte at next is already known to be a glyph, so the scan starts behind it.
        std::size_t run = 1;
        while (run < limit && !acts(bytes[next + run])) {
            ++run;
        }
        display.write_cells(column, row, bytes + next, static_cast<int>(run), s.current_attribute);
        next += run;
        const int after = column + static_cast<int>(run);
        if (after > s.window_right) {
            display.set_cursor(s.window_left, row);
            line_feed(console);
        } else {
            display.set_cursor(after, row);
        }
    }
}

}  // namespace pp::console
