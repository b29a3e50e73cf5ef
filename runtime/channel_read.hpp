// Read statements on a text channel: read_integer, then end_read_line.
#pragma once

#include <cstdint>

#include "runtime/channel.hpp"

namespace pp::runtime {

std::int32_t read_integer(TextChannel& channel);
void end_read_line(TextChannel& channel);

}  // namespace pp::runtime
