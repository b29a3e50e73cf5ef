// The terminal's capabilities that the view uses, held in fixed storage so that
// drawing a frame needs neither terminfo nor the heap; their xterm forms.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/cursor_table.hpp"
#include "platform/fixed_bytes.hpp"

namespace pp::platform {

using CapString = FixedBytes<32>;
// sgr0 and at most four of op, bold, blink, setaf and setab (op stands where
// setab would), each as long as it may be.
using AttributeString = FixedBytes<5 * sizeof(CapString{}.bytes)>;

// The capabilities that the view sends as they stand (no parameters), one row
// each: the caps, their ANSI forms, what a known terminal starts from and what
// is read from terminfo are all made from this table, so a new capability is
// one row here plus its use, caps.string("name").
struct StringCapRow {
    const char* name;       // terminfo's name, the one the code uses too
    std::string_view ansi;  // its ANSI/xterm form, for a TERM with no entry
};

inline constexpr StringCapRow string_cap_rows[] = {
    {"sgr0", "\x1b[m"},           // all attributes off; every attribute string starts with it
    {"bold", "\x1b[1m"},          // the bright foregrounds on a terminal of 8 colours or none
    {"blink", "\x1b[5m"},         // bit 7 of the attribute
    {"rev", "\x1b[7m"},           // a background other than black, on a terminal without colours
    {"civis", "\x1b[?25l"},       // the cursor hidden while a frame is drawn
    {"cnorm", "\x1b[?25h"},       // and shown again at its end
    {"clear", "\x1b[H\x1b[2J"},   // repaint: the cells beyond the model are left blank
    {"bel", "\a"},                // the bell (07h)
    {"op", "\x1b[39;49m"},        // the terminal's own colours, where PC black is the background
    {"el", "\x1b[K"},             // a row's blank rest erased instead of drawn
    {"ind", "\n"},                // at the bottom row: the whole screen scrolled up a row
    {"home", "\x1b[H"},           // the shortest ways to move the cursor, beside cup
    {"cr", "\r"},
    {"cub1", "\b"},
    {"cuf1", "\x1b[C"},
};
inline constexpr std::size_t string_cap_count = std::size(string_cap_rows);

// A row of the table, found by its name when the code is compiled: a name
// without a row is a compile error, not an empty string at run time.
class StringCap {
public:
    // Not explicit, so that a use reads caps.string("sgr0").
    template <std::size_t N>
    consteval StringCap(const char (&name)[N])
        : index_(find(std::string_view(name, N - 1))) {}

    constexpr std::size_t index() const { return index_; }

private:
    static consteval std::size_t find(std::string_view name) {
        for (std::size_t i = 0; i < string_cap_count; ++i) {
            if (name == string_cap_rows[i].name) {
                return i;
            }
        }
        no_row_of_string_cap_rows_has_this_name();
        return string_cap_count;
    }
    // Not constexpr: a constant evaluation that reaches it fails to compile,
    // naming it.
    static void no_row_of_string_cap_rows_has_this_name() {}

    std::size_t index_;
};

namespace string_cap_checks {
consteval bool names_unique() {
    for (std::size_t i = 0; i < string_cap_count; ++i) {
        for (std::size_t j = i + 1; j < string_cap_count; ++j) {
            if (std::string_view(string_cap_rows[i].name) == string_cap_rows[j].name) {
                return false;
            }
        }
    }
    return true;
}
consteval bool ansi_forms_fit() {
    for (const StringCapRow& row : string_cap_rows) {
        if (row.ansi.empty() || row.ansi.size() > sizeof(CapString{}.bytes)) {
            return false;
        }
    }
    return true;
}
static_assert(names_unique(), "each capability has one row");
static_assert(ansi_forms_fit(), "each ANSI form fits a CapString");
}  // namespace string_cap_checks

// A capability that the terminal's entry lacks stays empty and costs no bytes.
struct TerminalCaps {
    // In the order of string_cap_rows.
    std::array<CapString, string_cap_count> strings{};
    CapString& string(StringCap cap) { return strings[cap.index()]; }
    const CapString& string(StringCap cap) const { return strings[cap.index()]; }

    // 0: no setaf, the terminal is drawn in its own attributes.
    int colors = 8;
    std::array<CapString, 16> setaf{};  // ANSI colour numbers; 8-15 only with 16+ colours
    std::array<CapString, 8> setab{};

    // No cup (or a hardcopy or generic entry): nothing can be drawn where it
    // belongs, so the run does not start.
    bool cursor_addressable = true;
    // The first capability of the entry that is longer than its slot here (a
    // terminfo name), or null: such a terminal is refused rather than drawn
    // with anything but what its entry says.
    const char* unheld = nullptr;

    // cup: nearly every terminal takes xterm's "ESC [ row ; column H" (1-based), which
    // is formatted on the spot; any other form is expanded at load time for every
    // cell of the model, because tparm may allocate on each call.
    bool ansi_cup = true;
    CursorTable cup_table;

    // am without xenl: writing the bottom-right cell scrolls the whole terminal,
    // so that one cell is never drawn.
    bool bottom_right_scrolls = false;
    // bce: erasing (clear, el, ind's new row) fills with the background in force;
    // without it only cells in the terminal's own colours are erased, with an
    // attribute of the default background in force, which every terminal
    // erases alike.
    bool back_colour_erase = false;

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
