// The terminal's capabilities that the view uses, held so that drawing a frame
// needs neither terminfo nor the heap; their xterm forms.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

#include "platform/expansion_table.hpp"
#include "platform/fixed_bytes.hpp"

namespace pp::platform {

using CapString = FixedBytes<32>;
// sgr0 and at most four of op, bold, blink, setaf and setab (op stands where
// setab would), each as long as it may be.
using AttributeString = FixedBytes<5 * sizeof(CapString{}.bytes)>;

// The most bytes one expansion of a parameterised capability may take: what
// the view reserves for a cursor address in a step of a frame. The longest of
// the system's entries (viewdata's cup) takes 63.
inline constexpr std::size_t max_expansion = 128;

enum class CapKind : std::uint8_t {
    plain,          // a string sent as it stands
    number,
    flag,
    parameterised,  // a string that numbers the view gives it are formatted into
};

// The values the view gives a parameter of a capability, all numbers: fixed
// bounds, or bounds that reach to the model's size (a row, a column, a count).
struct ParameterRange {
    enum class Extent : std::uint8_t { fixed, model_columns, model_rows };
    int lowest = 0;
    // Fixed: the highest; else added to the model's columns or rows.
    int highest = 0;
    Extent extent = Extent::fixed;

    constexpr int highest_for(int columns, int rows) const {
        return extent == Extent::model_columns ? columns + highest
               : extent == Extent::model_rows  ? rows + highest
                                               : highest;
    }
};

// Writes the ANSI/xterm form of a parameterised capability for these
// parameters (at most max_expansion bytes) and returns the length.
using AnsiFormatter = int (*)(std::span<const int> parameters, char* out);
int ansi_setaf(std::span<const int> parameters, char* out);
int ansi_setab(std::span<const int> parameters, char* out);
int ansi_cup(std::span<const int> parameters, char* out);
int ansi_csr(std::span<const int> parameters, char* out);
int ansi_ech(std::span<const int> parameters, char* out);
int ansi_indn(std::span<const int> parameters, char* out);
int ansi_dl(std::span<const int> parameters, char* out);
int ansi_hpa(std::span<const int> parameters, char* out);
int ansi_vpa(std::span<const int> parameters, char* out);
int ansi_cub(std::span<const int> parameters, char* out);
int ansi_cuf(std::span<const int> parameters, char* out);
int ansi_cuu(std::span<const int> parameters, char* out);
int ansi_cud(std::span<const int> parameters, char* out);

// One capability that the view uses, of any kind.
struct CapRow {
    const char* name;  // terminfo's name, the one the code uses too
    CapKind kind;
    std::string_view ansi{};         // plain: its ANSI/xterm form
    int ansi_value = 0;              // number, or flag (0 or 1): an ANSI terminal's
    AnsiFormatter format = nullptr;  // parameterised: its ANSI/xterm form
    std::uint8_t parameter_count = 0;
    std::array<ParameterRange, ExpansionTable::max_parameters> parameters{};
    // The most bytes one expansion may take where the view uses it.
    std::size_t longest = 0;
};

constexpr CapRow plain_cap(const char* name, std::string_view ansi) {
    return {.name = name, .kind = CapKind::plain, .ansi = ansi};
}
constexpr CapRow number_cap(const char* name, int ansi) {
    return {.name = name, .kind = CapKind::number, .ansi_value = ansi};
}
constexpr CapRow flag_cap(const char* name, bool ansi) {
    return {.name = name, .kind = CapKind::flag, .ansi_value = ansi ? 1 : 0};
}
constexpr CapRow parameterised_cap(const char* name, AnsiFormatter format, std::size_t longest,
                                   std::initializer_list<ParameterRange> parameters) {
    CapRow row{.name = name, .kind = CapKind::parameterised, .format = format, .longest = longest};
    for (const ParameterRange& parameter : parameters) {
        row.parameters[row.parameter_count++] = parameter;
    }
    return row;
}

namespace cap_parameters {
using Extent = ParameterRange::Extent;
inline constexpr ParameterRange foreground{0, 15};  // ANSI colour numbers; 8-15 only with 16+ colours
inline constexpr ParameterRange background{0, 7};
inline constexpr ParameterRange row{0, -1, Extent::model_rows};  // 0-based, in terminfo's order (row first)
inline constexpr ParameterRange column{0, -1, Extent::model_columns};
// How many cells of a row, or rows, a step covers: at least one, at most all.
inline constexpr ParameterRange columns_count{1, 0, Extent::model_columns};
inline constexpr ParameterRange rows_count{1, 0, Extent::model_rows};
}  // namespace cap_parameters

// Every capability that the view uses, one row each: the caps, their ANSI forms,
// what a known terminal starts from, what is read from terminfo and what the
// parameters of a capability are checked against are all made from this table,
// so a new capability is one row here plus its use (caps.string("name"),
// caps.number, caps.flag, caps.format).
inline constexpr CapRow cap_rows[] = {
    plain_cap("sgr0", "\x1b[m"),          // all attributes off; every attribute string starts with it
    plain_cap("bold", "\x1b[1m"),         // the bright foregrounds on a terminal of 8 colours or none
    plain_cap("blink", "\x1b[5m"),        // bit 7 of the attribute
    plain_cap("rev", "\x1b[7m"),          // a background other than black, on a terminal without colours
    plain_cap("civis", "\x1b[?25l"),      // the cursor hidden while a frame is drawn
    plain_cap("cnorm", "\x1b[?25h"),      // and shown again at its end
    plain_cap("clear", "\x1b[H\x1b[2J"),  // repaint: the cells beyond the model are left blank
    plain_cap("bel", "\a"),               // the bell (07h)
    plain_cap("op", "\x1b[39;49m"),       // the terminal's own colours, where PC black is the background
    plain_cap("el", "\x1b[K"),            // a row's blank rest erased instead of drawn
    plain_cap("ind", "\n"),               // at the bottom row: the scroll region (all of it, after csr) up a row
    plain_cap("home", "\x1b[H"),          // the shortest ways to move the cursor, beside cup
    plain_cap("cr", "\r"),
    plain_cap("cub1", "\b"),
    plain_cap("cuf1", "\x1b[C"),
    plain_cap("cuu1", "\x1b[A"),
    // xterm's is a newline, which the terminal's output processing may turn
    // into a carriage return as well.
    plain_cap("cud1", "\n"),
    // The rest of the screen from the cursor erased, as el erases a row's.
    plain_cap("ed", "\x1b[J"),
    // Without csr: the rows from the cursor's deleted, the rest up, blank rows
    // in at the bottom, as ind brings them.
    plain_cap("dl1", "\x1b[M"),
    // 0 where the entry has no setaf: the terminal is drawn in its own attributes.
    number_cap("colors", 8),
    // am without xenl: writing the bottom-right cell scrolls the whole terminal,
    // so that one cell is never drawn.
    flag_cap("am", true),
    flag_cap("xenl", true),
    // Erasing (clear, el, the row that ind brings in) fills with the background
    // in force; without it only cells in the terminal's own colours are erased,
    // with an attribute of the default background in force, which every
    // terminal erases alike.
    flag_cap("bce", false),
    // Rows scrolled off the bottom may come back when the screen scrolls up:
    // what a scroll brings in need not be blank, so the screen is not scrolled.
    flag_cap("db", false),
    // Each a part of an attribute string.
    parameterised_cap("setaf", &ansi_setaf, sizeof(CapString{}.bytes), {cap_parameters::foreground}),
    parameterised_cap("setab", &ansi_setab, sizeof(CapString{}.bytes), {cap_parameters::background}),
    // Nearly every terminal takes xterm's "ESC [ row ; column H" (1-based),
    // which is formatted on the spot; any other form is expanded at start-up.
    parameterised_cap("cup", &ansi_cup, max_expansion, {cap_parameters::row, cap_parameters::column}),
    // The scroll region's top and bottom rows, set to the whole terminal at
    // every repaint: a program that was killed may have left it narrower, and
    // ind would scroll that part alone. Without it, ind is never used.
    parameterised_cap("csr", &ansi_csr, sizeof(CapString{}.bytes), {cap_parameters::row, cap_parameters::row}),
    // Blanks inside a row erased (the cursor stays), under el's rule.
    parameterised_cap("ech", &ansi_ech, sizeof(CapString{}.bytes), {cap_parameters::columns_count}),
    // Several rows scrolled at once: as many ind, after csr; dl, without it.
    parameterised_cap("indn", &ansi_indn, sizeof(CapString{}.bytes), {cap_parameters::rows_count}),
    parameterised_cap("dl", &ansi_dl, sizeof(CapString{}.bytes), {cap_parameters::rows_count}),
    // The shortest ways to move the cursor, beside cup and the moves of one
    // cell or row.
    parameterised_cap("hpa", &ansi_hpa, sizeof(CapString{}.bytes), {cap_parameters::column}),
    parameterised_cap("vpa", &ansi_vpa, sizeof(CapString{}.bytes), {cap_parameters::row}),
    parameterised_cap("cub", &ansi_cub, sizeof(CapString{}.bytes), {cap_parameters::columns_count}),
    parameterised_cap("cuf", &ansi_cuf, sizeof(CapString{}.bytes), {cap_parameters::columns_count}),
    parameterised_cap("cuu", &ansi_cuu, sizeof(CapString{}.bytes), {cap_parameters::rows_count}),
    parameterised_cap("cud", &ansi_cud, sizeof(CapString{}.bytes), {cap_parameters::rows_count}),
};
inline constexpr std::size_t cap_count = std::size(cap_rows);

consteval std::size_t cap_count_of(CapKind kind) {
    std::size_t count = 0;
    for (const CapRow& row : cap_rows) {
        count += row.kind == kind ? 1 : 0;
    }
    return count;
}

// A row of the table of one kind, found by its name when the code is compiled:
// a name without a row of that kind is a compile error, not an empty string at
// run time. slot() counts the rows of its kind only.
// A reference that info() gives is to the table, never to the name it was
// asked of: GCC 14 (Debian 13) would see a dangling reference in every
// `const CapRow& row = StringCap("sgr0").info();` unless told so.
#if defined(__has_cpp_attribute)
#if __has_cpp_attribute(gnu::no_dangling)
#define PRIMEPRINT_REFERS_TO_NO_TEMPORARY [[gnu::no_dangling]]
#endif
#endif
#ifndef PRIMEPRINT_REFERS_TO_NO_TEMPORARY
#define PRIMEPRINT_REFERS_TO_NO_TEMPORARY
#endif

template <CapKind Kind>
class PRIMEPRINT_REFERS_TO_NO_TEMPORARY CapName {
public:
    // Not explicit, so that a use reads caps.string("sgr0").
    template <std::size_t N>
    consteval CapName(const char (&name)[N]) : row_(find(std::string_view(name, N - 1))) {
        for (std::size_t i = 0; i < row_; ++i) {
            slot_ += cap_rows[i].kind == Kind ? 1 : 0;
        }
    }
    // Every row of the kind, by its place among them.
    static constexpr CapName at_slot(std::size_t slot) { return CapName(slot, 0); }

