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

// Colours 0-7 as "ESC [ 3n m" / "ESC [ 4n m", the bright foregrounds as xterm's 9n.
int ansi_colour_form(char kind, int colour, char* out) {
    int n = 0;
    out[n++] = '\x1b';
    out[n++] = '[';
    out[n++] = colour < 8 ? kind : '9';
    out[n++] = static_cast<char>('0' + (colour & 7));
    out[n++] = 'm';
    return n;
}

// "ESC [ a ; b final", the two 0-based parameters counted from 1.
int ansi_two_numbers_form(std::span<const int> parameters, char final_byte, char* out) {
    int n = 0;
    out[n++] = '\x1b';
    out[n++] = '[';
    n += put_decimal(parameters[0] + 1, out + n);
    out[n++] = ';';
    n += put_decimal(parameters[1] + 1, out + n);
    out[n++] = final_byte;
    return n;
}

// "ESC [ n final": a count as it stands, or a 0-based position counted from 1.
int ansi_one_number_form(int value, char final_byte, char* out) {
    int n = 0;
    out[n++] = '\x1b';
    out[n++] = '[';
    n += put_decimal(value, out + n);
    out[n++] = final_byte;
    return n;
}

}  // namespace

int ansi_setaf(std::span<const int> parameters, char* out) { return ansi_colour_form('3', parameters[0] & 15, out); }

int ansi_setab(std::span<const int> parameters, char* out) { return ansi_colour_form('4', parameters[0] & 7, out); }

int ansi_cup(std::span<const int> parameters, char* out) { return ansi_two_numbers_form(parameters, 'H', out); }

int ansi_csr(std::span<const int> parameters, char* out) { return ansi_two_numbers_form(parameters, 'r', out); }

int ansi_ech(std::span<const int> parameters, char* out) { return ansi_one_number_form(parameters[0], 'X', out); }

int ansi_indn(std::span<const int> parameters, char* out) { return ansi_one_number_form(parameters[0], 'S', out); }

int ansi_dl(std::span<const int> parameters, char* out) { return ansi_one_number_form(parameters[0], 'M', out); }

int ansi_hpa(std::span<const int> parameters, char* out) { return ansi_one_number_form(parameters[0] + 1, 'G', out); }

int ansi_vpa(std::span<const int> parameters, char* out) { return ansi_one_number_form(parameters[0] + 1, 'd', out); }

int ansi_cub(std::span<const int> parameters, char* out) { return ansi_one_number_form(parameters[0], 'D', out); }

int ansi_cuf(std::span<const int> parameters, char* out) { return ansi_one_number_form(parameters[0], 'C', out); }

int ansi_cuu(std::span<const int> parameters, char* out) { return ansi_one_number_form(parameters[0], 'A', out); }

int ansi_cud(std::span<const int> parameters, char* out) { return ansi_one_number_form(parameters[0], 'B', out); }

int TerminalCaps::format(ParamCap cap, std::span<const int> parameters, char* out) const {
    const Expansions& held = expansion(cap);
    if (held.form == Expansions::Form::absent) {
        return 0;
    }
    std::string_view bytes;
    if (held.form == Expansions::Form::table && held.table.find(parameters, bytes)) {
        std::memcpy(out, bytes.data(), bytes.size());
        return static_cast<int>(bytes.size());
    }
    return cap.info().format(parameters, out);
}

void set_ansi_caps(TerminalCaps& caps, int colors) {
    for (std::size_t slot = 0; slot < caps.strings.size(); ++slot) {
        caps.strings[slot].assign(StringCap::at_slot(slot).info().ansi);
    }
    for (std::size_t slot = 0; slot < caps.numbers.size(); ++slot) {
        caps.numbers[slot] = NumberCap::at_slot(slot).info().ansi_value;
    }
    for (std::size_t slot = 0; slot < caps.flags.size(); ++slot) {
        caps.flags[slot] = FlagCap::at_slot(slot).info().ansi_value != 0;
    }
    caps.number("colors") = colors;
    for (Expansions& held : caps.expansions) {
        held.form = Expansions::Form::ansi;
        held.table.clear();
    }
}

void drop_colours(TerminalCaps& caps) {
    caps.number("colors") = 0;
    for (const ParamCap colour : {ParamCap("setaf"), ParamCap("setab")}) {
        caps.expansion(colour).form = Expansions::Form::absent;
        caps.expansion(colour).table.clear();
    }
}

void build_attribute_strings(TerminalCaps& caps) {
    const int colors = caps.number("colors");
    const bool coloured = colors > 0;
    const bool bright_by_bold = colors < 16;
    const bool can_reset = !caps.string("sgr0").empty();
    // Each colour's sequence made once: 16 foregrounds and 8 backgrounds serve
    // all 256 attributes.
    struct Colour {
        std::array<char, max_expansion> bytes;
        int length = 0;
        std::string_view view() const { return {bytes.data(), static_cast<std::size_t>(length)}; }
    };
    std::array<Colour, 16> foregrounds;
    std::array<Colour, 8> backgrounds;
    if (coloured) {
        for (int colour = 0; colour < 16; ++colour) {
            Colour& made = foregrounds[static_cast<std::size_t>(colour)];
            made.length = caps.format("setaf", {ansi_colour(bright_by_bold ? colour & 7 : colour)}, made.bytes.data());
        }
        for (int colour = 0; colour < 8; ++colour) {
            Colour& made = backgrounds[static_cast<std::size_t>(colour)];
            made.length = caps.format("setab", {ansi_colour(colour)}, made.bytes.data());
        }
    }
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
        // Made in place: only its first length bytes are ever read.
        AttributeString& text = caps.attribute[static_cast<std::size_t>(value)];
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
            fits = fits && text.append(foregrounds[static_cast<std::size_t>(foreground)].view());
        }
        if (coloured && !default_background) {
            fits = fits && text.append(backgrounds[static_cast<std::size_t>(background)].view());
        }
        // Cannot happen: at most five parts come together (sgr0, op or a
        // background colour, bold, blink and a foreground colour, or reverse in a
        // colour's place), each no longer than a CapString (the colours' rows say
        // so as their longest), which is what the capacity is made of. It stays
        // safe.
        if (!fits) {
            text.assign(caps.string("sgr0").view());
        }
    }
}

}  // namespace pp::platform
