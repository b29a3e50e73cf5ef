// The device behind both console channels: the line editor for input, the
// screen for output.
#pragma once

#include <cstdint>

#include "runtime/channel.hpp"

namespace pp::console {

// Installs the operations by the channel's mode; always succeeds.
std::uint16_t console_device_open(runtime::TextChannel& channel);

// Draws the channel's buffered bytes at the cursor, then acts on a pending
// Ctrl-Break, also when there was nothing to draw.
std::uint16_t draw_output_buffer(runtime::TextChannel& channel);

}  // namespace pp::console