    constexpr std::size_t row() const { return row_; }
    constexpr std::size_t slot() const { return slot_; }
    constexpr const CapRow& info() const { return cap_rows[row_]; }

private:
    constexpr CapName(std::size_t slot, int) : slot_(slot) {
        for (std::size_t seen = 0; row_ < cap_count; ++row_) {
            if (cap_rows[row_].kind == Kind && seen++ == slot) {
                break;
            }
        }
    }
    static consteval std::size_t find(std::string_view name) {
        for (std::size_t i = 0; i < cap_count; ++i) {
            if (name == cap_rows[i].name && cap_rows[i].kind == Kind) {
                return i;
            }
        }
        no_row_of_cap_rows_has_this_name_and_kind();
        return cap_count;
    }
    // Not constexpr: a constant evaluation that reaches it fails to compile,
    // naming it.
    static void no_row_of_cap_rows_has_this_name_and_kind() {}

    std::size_t row_ = 0;
    std::size_t slot_ = 0;
};
using StringCap = CapName<CapKind::plain>;
using NumberCap = CapName<CapKind::number>;
using FlagCap = CapName<CapKind::flag>;
using ParamCap = CapName<CapKind::parameterised>;

namespace cap_row_checks {
consteval bool names_unique() {
    for (std::size_t i = 0; i < cap_count; ++i) {
        for (std::size_t j = i + 1; j < cap_count; ++j) {
            if (std::string_view(cap_rows[i].name) == cap_rows[j].name) {
                return false;
            }
        }
    }
    return true;
}
consteval bool rows_complete() {
    for (const CapRow& row : cap_rows) {
        const bool plain = row.kind == CapKind::plain;
        if (plain != (!row.ansi.empty() && row.ansi.size() <= sizeof(CapString{}.bytes))) {
            return false;
        }
        const bool parameterised = row.kind == CapKind::parameterised;
        if (parameterised !=
            (row.format != nullptr && row.parameter_count > 0 && row.longest > 0 && row.longest <= max_expansion)) {
            return false;
        }
        if (row.kind == CapKind::flag && row.ansi_value != 0 && row.ansi_value != 1) {
            return false;
        }
    }
    return true;
}
static_assert(names_unique(), "each capability has one row");
static_assert(rows_complete(), "each row has what its kind needs: a plain one an ANSI form that fits a CapString, "
                               "a parameterised one its formatter and parameters");
}  // namespace cap_row_checks

// A parameterised capability as the terminal takes it.
struct Expansions {
    enum class Form : std::uint8_t {
        absent,  // the entry lacks it: no bytes
        ansi,    // as its ANSI formatter gives it
        table,   // as expanded at start-up
    };
    Form form = Form::ansi;
    ExpansionTable table;
};

// The ANSI terminal's values of the rows of one kind, in their order.
template <class Value, CapKind Kind>
consteval std::array<Value, cap_count_of(Kind)> ansi_values() {
    std::array<Value, cap_count_of(Kind)> values{};
    std::size_t slot = 0;
    for (const CapRow& row : cap_rows) {
        if (row.kind == Kind) {
            values[slot++] = static_cast<Value>(row.ansi_value);
        }
    }
    return values;
}

// A capability that the terminal's entry lacks stays empty and costs no bytes.
struct TerminalCaps {
    // Each kind in the order of its rows in cap_rows; the numbers and flags
    // start as an ANSI terminal's, the strings empty.
    std::array<CapString, cap_count_of(CapKind::plain)> strings{};
    std::array<int, cap_count_of(CapKind::number)> numbers = ansi_values<int, CapKind::number>();
    std::array<bool, cap_count_of(CapKind::flag)> flags = ansi_values<bool, CapKind::flag>();
    std::array<Expansions, cap_count_of(CapKind::parameterised)> expansions{};

