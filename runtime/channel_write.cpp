#include "runtime/channel_write.hpp"

#include <array>
#include <bit>
#include <cstring>

#include "runtime/io_result.hpp"

namespace pp::runtime {
namespace {

// A width larger than the item pads it with blanks in front; a smaller one never
// cuts it.
void store_padding(TextChannel& channel, std::int16_t width, std::size_t length) {
    for (std::int32_t blanks = width - static_cast<std::int32_t>(length); blanks > 0; --blanks) {
        store_byte(channel, ' ');
    }
}

// The eight decimal digits of a value below 10^8, leading zeros included, as
// the numbers 0-9 in the bytes of the result, the first digit in the lowest.
// Every lane is split in the same multiplication: the value into two halves of
// four digits (32-bit lanes), each into two pairs (16-bit lanes), each pair into
// two digits (8-bit lanes). v * 5243 >> 19 is v / 100 for every v below 43699,
// and v * 103 >> 10 is v / 10 below 179; no lane's product reaches the next.
constexpr std::uint64_t eight_digits(std::uint32_t value) {
    std::uint64_t lanes = value / 10'000 | std::uint64_t{value % 10'000} << 32;
    const std::uint64_t hundreds = (lanes * 5243 >> 19) & 0x0000'007F'0000'007FULL;
    lanes = hundreds | (lanes - hundreds * 100) << 16;
    const std::uint64_t tens = (lanes * 103 >> 10) & 0x000F'000F'000F'000FULL;
    return tens | (lanes - tens * 10) << 8;
}
static_assert(eight_digits(12'345'678) == 0x0807'0605'0403'0201ULL);
static_assert(eight_digits(99'999'999) == 0x0909'0909'0909'0909ULL);
static_assert(eight_digits(0) == 0);

constexpr std::uint64_t zero_characters = 0x3030'3030'3030'3030ULL;

// The bytes of lanes in memory order, the lowest first.
void store_lanes(char* at, std::uint64_t lanes) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(at, &lanes, sizeof lanes);
    } else {
        for (std::size_t i = 0; i < sizeof lanes; ++i) {
            at[i] = static_cast<char>(lanes >> (8 * i));
        }
    }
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

void format_integer(IntegerText& text, std::int32_t value) {
    static_assert(sizeof text.bytes >= 1 + 2 + 8, "a sign, two leading digits and eight more");
    // The magnitude is unsigned so that -2147483648 needs no special case.
    std::uint32_t magnitude = value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    text.bytes[0] = '-';
    std::size_t at = value < 0 ? 1 : 0;
    std::size_t length = 8;
    if (magnitude >= 100'000'000) {
        // One or two digits in front of eight, which keep their zeros.
        const std::uint32_t leading = magnitude / 100'000'000;
        magnitude %= 100'000'000;
        if (leading >= 10) {
            text.bytes[at++] = static_cast<char>('0' + leading / 10);
        }
        text.bytes[at++] = static_cast<char>('0' + leading % 10);
        store_lanes(text.bytes.data() + at, eight_digits(magnitude) + zero_characters);
    } else {
        // The leading zeros dropped: the zero bytes below the first digit that
        // is not 0 (0 itself keeps one).
        std::uint64_t lanes = eight_digits(magnitude);
        const auto zeros = static_cast<std::size_t>(std::countr_zero(lanes | 1ULL << 56) / 8);
        lanes >>= 8 * zeros;
        length -= zeros;
        store_lanes(text.bytes.data() + at, lanes + zero_characters);
    }
    text.value = value;
    text.length = at + length;
}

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

void write_integer_item(TextChannel& channel, std::int32_t value, std::int16_t width) {
    if (!pass_gate(channel, ChannelMode::writing)) {
        return;
    }
    IntegerText& text = *channel.integer_text;
    if (text.value != value) {
        format_integer(text, value);
    }
    store_padding(channel, width, text.length);
    store_short(channel, text.bytes, text.length);
}

void end_write(TextChannel& channel) { statement_end(channel); }

void end_write_line_item(TextChannel& channel) {
    if (pass_gate(channel, ChannelMode::writing)) {
        store_short(channel, line_end, line_end.size());
    }
    statement_end(channel);
}

}  // namespace pp::runtime
