#include "runtime/channel_write.hpp"

#include <array>
#include <bit>
#include <cstring>

#include "runtime/io_result.hpp"

namespace pp::runtime {
namespace {

constexpr std::array<char, 2> line_end = {13, 10};

// "00" to "99", the decimal digits of each value below 100.
constexpr auto digit_pairs = [] {
    std::array<char, 200> pairs{};
    for (std::size_t n = 0; n < 100; ++n) {
        pairs[2 * n] = static_cast<char>('0' + n / 10);
        pairs[2 * n + 1] = static_cast<char>('0' + n % 10);
    }
    return pairs;
}();

constexpr std::array<std::uint32_t, 10> powers_of_ten = {
    1, 10, 100, 1'000, 10'000, 100'000, 1'000'000, 10'000'000, 100'000'000, 1'000'000'000};

// A width larger than the item pads it with blanks in front; a smaller one never
// cuts it.
void store_padding(TextChannel& channel, std::int16_t width, std::size_t length) {
    for (std::int32_t blanks = width - static_cast<std::int32_t>(length); blanks > 0; --blanks) {
        store_byte(channel, ' ');
    }
}

// The decimal text of value, with a leading '-' when negative.
void format_integer(IntegerText& text, std::int32_t value) {
    // The magnitude is unsigned so that -2147483648 needs no special case.
    std::uint32_t magnitude = value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    // The count of digits from the count of bits: 1233 / 4096 is just above
    // log10(2), and a magnitude below the power of ten it reaches has one fewer.
    const auto bits = static_cast<std::uint32_t>(32 - std::countl_zero(magnitude | 1U));
    const std::uint32_t estimate = bits * 1233 >> 12;
    // (0 has one digit too: 0 | 1 is not below 1.)
    const std::size_t digits = estimate + 1 - ((magnitude | 1U) < powers_of_ten[estimate] ? 1 : 0);
    const std::size_t sign = value < 0 ? 1 : 0;
    std::size_t end = sign + digits;
    // Two digits a step.
    while (magnitude >= 100) {
        const std::uint32_t pair = magnitude % 100 * 2;
        magnitude /= 100;
        end -= 2;
        text.bytes[end] = digit_pairs[pair];
        text.bytes[end + 1] = digit_pairs[pair + 1];
    }
    if (magnitude >= 10) {
        text.bytes[sign] = digit_pairs[magnitude * 2];
        text.bytes[sign + 1] = digit_pairs[magnitude * 2 + 1];
    } else {
        text.bytes[sign] = static_cast<char>('0' + magnitude);
    }
    text.bytes[0] = sign != 0 ? '-' : text.bytes[0];
    text.value = value;
    text.length = sign + digits;
}

// A short item where the buffer has room for a copy of fixed size: one copy,
// whatever the item's length; else the bytes as store_bytes takes them.
template <std::size_t size>
void store_short(TextChannel& channel, const std::array<char, size>& bytes, std::size_t length) {
    if (channel_buffer_size - channel.position > size) {
        std::memcpy(channel.buffer.data() + channel.position, bytes.data(), size);
        channel.position += length;
        return;
    }
    store_bytes(channel, reinterpret_cast<const std::uint8_t*>(bytes.data()), length);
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
    if (!pass_gate(channel, ChannelMode::writing)) {
        return;
    }
    IntegerText& text = channel.io->integer_text;
    if (text.value != value) {
        format_integer(text, value);
    }
    store_padding(channel, width, text.length);
    store_short(channel, text.bytes, text.length);
}

void end_write(TextChannel& channel) { statement_end(channel); }

void end_write_line(TextChannel& channel) {
    if (pass_gate(channel, ChannelMode::writing)) {
        store_short(channel, line_end, line_end.size());
    }
    statement_end(channel);
}

}  // namespace pp::runtime
