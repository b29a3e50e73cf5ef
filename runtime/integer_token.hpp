// The syntax of a typed integer, parsed a byte at a time so that a token of any
// length is read whole without a buffer.
#pragma once

#include <cstdint>
#include <optional>

namespace pp::runtime {

// Optional sign (+ or -), then either decimal digits or $ and hexadecimal digits.
// Decimal values run from -2147483648 to 2147483647; hexadecimal digits form a
// 32-bit two's-complement pattern (leading zeros free) that a minus sign negates.
class IntegerToken {
public:
    void add(std::uint8_t byte);
    // The value, or nothing when the token is not a valid integer.
    std::optional<std::int32_t> value() const;

private:
    enum class Stage : std::uint8_t { start, after_sign, after_dollar, decimal, hexadecimal, invalid };

    void add_digit(std::uint32_t digit, std::uint32_t base);

    Stage stage_ = Stage::start;
    bool negative_ = false;
    bool too_large_ = false;
    std::uint64_t magnitude_ = 0;
};

}  // namespace pp::runtime
