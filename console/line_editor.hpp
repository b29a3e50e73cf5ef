// The line editor behind the console input: one typed line into the channel's
// buffer, with the previous line as the template for copying.
#pragma once

#include <cstdint>

#include "runtime/channel.hpp"

namespace pp::console {

// Room for the line end behind the longest line.
constexpr std::size_t line_limit = runtime::channel_buffer_size - 2;

// The console input's device_transfer; the channel's device_context is the console.
std::uint16_t edit_line(runtime::TextChannel& channel);

}  // namespace pp::console
