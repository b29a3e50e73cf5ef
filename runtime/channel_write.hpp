// Write statements on a text channel: items with their widths, then end_write
// or end_write_line.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/channel.hpp"

namespace pp::runtime {

void write_text(TextChannel& channel, std::string_view text, std::int16_t width = 0);
void write_char(TextChannel& channel, std::uint8_t byte, std::int16_t width = 0);
void write_integer(TextChannel& channel, std::int32_t value, std::int16_t width = 0);
void end_write(TextChannel& channel);
void end_write_line(TextChannel& channel);

}  // namespace pp::runtime
