// libFuzzer target: typed text read statement by statement (read_integer, then
// end_read_line) through a channel, checked against a plain reference of the token
// syntax and of the line end. The first byte sets how many bytes each refill of the
// channel's buffer delivers, so that refills fall anywhere inside tokens and line ends.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>

#include "runtime/channel.hpp"
#include "runtime/channel_read.hpp"
#include "runtime/channel_write.hpp"
#include "runtime/io_result.hpp"

namespace {

using pp::runtime::TextChannel;

// --- A device that delivers the typed bytes in blocks of a chosen size ------

struct TypedBytes {
    const std::uint8_t* bytes = nullptr;
    std::size_t size = 0;
    // Only typed_refill moves this on; taken never passes size, so the subtraction there cannot
    // wrap.
    std::size_t taken = 0;
    std::size_t block = 1;
};

// Global because the device's handlers receive nothing but the channel; it is set anew for each
// input before the channel is opened.
TypedBytes typed;

// Delivers the smallest of what is left, the block and the buffer's capacity. Once everything is
// taken, count is 0 and the buffer is left empty, which the reader must turn into the end-of-data
// byte 26.
std::uint16_t typed_refill(TextChannel& channel) {
    std::size_t count = typed.size - typed.taken;
    count = count < typed.block ? count : typed.block;
    count = count < channel.buffer.size() ? count : channel.buffer.size();
    std::memcpy(channel.buffer.data(), typed.bytes + typed.taken, count);
    typed.taken += count;
    channel.position = 0;
    channel.buffer_end = count;
    return 0;
}

std::uint16_t typed_nothing(TextChannel&) { return 0; }

// The channel starts with this handler alone; opening it installs the refill and the two that do
// nothing.
std::uint16_t typed_open(TextChannel& channel) {
    channel.device = {&typed_open, &typed_refill, &typed_nothing, &typed_nothing};
    return 0;
}

// --- The reference ----------------------------------------------------------

bool is_decimal(std::uint8_t b) { return b >= '0' && b <= '9'; }
bool is_hexadecimal(std::uint8_t b) { return is_decimal(b) || (b >= 'a' && b <= 'f') || (b >= 'A' && b <= 'F'); }
unsigned digit(std::uint8_t b) {
    if (is_decimal(b)) {
        return b - '0';
    }
    // Setting bit 20h folds capitals onto small letters: 'F' (46h) becomes 'f' (66h), giving 15.
    // Valid only for bytes that is_hexadecimal accepts.
    return (b | 0x20) - 'a' + 10;
}

// The whole token, however long: sign, then decimal digits or $ and hexadecimal
// digits. Leading zeros are dropped first, so what is left fits in 64 bits or is
// plainly out of range.
std::optional<std::int32_t> reference_value(const std::uint8_t* token, std::size_t length) {
    std::size_t i = 0;
    bool negative = false;
    if (i < length && (token[i] == '+' || token[i] == '-')) {
        negative = token[i] == '-';
        ++i;
    }
    const bool hexadecimal = i < length && token[i] == '$';
    if (hexadecimal) {
        ++i;
    }
    // A sign or a $ without digits is no number. The sign comes before the $, so "-$10" is -16
    // while "$-10" is invalid.
    if (i == length) {
        return std::nullopt;
    }
    for (std::size_t j = i; j < length; ++j) {
        if (!(hexadecimal ? is_hexadecimal(token[j]) : is_decimal(token[j]))) {
            return std::nullopt;
        }
    }
    // Stops at the last digit, so "000" keeps one zero and still has the value 0.
    while (i + 1 < length && token[i] == '0') {
        ++i;
    }
    if (length - i > (hexadecimal ? 8u : 10u)) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (; i < length; ++i) {
        value = value * (hexadecimal ? 16 : 10) + digit(token[i]);
    }
    if (hexadecimal) {
        const auto pattern = static_cast<std::uint32_t>(value);
        // Hexadecimal digits give a 32-bit pattern, not a magnitude: $FFFFFFFF is -1 and
        // -$FFFFFFFF is 1. Negating it unsigned wraps instead of overflowing.
        return static_cast<std::int32_t>(negative ? 0u - pattern : pattern);
    }
    if (value > (negative ? 2147483648u : 2147483647u)) {
        return std::nullopt;
    }
    // Negated in 64 bits, because 2147483648, allowed after a minus, has no positive 32-bit form.
    return static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value));
}

[[noreturn]] void mismatch(const char* what, long long got, long long expected) {
    std::fprintf(stderr, "integer reader: %s: got %lld, expected %lld\n", what, got, expected);
    __builtin_trap();
}

void expect(const char* what, long long got, long long expected) {
    if (got != expected) {
        mismatch(what, got, expected);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::uint8_t* text = data + 1;
    const std::size_t length = size - 1;
    // The block is at least 1, since a refill of 0 bytes would look like the end of the data.
    typed = TypedBytes{text, length, 0, 1 + data[0] % pp::runtime::channel_buffer_size};

    static pp::runtime::IoState io;
    static pp::runtime::IntegerText integer_text;
    // The state is static and outlives a run, so a code left by an earlier input has to be cleared
    // first.
    io.io_result = 0;
    TextChannel channel{io, integer_text};
    channel.mode = pp::runtime::ChannelMode::closed;
    channel.device.device_open = &typed_open;
    pp::runtime::open_for_reading(channel);
    expect("open", io.io_result, 0);

    const auto byte_at = [&](std::size_t p) -> long long { return p < length ? text[p] : 26; };
    std::size_t p = 0;
    for (;;) {
        // p follows the reader through the text. Line ends count as blanks here, so empty lines
        // before a number are skipped, but 26 stops the search.
        while (p < length && text[p] <= 32 && text[p] != 26) {
            ++p;
        }
        const std::int32_t value = pp::runtime::read_integer(channel);
        // A 26 inside the text ends the data just as running out of bytes does, whatever follows
        // it; both give the value 0 without an error.
        if (p == length || text[p] == 26) {
            expect("value at the end of the data", value, 0);
            expect("code at the end of the data", io.io_result, 0);
            expect("byte left at the end of the data", pp::runtime::next_byte(channel), 26);
            break;
        }
        const std::size_t start = p;
        // Anything above 32 belongs to the token, so "12;5" is one invalid token, not 12 with a
        // rest.
        while (p < length && text[p] > 32) {
            ++p;
        }
        const auto expected = reference_value(text + start, p - start);
        if (!expected) {
            expect("code of an invalid token", io.io_result, 106);
            expect("value of an invalid token", value, 0);
            break;
        }
        expect("code of a valid token", io.io_result, 0);
        expect("value", value, *expected);
        // p stays where it is: looking at the next byte must not consume it, as end_read_line
        // still has to find it.
        expect("byte behind the token", pp::runtime::next_byte(channel), byte_at(p));

        pp::runtime::end_read_line(channel);
        // Only 13 ends a line, together with a 10 right behind it; a lone 10 is skipped like other
        // text. After the 5 in "5 6", 13, 10, "7", the 6 is dropped and the next value is 7. A 26
        // is left unread.
        while (p < length && text[p] != 26) {
            const std::uint8_t b = text[p++];
            if (b == 13) {
                if (p < length && text[p] == 10) {
                    ++p;
                }
                break;
            }
        }
        expect("code after the line end", io.io_result, 0);
        expect("byte behind the line end", pp::runtime::next_byte(channel), byte_at(p));
    }
    io.io_result = 0;
    return 0;
}
