// Outside text quoted in a message (an argument, a path, a print command, what
// the command printed), with its control bytes shown as escapes, so that no byte
// of it reaches a terminal as a control sequence.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/text_part.hpp"

namespace pp::platform {

// How the bytes of outside text are read where a message shows them, which the
// locale's character set tells.
enum class TextEncoding : std::uint8_t {
    utf8,
    // One byte to a character (C, ISO 8859-1 and the like): a terminal in such a
    // set takes every byte 80h-9Fh as a C1 control, whatever comes before it.
    single_byte,
};

// Room for the longest escape: two bytes of a C1 control in UTF-8, "\302\233".
using EscapeRoom = std::array<char, 8>;

// The escape of one byte, in the C forms that GNU tools print: "\n", "\r" and
// the other named ones, else three octal digits ("\033", "\177", "\233").
std::string_view escape_byte(std::uint8_t byte, EscapeRoom& room);

// How many bytes at the start of text form one valid UTF-8 character (1 for
// ASCII), or 0 when they do not.
std::size_t utf8_length(std::string_view text);

// Whether the character at the start of text is shown as an escape: every C0
// control but tab, DEL, and a C1 control. In UTF-8 that is a lone byte 80h-9Fh
// (which a terminal in an 8-bit mode takes as CSI, OSC, ...) or U+0080-U+009F;
// every other character, UTF-8 or not, is text. In a single-byte encoding every
// byte 80h-9Fh is one, also where it would continue a UTF-8 character. length is
// set to the bytes the character takes.
bool needs_escape(std::string_view text, std::size_t& length, TextEncoding encoding);

// Hands text to put (a callable taking std::string_view) in pieces: runs that
// can stand as they are, and the escape of each byte that cannot. Nothing is
// allocated, so a message can be written in the stop sequence.
template <typename Put>
void put_visible(std::string_view text, Put&& put, TextEncoding encoding) {
    std::size_t run = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t length = 1;
        if (!needs_escape(text_part(text, at), length, encoding)) {
            at += length;
            continue;
        }
        if (at > run) {
            put(text_part(text, run, at - run));
        }
        for (std::size_t i = 0; i < length; ++i) {
            EscapeRoom room{};
            put(escape_byte(static_cast<std::uint8_t>(text[at + i]), room));
        }
        at += length;
        run = at;
    }
    if (at > run) {
        put(text_part(text, run, at - run));
    }
}

}  // namespace pp::platform
