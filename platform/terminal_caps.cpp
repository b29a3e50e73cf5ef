#include "platform/terminal_caps.hpp"

#include <cstring>

namespace pp::platform {
namespace {

// Writes a non-negative decimal number; returns the number of digits.
int put_decimal(int value, char* out) {
    char digits[12];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    for (int i = 0; i < count; ++i) {
        out[i] = digits[count - 1 - i];
    }
    return count;
}

}  // namespace

int ansi_cursor_address(int column, int row, char* out) {
    int n = 0;
    out[n++] = '\x1b';
    out[n++] = '[';
    n += put_decimal(row + 1, out + n);
    out[n++] = ';';
    n += put_decimal(column + 1, out + n);
    out[n++] = 'H';
    return n;
}

namespace {

void set_ansi_colour(CapString& target, char kind, int colour) {
    // Colours 0-7 as "ESC [ 3n m" / "ESC [ 4n m", the bright foregrounds as xterm's 9n.
    char text[8];
    int n = 0;
    text[n++] = '\x1b';
    text[n++] = '[';
    text[n++] = colour < 8 ? kind : '9';
    text[n++] = static_cast<char>('0' + (colour & 7));
    text[n++] = 'm';
    target.assign({text, static_cast<std::size_t>(n)});
}

}  // namespace

void set_ansi_caps(TerminalCaps& caps, int colors) {
    for (std::size_t i = 0; i < string_cap_count; ++i) {
        caps.strings[i].assign(string_cap_rows[i].ansi);
    }
    caps.colors = colors;
    for (int colour = 0; colour < 16; ++colour) {
        set_ansi_colour(caps.setaf[static_cast<std::size_t>(colour)], '3', colour);
    }
    for (int colour = 0; colour < 8; ++colour) {
        set_ansi_colour(caps.setab[static_cast<std::size_t>(colour)], '4', colour);
    }
    caps.cursor_addressable = true;
    caps.unheld = nullptr;
    caps.ansi_cup = true;
    caps.cup_table.clear();
    caps.bottom_right_scrolls = false;
    caps.back_colour_erase = false;
}

void build_attribute_strings(TerminalCaps& caps) {
    const bool coloured = caps.colors > 0;
    const bool bright_by_bold = caps.colors < 16;
    const bool can_reset = !caps.string("sgr0").empty();
    for (int value = 0; value < 256; ++value) {
        const int foreground = value & 0x0F;
        const int background = (value >> 4) & 0x07;
        const bool blinking = (value & 0x80) != 0;
        // PC black behind is the terminal's own background, and light grey or
        // white on it its own foreground: the final white-on-black screen hands a
        // light-themed terminal back light. sgr0 alone gives the defaults on an
        // entry without op.
        const bool default_background = coloured && background == 0;
        const bool default_foreground = default_background && (foreground == 7 || foreground == 15);
        AttributeString text;
        bool fits = text.assign(caps.string("sgr0").view());
        if (default_background) {
            fits = fits && text.append(caps.string("op").view());
        }
        if (can_reset && ((bright_by_bold && foreground >= 8) || (default_foreground && foreground == 15))) {
            fits = fits && text.append(caps.string("bold").view());
        }
        if (can_reset && blinking) {
            fits = fits && text.append(caps.string("blink").view());
        }
        if (can_reset && !coloured && background != 0) {
            fits = fits && text.append(caps.string("rev").view());
        }
        if (coloured && !default_foreground) {
            const int ansi_foreground = ansi_colour(bright_by_bold ? foreground & 7 : foreground);
            fits = fits && text.append(caps.setaf[static_cast<std::size_t>(ansi_foreground)].view());
        }
        if (coloured && !default_background) {
            fits = fits && text.append(caps.setab[static_cast<std::size_t>(ansi_colour(background))].view());
        }
        // Cannot happen: at most five parts come together (sgr0, op or a
        // background colour, bold, blink and a foreground colour, or reverse in a
        // colour's place), each no longer than a CapString, which is what the
        // capacity is made of. It stays safe.
        if (!fits) {
            text.assign(caps.string("sgr0").view());
        }
        caps.attribute[static_cast<std::size_t>(value)] = text;
    }
}

int format_cursor_address(const TerminalCaps& caps, int column, int row, char* out) {
    const CursorString* entry = caps.ansi_cup ? nullptr : caps.cup_table.find(column, row);
    if (entry != nullptr) {
        std::memcpy(out, entry->bytes.data(), entry->length);
        return entry->length;
    }
    return ansi_cursor_address(column, row, out);
}

}  // namespace pp::platform
