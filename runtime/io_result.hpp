// The one pending I/O error of the whole run. Once it is set, every gated channel
// operation does nothing until the next check stops the run.
#pragma once

#include <cstdint>

namespace pp::runtime {

extern std::uint16_t io_result;

// A device operation's result: a non-zero code replaces whatever was pending.
inline void record_io_result(std::uint16_t code) {
    if (code != 0) {
        io_result = code;
    }
}

}  // namespace pp::runtime
