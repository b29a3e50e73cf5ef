// Loading a terminal's capabilities from terminfo.
#include "platform/linux/terminfo_caps.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/linux/terminfo_entry.hpp"

// term.h (setupterm answers 0 for OK) defines every capability's long name as a macro (columns, lines, bell, ...),
// so it comes last and nothing below uses those names.
#include <term.h>

namespace pp::platform {
namespace {

// What became of a capability's string in its fixed slot.
enum class Fit : std::uint8_t {
    held,
    empty,     // nothing but padding: as if the entry lacked it
    too_long,  // more than the slot holds: the terminal cannot be drawn as its entry says
};

// Terminfo strings may carry padding ("$<5>", "$<2*/>"), which only tputs
// understands; sent as they stand, they would show on the screen as text.
template <std::size_t N>
Fit assign_without_padding(FixedBytes<N>& target, const char* text) {
    FixedBytes<N> result;
    const std::size_t length = std::strlen(text);
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] == '$' && i + 1 < length && text[i + 1] == '<') {
            std::size_t end = i + 2;
            while (end < length && (std::strchr("0123456789.*/", text[end]) != nullptr)) {
                ++end;
            }
            if (end < length && text[end] == '>') {
                i = end;
                continue;
            }
        }
        if (!result.append({&text[i], 1})) {
            return Fit::too_long;
        }
    }
    if (result.empty()) {
        return Fit::empty;
    }
    target = result;
    return Fit::held;
}

// The first capability that did not fit is the one the refusal names.
void note_fit(TerminalCaps& caps, Fit fit, const char* name) {
    if (fit == Fit::too_long && caps.unheld == nullptr) {
        caps.unheld = name;
    }
}

// A string capability of the loaded terminal, or nullptr when it has none.
const char* string_cap(const char* name) {
    const char* value = tigetstr(name);
    if (value == nullptr || value == reinterpret_cast<const char*>(-1) || *value == '\0') {
        return nullptr;
    }
    return value;
}

void load_string(TerminalCaps& caps, CapString& target, const char* name) {
    if (const char* value = string_cap(name); value != nullptr) {
        note_fit(caps, assign_without_padding(target, value), name);
    }
}

void load_colour(TerminalCaps& caps, CapString& target, const char* format, int colour, const char* name) {
    if (format != nullptr) {
        note_fit(caps, assign_without_padding(target, tiparm(format, colour)), name);
    }
}

// Whether cup gives xterm's form for a few cells, near the corners and inside.
bool cup_is_ansi(const char* cup) {
    constexpr int probes[][2] = {{0, 0}, {7, 3}, {79, 24}, {255, 255}};
    for (const auto& probe : probes) {
        CursorString got;
        if (assign_without_padding(got, tiparm(cup, probe[1], probe[0])) != Fit::held) {
            return false;
        }
        char expected[max_cursor_address];
        const int n = ansi_cursor_address(probe[0], probe[1], expected);
        if (got.view() != std::string_view(expected, static_cast<std::size_t>(n))) {
            return false;
        }
    }
    return true;
}

// False when the table found no memory.
bool load_cup_table(TerminalCaps& caps, const char* cup, int model_columns, int model_rows) {
    CursorTable table;
    if (!table.make(model_columns, model_rows)) {
        return false;
    }
    for (int row = 0; row < model_rows; ++row) {
        for (int column = 0; column < model_columns; ++column) {
            const Fit fit = assign_without_padding(table.at(column, row), tiparm(cup, row, column));
            note_fit(caps, fit, "cup");
            if (fit != Fit::held) {
                return true;
            }
        }
    }
    caps.ansi_cup = false;
    caps.cup_table = std::move(table);
    return true;
}

// setupterm does not survive an allocation that fails (measured under a small
// ulimit -v: a null pointer followed), so the memory it needs is made sure of
// first. A block below malloc's trim threshold stays with the process when it
// is freed, for setupterm's own allocations to take.
constexpr std::size_t terminfo_reserve = 64 * 1024;

bool terminfo_memory_there() {
    void* reserve = std::malloc(terminfo_reserve);
    if (reserve == nullptr) {
        return false;
    }
    // Touched, so that the pages are the process's before it is freed.
    std::memset(reserve, 0, terminfo_reserve);
    std::free(reserve);
    return true;
}

// A known terminal starts from nothing: what its entry lacks stays empty.
void forget_caps(TerminalCaps& caps) {
    caps.strings.fill(CapString{});
    caps.setaf.fill(CapString{});
    caps.setab.fill(CapString{});
}

}  // namespace

bool load_terminal_caps(TerminalCaps& caps, int fd, const char* term, int model_columns, int model_rows) {
    set_ansi_caps(caps, 8);
    int error = 0;
    if (term == nullptr || *term == '\0') {
        build_attribute_strings(caps);
        return true;
    }
    if (!terminfo_memory_there()) {
        return false;
    }
    if (setupterm(term, fd, &error) != 0) {
        // A hardcopy entry is read before it is refused, and left loaded.
        if (cur_term != nullptr) {
            del_curterm(cur_term);
        }
        // A hardcopy entry (1), or a generic one (0, as for a name without an
        // entry): a terminal that cannot address the cursor, not an unknown one.
        if (error == 1 || terminfo_has_entry(term)) {
            forget_caps(caps);
            caps.cursor_addressable = false;
        }
        build_attribute_strings(caps);
        return true;
    }
    forget_caps(caps);
    for (std::size_t i = 0; i < string_cap_count; ++i) {
        load_string(caps, caps.strings[i], string_cap_rows[i].name);
    }

    const char* setaf = string_cap("setaf");
    const char* setab = string_cap("setab");
    const int colors = tigetnum("colors");
    caps.colors = setaf == nullptr ? 0 : colors > 0 ? colors : 8;
    const int foregrounds = caps.colors >= 16 ? 16 : 8;
    for (int colour = 0; setaf != nullptr && colour < foregrounds; ++colour) {
        load_colour(caps, caps.setaf[static_cast<std::size_t>(colour)], setaf, colour, "setaf");
    }
    for (int colour = 0; setaf != nullptr && colour < 8; ++colour) {
        load_colour(caps, caps.setab[static_cast<std::size_t>(colour)], setab, colour, "setab");
    }

    bool enough_memory = true;
    const char* cup = string_cap("cup");
    caps.cursor_addressable = cup != nullptr;
    if (cup != nullptr && !cup_is_ansi(cup)) {
        enough_memory = load_cup_table(caps, cup, model_columns, model_rows);
    }
    caps.bottom_right_scrolls = tigetflag("am") > 0 && tigetflag("xenl") <= 0;
    caps.back_colour_erase = tigetflag("bce") > 0;

    // Everything is copied out; the terminfo entry is not needed again.
    del_curterm(cur_term);
    build_attribute_strings(caps);
    return enough_memory;
}

}  // namespace pp::platform
