// The colours and the places of the program's screens, in the console's terms:
// PC palette numbers and 1-based window positions.
#pragma once

#include <cstdint>

namespace pp::app {

// PC palette numbers as the colour statements take them.
enum Colour : std::uint8_t {
    black = 0,
    blue = 1,
    white = 15,
    // A colour of 16 or more blinks: 143 is white (15) blinking.
    blinking_white = 128 + white,
};

struct ScreenPosition {
    std::uint8_t column;
    std::uint8_t row;
};

constexpr ScreenPosition title_position{30, 10};
constexpr ScreenPosition credit_position{30, 11};
// The prompt stands centred on row 24, clear of the listing's last row.
constexpr ScreenPosition key_prompt_position{25, 24};

}  // namespace pp::app
