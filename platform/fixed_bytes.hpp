// Bytes held in place, of a capacity fixed when the code is compiled.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pp::platform {

// An escape sequence held in place. Terminfo strings of the capabilities used are
// a few bytes long; one that does not fit is treated as missing.
template <std::size_t Capacity>
struct FixedBytes {
    std::array<char, Capacity> bytes{};
    std::uint8_t length = 0;

    bool assign(std::string_view text) {
        if (text.size() > Capacity) {
            return false;
        }
        for (std::size_t i = 0; i < text.size(); ++i) {
            bytes[i] = text[i];
        }
        length = static_cast<std::uint8_t>(text.size());
        return true;
    }
    bool append(std::string_view text) {
        if (length + text.size() > Capacity) {
            return false;
        }
        for (std::size_t i = 0; i < text.size(); ++i) {
            bytes[length + i] = text[i];
        }
        length = static_cast<std::uint8_t>(length + text.size());
        return true;
    }
    std::string_view view() const { return {bytes.data(), length}; }
    bool empty() const { return length == 0; }
};

}  // namespace pp::platform
