// What every channel of a run shares: the one pending I/O error and the file
// calls behind the channels on a handle. Once the error is set, every gated
// channel operation does nothing until the next check stops the run.
#pragma once

#include <array>
#include <cstdint>

#include "platform/files.hpp"

namespace pp::runtime {

// The decimal text of the integer written last: the listing writes each value
// to the screen and then to the printer, and the second statement finds its
// digits made. The bytes past length are room for a copy of fixed size.
struct IntegerText {
    std::int32_t value = 0;
    std::size_t length = 1;
    std::array<char, 16> bytes{'0'};
};

struct IoState {
    std::uint16_t io_result = 0;
    platform::FileService* files = nullptr;
    IntegerText integer_text;

    // A device operation's result: a non-zero code replaces whatever was pending.
    void record(std::uint16_t code) {
        if (code != 0) {
            io_result = code;
        }
    }
};

}  // namespace pp::runtime
