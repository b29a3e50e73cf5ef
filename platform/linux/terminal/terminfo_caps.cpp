// Loading a terminal's capabilities from terminfo.
#include "platform/linux/terminal/terminfo_caps.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/ansi_spellings.hpp"
#include "platform/capability_parameters.hpp"
#include "platform/display.hpp"
#include "platform/terminfo_expansion.hpp"
#include "platform/terminfo_names.hpp"

namespace pp::platform {
namespace {

// Each row's slot in its section of a compiled entry, found when the code is
// compiled: a row whose name is no standard capability of its kind fails to
// compile here.
void cap_rows_name_no_standard_capability_of_their_kind() {}

consteval std::array<std::size_t, cap_count> entry_slots() {
    std::array<std::size_t, cap_count> slots{};
    for (std::size_t i = 0; i < cap_count; ++i) {
        const CapKind kind = cap_rows[i].kind;
        const terminfo::Section section = kind == CapKind::flag     ? terminfo::Section::flags
                                          : kind == CapKind::number ? terminfo::Section::numbers
                                                                    : terminfo::Section::strings;
        const auto slot = terminfo::index_of(section, cap_rows[i].name);
        if (!slot) {
            cap_rows_name_no_standard_capability_of_their_kind();
        }
        slots[i] = slot.value_or(0);
    }
    return slots;
}
constexpr std::array<std::size_t, cap_count> slot_in_entry = entry_slots();

// The entry being loaded, and the static variables that its strings' expansions
// share, in the order they are expanded.
struct Loading {
    const terminfo::CompiledEntry& entry;
    terminfo::StaticVariables statics{};
};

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
std::size_t without_padding(std::string_view text, char* out, std::size_t capacity) {
    std::size_t used = 0;
    const std::size_t length = text.size();
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] == '$' && i + 1 < length && text[i + 1] == '<') {
            std::size_t end = i + 2;
            while (end < length && std::string_view("0123456789.*/").find(text[end]) != std::string_view::npos) {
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
Fit assign_without_padding(FixedBytes<N>& target, std::string_view text) {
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

// A string capability of the entry, or nullptr when it has none.
const char* string_cap(const terminfo::CompiledEntry& entry, const CapRow& row) {
    const char* value = entry.string(slot_in_entry[static_cast<std::size_t>(&row - cap_rows)]);
    return value == nullptr || *value == '\0' ? nullptr : value;
}

// A capability's expansion with these parameters (none for a plain one).
// False when it is longer than the view takes.
constexpr std::size_t longest_raw_expansion = 2 * max_expansion;
bool expand_raw(Loading& loading, std::string_view format, std::span<const int> parameters, char* out,
                std::size_t& length) {
    length = terminfo::expand(format, parameters, loading.statics, out, longest_raw_expansion);
    return length <= longest_raw_expansion;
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

// The expansion of a capability for these parameters, padding taken out.
// False when it is longer than the row allows.
bool expand(Loading& loading, const CapRow& row, const char* format, std::span<const int> parameters, char* out,
            std::size_t& length) {
    char raw[longest_raw_expansion];
    std::size_t raw_length = 0;
    if (!expand_raw(loading, format, parameters, raw, raw_length)) {
        return false;
    }
    length = without_padding({raw, raw_length}, out, row.longest);
    return length <= row.longest;
}

// Whether the entry's form gives the ANSI formatter's bytes for these parameters.
bool gives_ansi(Loading& loading, const CapRow& row, const char* format, std::span<const int> parameters) {
    char got[max_expansion];
    char expected[max_expansion];
    std::size_t length = 0;
    if (!expand(loading, row, format, parameters, got, length)) {
        return false;
    }
    const int n = row.format(parameters, expected);
    return std::string_view(got, length) == std::string_view(expected, static_cast<std::size_t>(n));
}

// Whether the entry's form is the ANSI one: for every set of parameters where
// they are few, else for a few of them near the corners and inside, up to the
// largest model.
bool form_is_ansi(Loading& loading, const CapRow& row, const char* format, const Domain& domain) {
    constexpr int small_domain = 256;
    int parameters[ExpansionTable::max_parameters] = {};
    const std::span<const int> given(parameters, static_cast<std::size_t>(domain.count));
    if (domain.size <= small_domain) {
        for (int index = 0; index < domain.size; ++index) {
            for (int i = domain.count - 1, rest = index; i >= 0; --i) {
                parameters[i] = domain.lowest[i] + rest % domain.counts[i];
                rest /= domain.counts[i];
            }
            if (!gives_ansi(loading, row, format, given)) {
                return false;
            }
        }
        return true;
    }
    // Each parameter a different value in each probe (so that parameters
    // swapped show), near the corners and inside; each probe one expansion, at
    // start-up.
    constexpr int probes[] = {0, 3, 7, 24, 79, 255};
    constexpr int probe_count = static_cast<int>(std::size(probes));
    for (int probe = 0; probe < probe_count; ++probe) {
        for (int i = 0; i < domain.count; ++i) {
            const ParameterRange& range = row.parameters[static_cast<std::size_t>(i)];
            const int highest = range.highest_for(Display::max_columns, Display::max_rows);
            parameters[i] = std::min(range.lowest + probes[(probe + i) % probe_count], highest);
        }
        if (!gives_ansi(loading, row, format, given)) {
            return false;
        }
    }
    return true;
}

// Every expansion of the capability over the domain, in place of the ANSI form.
// False when the table found no memory.
bool load_table(Loading& loading, CapsLoad& load, const CapRow& row, Expansions& held, const char* format,
                const Domain& domain) {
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
        if (!expand(loading, row, format, given, bytes, length)) {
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
bool load_parameterised(Loading& loading, TerminalCaps& caps, CapsLoad& load, ParamCap cap, int model_columns,
                        int model_rows) {
    const CapRow& row = cap.info();
    Expansions& held = caps.expansion(cap);
    const char* format = string_cap(loading.entry, row);
    held.form = Expansions::Form::absent;
    if (format == nullptr) {
        return true;
    }
    if (check_capability(row, format) != ParameterFault::none) {
        note_unusable(load, row);
        return true;
    }
    // A known spelling of the ANSI form costs no expansion; it touches no
    // static variable, so the strings expanded after it start as they would.
    const Domain domain = domain_of(row, model_columns, model_rows);
    if (is_ansi_spelling(cap, format) || form_is_ansi(loading, row, format, domain)) {
        held.form = Expansions::Form::ansi;
        return true;
    }
    return load_table(loading, load, row, held, format, domain);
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
CapsLoad load_entry(TerminalCaps& caps, const terminfo::CompiledEntry& entry, int model_columns, int model_rows) {
    CapsLoad load;
    Loading loading{entry};
    for (std::size_t slot = 0; slot < caps.strings.size(); ++slot) {
        const CapRow& row = StringCap::at_slot(slot).info();
        const char* value = string_cap(entry, row);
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
        std::string_view text = value;
        char expanded[longest_raw_expansion];
        bool usable = true;
        if (has_parameter_codes(text)) {
            const ParameterFault fault = check_capability(row, text);
            std::size_t length = 0;
            if (fault == ParameterFault::none) {
                usable = expand_raw(loading, text, {}, expanded, length);
                text = {expanded, length};
            } else {
                usable = fault == ParameterFault::unfilled;
            }
        }
        if (!usable || assign_without_padding(caps.strings[slot], text) == Fit::too_long) {
            note_unusable(load, row);
        }
    }
    for (std::size_t slot = 0; slot < caps.numbers.size(); ++slot) {
        const CapRow& row = NumberCap::at_slot(slot).info();
        const int value = entry.number(slot_in_entry[static_cast<std::size_t>(&row - cap_rows)]);
        caps.numbers[slot] = value > 0 ? value : 0;
    }
    for (std::size_t slot = 0; slot < caps.flags.size(); ++slot) {
        const CapRow& row = FlagCap::at_slot(slot).info();
        caps.flags[slot] = entry.flag(slot_in_entry[static_cast<std::size_t>(&row - cap_rows)]);
    }
    bool enough_memory = true;
    for (std::size_t slot = 0; slot < caps.expansions.size() && enough_memory; ++slot) {
        enough_memory = load_parameterised(loading, caps, load, ParamCap::at_slot(slot), model_columns, model_rows);
    }
    // Colours are set by setaf: without it the terminal is drawn in its own
    // attributes, and an entry that has it but no number has ANSI's 8.
    int& colors = caps.number("colors");
    colors = caps.expansion("setaf").form == Expansions::Form::absent ? 0 : colors > 0 ? colors : 8;
    // The first that stands in the way, in this order: a terminal that cannot
    // show the screen at all, one whose entry the run cannot use, memory.
    if (string_cap(entry, ParamCap("cup").info()) == nullptr) {
        return {CapsLoad::Outcome::cannot_address_cursor};
    }
    if (load.outcome == CapsLoad::Outcome::loaded && !enough_memory) {
        return {CapsLoad::Outcome::out_of_memory};
    }
    return load;
}

// The entry's capabilities, or the ANSI forms for a name without one; all but
// the attribute strings.
CapsLoad load_entry_or_ansi(TerminalCaps& caps, TerminfoFile& file, const char* term, int model_columns,
                            int model_rows) {
    set_ansi_caps(caps, 8);
    if (term == nullptr || *term == '\0') {
        return {};
    }
    const TerminfoEntry found = read_terminfo_entry(term, file);
    if (found.state == TerminfoEntry::State::absent) {
        return {};
    }
    forget_caps(caps);
    if (found.state == TerminfoEntry::State::unreadable) {
        return {CapsLoad::Outcome::unreadable_entry, found.reason};
    }
    // A printing terminal (hc) or a generic type (gn, such as "unknown" or
    // "network") has nowhere for the cursor to go.
    constexpr std::size_t hardcopy = terminfo::index_of(terminfo::Section::flags, "hc").value();
    constexpr std::size_t generic = terminfo::index_of(terminfo::Section::flags, "gn").value();
    if (found.entry.flag(hardcopy) || found.entry.flag(generic)) {
        return {CapsLoad::Outcome::cannot_address_cursor};
    }
    return load_entry(caps, found.entry, model_columns, model_rows);
}

}  // namespace

CapsLoad load_terminal_caps(TerminalCaps& caps, TerminfoFile& file, const char* term, int model_columns,
                            int model_rows) {
    const CapsLoad load = load_entry_or_ansi(caps, file, term, model_columns, model_rows);
    // NO_COLOR, set and not empty: no colours, whatever the terminal has.
    if (const char* no_colour = std::getenv("NO_COLOR"); no_colour != nullptr && *no_colour != '\0') {
        drop_colours(caps);
    }
    build_attribute_strings(caps);
    return load;
}

}  // namespace pp::platform
