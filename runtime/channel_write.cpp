#include "runtime/channel_write.hpp"

#include <array>

namespace pp::runtime {
namespace {

constexpr std::uint8_t line_end[] = {13, 10};

// "00" to "99", the decimal digits of each value below 100.
constexpr auto digit_pairs = [] {
    std::array<char, 200> pairs{};
    for (std::size_t n = 0; n < 100; ++n) {
        pairs[2 * n] = static_cast<char>('0' + n / 10);
        pairs[2 * n + 1] = static_cast<char>('0' + n % 10);
    }
    return pairs;
}();

// A width larger than the item pads it with blanks in front; a smaller one never
// cuts it.
void store_padding(TextChannel& channel, std::int16_t width, std::size_t length) {
    for (std::int32_t blanks = width - static_cast<std::int32_t>(length); blanks > 0; --blanks) {
        store_byte(channel, ' ');
    }
}

}  // namespace

void write_text(TextChannel& channel, std::string_view text, std::int16_t width) {
    if (!pass_gate(channel, ChannelMode::writing)) {
        return;
    }
    store_padding(channel, width, text.size());
    store_bytes(channel, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

void write_char(TextChannel& channel, std::uint8_t byte, std::int16_t width) {
    if (!pass_gate(channel, ChannelMode::writing)) {
        return;
    }
    store_padding(channel, width, 1);
    store_byte(channel, byte);
}

void write_integer(TextChannel& channel, std::int32_t value, std::int16_t width) {
    // The magnitude is unsigned so that -2147483648 needs no special case.
    std::uint32_t magnitude = value < 0 ? 0u - static_cast<std::uint32_t>(value)
                                        : static_cast<std::uint32_t>(value);
    std::array<char, 11> text{};
    std::size_t start = text.size();
    // Two digits a step: every listed value is written twice.
    while (magnitude >= 100) {
        const std::uint32_t pair = magnitude % 100 * 2;
        magnitude /= 100;
        start -= 2;
        text[start] = digit_pairs[pair];
        text[start + 1] = digit_pairs[pair + 1];
    }
    if (magnitude >= 10) {
        start -= 2;
        text[start] = digit_pairs[magnitude * 2];
        text[start + 1] = digit_pairs[magnitude * 2 + 1];
    } else {
        text[--start] = static_cast<char>('0' + magnitude);
    }
    if (value < 0) {
        text[--start] = '-';
    }
    write_text(channel, std::string_view(text.data() + start, text.size() - start), width);
}

void end_write(TextChannel& channel) { statement_end(channel); }

void end_write_line(TextChannel& channel) {
    if (pass_gate(channel, ChannelMode::writing)) {
        store_bytes(channel, line_end, sizeof line_end);
    }
    statement_end(channel);
}

}  // namespace pp::runtime
