// Loading a terminal's capabilities from terminfo.
#include "platform/linux/terminal/terminfo_caps.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/capability_parameters.hpp"
#include "platform/display.hpp"
#include "platform/linux/terminal/terminfo_entry.hpp"

// term.h (setupterm answers 0 for OK) defines every capability's long name as a macro (columns, lines, bell, ...),
// so it comes last and nothing below uses those names.
#include <term.h>

namespace pp::platform {
namespace {

// What became of a capability's string in its slot.
enum class Fit : std::uint8_t {
    held,
    empty,     // nothing but padding: as if the entry lacked it
    too_long,  // more than the slot holds: the terminal cannot be drawn as its entry says
};

// Terminfo strings may carry padding ("$<5>", "$<2*/>"), which only tputs
// understands; sent as they stand, they would show on the screen as text.
// Writes the rest to out (room for capacity bytes) and returns its length, or
// capacity + 1 when it does not fit.
std::size_t without_padding(const char* text, char* out, std::size_t capacity) {
    std::size_t used = 0;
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
        if (used == capacity) {
            return capacity + 1;
        }
        out[used++] = text[i];
    }
    return used;
}

template <std::size_t N>
Fit assign_without_padding(FixedBytes<N>& target, const char* text) {
    FixedBytes<N> result;
    const std::size_t length = without_padding(text, result.bytes.data(), N);
    if (length > N) {
        return Fit::too_long;
    }
    if (length == 0) {
        return Fit::empty;
    }
    result.length = static_cast<std::uint8_t>(length);
    target = result;
    return Fit::held;
}

// The first capability that the run cannot use is the one the refusal names.
void note_unusable(CapsLoad& load, const CapRow& row) {
    if (load.outcome == CapsLoad::Outcome::loaded) {
        load = {CapsLoad::Outcome::unusable_capability, row.name};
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

// The parameters of a capability, each from its lowest to its highest for the
// model's size.
struct Domain {
    int count = 0;
    int lowest[ExpansionTable::max_parameters] = {};
    int counts[ExpansionTable::max_parameters] = {};
    int size = 1;
};

Domain domain_of(const CapRow& row, int model_columns, int model_rows) {
    Domain domain;
    domain.count = row.parameter_count;
    for (int i = 0; i < domain.count; ++i) {
        const ParameterRange& range = row.parameters[static_cast<std::size_t>(i)];
        domain.lowest[i] = range.lowest;
        domain.counts[i] = range.highest_for(model_columns, model_rows) - range.lowest + 1;
        domain.counts[i] = domain.counts[i] < 0 ? 0 : domain.counts[i];
        domain.size *= domain.counts[i];
    }
    return domain;
}

// tparm's expansion of a capability for these parameters, padding taken out.
// False when it is longer than the row allows.
bool expand(const CapRow& row, const char* format, std::span<const int> parameters, char* out,
            std::size_t& length) {
    const char* text = parameters.size() == 1 ? tiparm(format, parameters[0])
                                              : tiparm(format, parameters[0], parameters[1]);
    if (text == nullptr) {
        return false;
    }
    length = without_padding(text, out, row.longest);
    return length <= row.longest;
}

// Whether the entry's form gives the ANSI formatter's bytes for these parameters.
bool gives_ansi(const CapRow& row, const char* format, std::span<const int> parameters) {
    char got[max_expansion];
    char expected[max_expansion];
    std::size_t length = 0;
    if (!expand(row, format, parameters, got, length)) {
        return false;
    }
    const int n = row.format(parameters, expected);
    return std::string_view(got, length) == std::string_view(expected, static_cast<std::size_t>(n));
}

// Whether the entry's form is the ANSI one: for every set of parameters where
// they are few, else for a few of them near the corners and inside, up to the
// largest model.
bool form_is_ansi(const CapRow& row, const char* format, const Domain& domain) {
    constexpr int small_domain = 256;
    int parameters[ExpansionTable::max_parameters] = {};
    const std::span<const int> given(parameters, static_cast<std::size_t>(domain.count));
    if (domain.size <= small_domain) {
        for (int index = 0; index < domain.size; ++index) {
            for (int i = domain.count - 1, rest = index; i >= 0; --i) {
                parameters[i] = domain.lowest[i] + rest % domain.counts[i];
                rest /= domain.counts[i];
            }
            if (!gives_ansi(row, format, given)) {
                return false;
            }
        }
        return true;
    }
    // Each parameter a different value in each probe (so that parameters
    // swapped show), near the corners and inside; each probe one tparm call, at
    // start-up.
    constexpr int probes[] = {0, 3, 7, 24, 79, 255};
    constexpr int probe_count = static_cast<int>(std::size(probes));
    for (int probe = 0; probe < probe_count; ++probe) {
        for (int i = 0; i < domain.count; ++i) {
            const ParameterRange& range = row.parameters[static_cast<std::size_t>(i)];
            const int highest = range.highest_for(Display::max_columns, Display::max_rows);
            parameters[i] = std::min(range.lowest + probes[(probe + i) % probe_count], highest);
        }
        if (!gives_ansi(row, format, given)) {
            return false;
        }
    }
    return true;
}

// Every expansion of the capability over the domain, in place of the ANSI form.
// False when the table found no memory.
bool load_table(CapsLoad& load, const CapRow& row, Expansions& held, const char* format, const Domain& domain) {
    ExpansionTable table;
    if (!table.make({domain.lowest, static_cast<std::size_t>(domain.count)},
                    {domain.counts, static_cast<std::size_t>(domain.count)})) {
        return false;
    }
    int parameters[ExpansionTable::max_parameters] = {};
    const std::span<const int> given(parameters, static_cast<std::size_t>(domain.count));
    for (int index = 0; index < domain.size; ++index) {
        for (int i = domain.count - 1, rest = index; i >= 0; --i) {
            parameters[i] = domain.lowest[i] + rest % domain.counts[i];
            rest /= domain.counts[i];
        }
        char bytes[max_expansion];
        std::size_t length = 0;
        if (!expand(row, format, given, bytes, length)) {
            note_unusable(load, row);
            return true;
        }
        if (!table.append({bytes, length})) {
            return false;
        }
    }
    held.form = Expansions::Form::table;
    held.table = std::move(table);
    return true;
}

// False when memory ran out.
bool load_parameterised(TerminalCaps& caps, CapsLoad& load, ParamCap cap, int model_columns, int model_rows) {
    const CapRow& row = cap.info();
    Expansions& held = caps.expansion(cap);
    const char* format = string_cap(row.name);
    held.form = Expansions::Form::absent;
    if (format == nullptr) {
        return true;
    }
    if (check_capability(row, format) != ParameterFault::none) {
        note_unusable(load, row);
        return true;
    }
    const Domain domain = domain_of(row, model_columns, model_rows);
    if (form_is_ansi(row, format, domain)) {
        held.form = Expansions::Form::ansi;
        return true;
    }
    return load_table(load, row, held, format, domain);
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
    caps.numbers.fill(0);
    caps.flags.fill(false);
    for (Expansions& held : caps.expansions) {
        held.form = Expansions::Form::absent;
        held.table.clear();
    }
}

// What the loaded entry gives, row by row.
CapsLoad load_entry(TerminalCaps& caps, int model_columns, int model_rows) {
    CapsLoad load;
    for (std::size_t slot = 0; slot < caps.strings.size(); ++slot) {
        const CapRow& row = StringCap::at_slot(slot).info();
        const char* value = string_cap(row.name);
        if (value == nullptr) {
            continue;
        }
        // %-codes without parameters (the Data General entries keep the
        // attributes' state in static variables) are expanded once, in the
        // order of the rows: sgr0 first, so each expansion starts from the
        // state that sgr0 leaves, as every attribute string does. A % that does
        // not read as the language is the terminal's own text (the Tektronix
        // "ESC % !"), sent as it stands; one that asks for a parameter cannot
        // be filled.
        if (has_parameter_codes(value)) {
            const ParameterFault fault = check_capability(row, value);
            value = fault == ParameterFault::none       ? tiparm(value)
                    : fault == ParameterFault::unfilled ? value
                                                        : nullptr;
        }
        if (value == nullptr || assign_without_padding(caps.strings[slot], value) == Fit::too_long) {
            note_unusable(load, row);
        }
    }
    for (std::size_t slot = 0; slot < caps.numbers.size(); ++slot) {
        const int value = tigetnum(NumberCap::at_slot(slot).info().name);
        caps.numbers[slot] = value > 0 ? value : 0;
    }
    for (std::size_t slot = 0; slot < caps.flags.size(); ++slot) {
        caps.flags[slot] = tigetflag(FlagCap::at_slot(slot).info().name) > 0;
    }
    bool enough_memory = true;
    for (std::size_t slot = 0; slot < caps.expansions.size() && enough_memory; ++slot) {
        enough_memory = load_parameterised(caps, load, ParamCap::at_slot(slot), model_columns, model_rows);
    }
    // Colours are set by setaf: without it the terminal is drawn in its own
    // attributes, and an entry that has it but no number has ANSI's 8.
    int& colors = caps.number("colors");
    colors = caps.expansion("setaf").form == Expansions::Form::absent ? 0 : colors > 0 ? colors : 8;
    // The first that stands in the way, in this order: a terminal that cannot
    // show the screen at all, one whose entry the run cannot use, memory.
    if (string_cap("cup") == nullptr) {
        return {CapsLoad::Outcome::cannot_address_cursor};
    }
    if (load.outcome == CapsLoad::Outcome::loaded && !enough_memory) {
        return {CapsLoad::Outcome::out_of_memory};
    }
    return load;
}

// The entry's capabilities, or the ANSI forms for a name without one; all but
// the attribute strings.
CapsLoad load_entry_or_ansi(TerminalCaps& caps, int fd, const char* term, int model_columns, int model_rows) {
    set_ansi_caps(caps, 8);
    int error = 0;
    if (term == nullptr || *term == '\0') {
        return {};
    }
    if (!terminfo_memory_there()) {
        return {CapsLoad::Outcome::out_of_memory};
    }
    if (setupterm(term, fd, &error) != 0) {
        // A hardcopy entry is read before it is refused, and left loaded.
        if (cur_term != nullptr) {
            del_curterm(cur_term);
        }
        // A hardcopy entry (1), or one that setupterm did not take (0): not
        // found, generic, or there but not readable.
        if (error == 1) {
            return {CapsLoad::Outcome::cannot_address_cursor};
        }
        const TerminfoEntry entry = find_terminfo_entry(term);
        if (entry.state == TerminfoEntry::State::absent) {
            return {};
        }
        forget_caps(caps);
        if (entry.state == TerminfoEntry::State::unreadable) {
            return {CapsLoad::Outcome::unreadable_entry, entry.reason};
        }
        return {CapsLoad::Outcome::cannot_address_cursor};
    }
    forget_caps(caps);
    const CapsLoad load = load_entry(caps, model_columns, model_rows);
    // Everything is copied out; the terminfo entry is not needed again.
    del_curterm(cur_term);
    return load;
}

}  // namespace

CapsLoad load_terminal_caps(TerminalCaps& caps, int fd, const char* term, int model_columns, int model_rows) {
    const CapsLoad load = load_entry_or_ansi(caps, fd, term, model_columns, model_rows);
    // NO_COLOR, set and not empty: no colours, whatever the terminal has.
    if (const char* no_colour = std::getenv("NO_COLOR"); no_colour != nullptr && *no_colour != '\0') {
        drop_colours(caps);
    }
    build_attribute_strings(caps);
    return load;
}

}  // namespace pp::platform
