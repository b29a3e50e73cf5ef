/*
 * Decides which bytes of outside text a terminal must not get as they are, and spells those as
 * escapes. put_visible steps through the text by the length needs_escape sets and hands each byte
 * of a refused character to escape_byte. needs_escape asks utf8_length whether a high byte starts
 * a whole character.
 */
#include "platform/visible_text.hpp"

namespace pp::platform {
namespace {

constexpr bool is_continuation(std::uint8_t byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

std::string_view escape_byte(std::uint8_t byte, EscapeRoom& room) {
    room[0] = '\\';
    switch (byte) {
    case '\a': room[1] = 'a'; return {room.data(), 2};
    case '\b': room[1] = 'b'; return {room.data(), 2};
    case '\f': room[1] = 'f'; return {room.data(), 2};
    case '\n': room[1] = 'n'; return {room.data(), 2};
    case '\r': room[1] = 'r'; return {room.data(), 2};
    case '\t': room[1] = 't'; return {room.data(), 2};
    case '\v': room[1] = 'v'; return {room.data(), 2};
    default: break;
    }
    // Two, three and three bits make the digits: 9Bh is 155, which gives 2, 3 and 3, so "\233".
    room[1] = static_cast<char>('0' + (byte >> 6));
    room[2] = static_cast<char>('0' + ((byte >> 3) & 7));
    room[3] = static_cast<char>('0' + (byte & 7));
    return {room.data(), 4};
}

// RFC 3629: no overlong forms, no surrogates, nothing above U+10FFFF. A terminal
// decodes nothing else as one character, so nothing else may hide a C1 control.
std::size_t utf8_length(std::string_view text) {
    if (text.empty()) {
        return 0;
    }
    const auto at = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = at(0);
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    std::uint8_t second_low = 0x80;
    std::uint8_t second_high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // After E0h, a second byte below A0h would encode less than U+0800 (overlong); after EDh,
        // one above 9Fh would be a surrogate.
        second_low = lead == 0xE0 ? 0xA0 : 0x80;
        second_high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        second_low = lead == 0xF0 ? 0x90 : 0x80;
        second_high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // The size is tested first, so neither this line nor the loop reads past the end.
    if (text.size() < length || at(1) < second_low || at(1) > second_high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (!is_continuation(at(i))) {
            return 0;
        }
    }
    return length;
}

bool needs_escape(std::string_view text, std::size_t& length, TextEncoding encoding) {
    // Reads the first byte unchecked, so text must not be empty.
    const auto lead = static_cast<std::uint8_t>(text[0]);
    length = 1;
    if (lead < 0x20) {
        return lead != '\t';
    }
    if (lead < 0x7F) {
        return false;
    }
    if (lead == 0x7F) {
        return true;
    }
    if (encoding == TextEncoding::single_byte) {
        return lead <= 0x9F;
    }
    const std::size_t character = utf8_length(text);
    // length stays 1, so the caller goes on at the very next byte: of E2h 9Bh 41h, E2h passes as
    // text and 9Bh is then escaped.
    if (character == 0) {
        return lead <= 0x9F;
    }
    length = character;
    return lead == 0xC2 && static_cast<std::uint8_t>(text[1]) <= 0x9F;
}

}  // namespace pp::platform