    CapString& string(StringCap cap) { return strings[cap.slot()]; }
    const CapString& string(StringCap cap) const { return strings[cap.slot()]; }
    int& number(NumberCap cap) { return numbers[cap.slot()]; }
    int number(NumberCap cap) const { return numbers[cap.slot()]; }
    bool& flag(FlagCap cap) { return flags[cap.slot()]; }
    bool flag(FlagCap cap) const { return flags[cap.slot()]; }
    Expansions& expansion(ParamCap cap) { return expansions[cap.slot()]; }
    const Expansions& expansion(ParamCap cap) const { return expansions[cap.slot()]; }

    // The capability with these parameters, written to out (room for
    // max_expansion bytes); returns the length. Allocation-free and
    // async-signal-safe. Parameters outside what was expanded get the ANSI form.
    int format(ParamCap cap, std::span<const int> parameters, char* out) const;
    int format(ParamCap cap, std::initializer_list<int> parameters, char* out) const {
        return format(cap, std::span<const int>(parameters.begin(), parameters.size()), out);
    }

    bool bottom_right_scrolls() const { return flag("am") && !flag("xenl"); }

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

// Every capability in its ANSI/xterm form, with this many colours: the terminal
// when TERM is unset or names no terminfo entry.
void set_ansi_caps(TerminalCaps& caps, int colors);

// The terminal drawn as one without colours, in its own bold, reverse and
// blink: what a user who sets NO_COLOR asks for.
void drop_colours(TerminalCaps& caps);

// Fills caps.attribute from the other fields: the 8-colour rule (bright
// foregrounds as bold plus colours 0-7) when colors is below 16; without
// colours, bold, reverse and blink stand for the bright foreground, a background
// other than black and bit 7. Without sgr0 nothing could be turned off again, so
// nothing but colours is turned on.
void build_attribute_strings(TerminalCaps& caps);

// The cursor address of a 0-based cell; writes at most max_cursor_address bytes
// and returns their number. Allocation-free and async-signal-safe.
inline constexpr std::size_t max_cursor_address = max_expansion;
inline int format_cursor_address(const TerminalCaps& caps, int column, int row, char* out) {
    return caps.format("cup", {row, column}, out);
}

}  // namespace pp::platform
