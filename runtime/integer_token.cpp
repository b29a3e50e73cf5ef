/*
 * Parses an integer with a small state machine that is fed one byte at a time. Each byte moves the
 * stage on and may add a digit to the magnitude, and value() judges the token at the end. A token
 * that has become invalid or too large stays so, whatever follows.
 */
#include "runtime/integer_token.hpp"

namespace pp::runtime {
namespace {

constexpr std::uint64_t decimal_limit_positive = 2147483647;
// One more than the positive limit, because 32-bit two's complement reaches one further below
// zero.
constexpr std::uint64_t decimal_limit_negative = 2147483648;
constexpr std::uint64_t hexadecimal_limit = 0xFFFFFFFF;

std::optional<std::uint32_t> digit_value(std::uint8_t byte, bool hexadecimal) {
    if (byte >= '0' && byte <= '9') {
        return byte - '0';
    }
    if (hexadecimal && byte >= 'A' && byte <= 'F') {
        return byte - 'A' + 10;
    }
    if (hexadecimal && byte >= 'a' && byte <= 'f') {
        return byte - 'a' + 10;
    }
    return std::nullopt;
}

}  // namespace

void IntegerToken::add_digit(std::uint32_t digit, std::uint32_t base) {
    // Once past every limit the value only grows; stop before it could wrap.
    if (too_large_) {
        return;
    }
    // The magnitude is still within its limit here, so at most 0xFFFFFFFF * 16 + 15 is formed,
    // which fits 64 bits.
    magnitude_ = magnitude_ * base + digit;
    const std::uint64_t limit = base == 16 ? hexadecimal_limit
                                : negative_ ? decimal_limit_negative
                                            : decimal_limit_positive;
    too_large_ = magnitude_ > limit;
}

void IntegerToken::add(std::uint8_t byte) {
    switch (stage_) {
    case Stage::start:
        if (byte == '+' || byte == '-') {
            negative_ = byte == '-';
            stage_ = Stage::after_sign;
            return;
        }
        // The sign is optional, so a first byte that is none is tried as $ and then as a digit: 7
        // goes straight to the decimal stage.
        [[fallthrough]];
    case Stage::after_sign:
        if (byte == '$') {
            stage_ = Stage::after_dollar;
            return;
        }
        [[fallthrough]];
    case Stage::decimal:
        if (const auto digit = digit_value(byte, false)) {
            stage_ = Stage::decimal;
            add_digit(*digit, 10);
        } else {
            stage_ = Stage::invalid;
        }
        return;
    case Stage::after_dollar:
    case Stage::hexadecimal:
        if (const auto digit = digit_value(byte, true)) {
            stage_ = Stage::hexadecimal;
            add_digit(*digit, 16);
        } else {
            stage_ = Stage::invalid;
        }
        return;
    case Stage::invalid:
        return;
    }
}

std::optional<std::int32_t> IntegerToken::value() const {
    // Only a stage reached by a digit counts, so an empty token, a lone sign and a lone $ have no
    // value.
    if ((stage_ != Stage::decimal && stage_ != Stage::hexadecimal) || too_large_) {
        return std::nullopt;
    }
    // Negation in 32-bit two's complement, as the hexadecimal form asks:
    // -$FFFFFFFF is 1 and -$80000000 stays -2147483648.
    const auto pattern = static_cast<std::uint32_t>(magnitude_);
    // Unsigned subtraction wraps by definition: for -5 it gives 0xFFFFFFFB, which reads as -5.
    return static_cast<std::int32_t>(negative_ ? 0u - pattern : pattern);
}

}  // namespace pp::runtime
