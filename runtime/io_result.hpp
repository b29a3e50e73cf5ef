// What every channel of a run shares: the one pending I/O error and the file
// calls behind the channels on a handle. Once the error is set, every gated
// channel operation does nothing until the next check stops the run.
#pragma once

#include <cstdint>

#include "platform/files.hpp"

namespace pp::runtime {

struct IoState {
    std::uint16_t io_result = 0;
    platform::FileService* files = nullptr;

    // A device operation's result: a non-zero code replaces whatever was pending.
    void record(std::uint16_t code) {
        if (code != 0) {
            io_result = code;
        }
    }
};

}  // namespace pp::runtime
