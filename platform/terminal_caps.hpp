// The terminal's capabilities that the view uses, held in fixed storage so that
// drawing a frame needs neither terminfo nor the heap; their xterm forms.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace pp::platform {

// An escape sequence held in place. Terminfo strings of the capabilities used are
// a few bytes long; one that does not fit is treated as missing.
template <std::size_t Capacity>
struct FixedBytes {
    std::array<char, Capacity> bytes{};
    std::uint8_t length = 0;

    bool assign(std::string_view text) {
        if (text.size() > Capacity) {
            return false;
        }
        for (std::size_t i = 0; i < text.size(); ++i) {
            bytes[i] = text[i];
        }
        length = static_cast<std::uint8_t>(text.size());
        return true;
    }
    bool append(std::string_view text) {
        if (length + text.size() > Capacity) {
            return false;
        }
        for (std::size_t i = 0; i < text.size(); ++i) {
            bytes[length + i] = text[i];
        }
        length = static_cast<std::uint8_t>(length + text.size());
        return true;
    }
    std::string_view view() const { return {bytes.data(), length}; }
    bool empty() const { return length == 0; }
};

using CapString = FixedBytes<32>;
// sgr0, bold, blink, setaf and setab together.
using AttributeString = FixedBytes<96>;
using CursorString = FixedBytes<16>;

// A capability that the terminal's entry lacks stays empty and costs no bytes.
struct TerminalCaps {
    CapString sgr0;     // all attributes off; every attribute string starts with it
    CapString bold;     // the bright foregrounds on a terminal of 8 colours or none
    CapString blink;    // bit 7 of the attribute
    CapString reverse;  // a background other than black, on a terminal without colours
    CapString civis;    // the cursor hidden while a frame is drawn
    CapString cnorm;    // and shown again at its end
    CapString clear;    // repaint: the cells beyond the model are left blank
    CapString bel;
    // 0: no setaf, the terminal is drawn in its own attributes.
    int colors = 8;
    std::array<CapString, 16> setaf{};  // ANSI colour numbers; 8-15 only with 16+ colours
    std::array<CapString, 8> setab{};

    // No cup: nothing can be drawn where it belongs, so the run does not start.
    bool cursor_addressable = true;

    // cup: nearly every terminal takes xterm's "ESC [ row ; column H" (1-based), which
    // is formatted on the spot; any other form is expanded at load time for every
    // cell of the model, because tparm may allocate on each call.
    bool ansi_cup = true;
    int cup_table_columns = 0;
    int cup_table_rows = 0;
    std::vector<CursorString> cup_table;

    // am without xenl: writing the bottom-right cell scrolls the whole terminal,
    // so that one cell is never drawn.
    bool bottom_right_scrolls = false;

    // Built by build_attribute_strings: everything that turns the terminal to a PC
    // attribute, from sgr0 on, so that one string sets any attribute from any other.
    std::array<AttributeString, 256> attribute{};
};

// The PC palette's colour number as the ANSI colour of the same look: the PC
// counts blue as bit 0, ANSI counts red as bit 0.
constexpr int ansi_colour(int pc_colour) {
    constexpr std::array<int, 8> table = {0, 4, 2, 6, 1, 5, 3, 7};
    return table[static_cast<std::size_t>(pc_colour & 7)] | (pc_colour & 8);
}

// Every capability in its ANSI/xterm form: the terminal when TERM is unset or
// names no terminfo entry.
void set_ansi_caps(TerminalCaps& caps, int colors);

// Fills caps.attribute from the other fields: the 8-colour rule (bright
// foregrounds as bold plus colours 0-7) when caps.colors is below 16; without
// colours, bold, reverse and blink stand for the bright foreground, a background
// other than black and bit 7. Without sgr0 nothing could be turned off again, so
// nothing but colours is turned on.
void build_attribute_strings(TerminalCaps& caps);

// The cursor address of a 0-based cell; writes at most sizeof(CursorString) bytes
// and returns their number. Allocation-free and async-signal-safe.
int format_cursor_address(const TerminalCaps& caps, int column, int row, char* out);
constexpr int max_cursor_address = 16;

// xterm's "ESC [ row ; column H" for a 0-based cell; returns the length.
int ansi_cursor_address(int column, int row, char* out);

}  // namespace pp::platform
