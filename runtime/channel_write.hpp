// Write statements on a text channel: items with their widths, then end_write
// or end_write_line.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "runtime/channel.hpp"

namespace pp::runtime {

// The decimal text of the integer written last, which every channel of a run
// shares: the listing writes each value to the screen and then to the printer,
// and the second statement finds its digits made. The bytes past length are
// room for a copy of fixed size.
struct IntegerText {
    std::int32_t value = 0;
    std::size_t length = 1;
    std::array<char, 16> bytes{'0'};
};

// CR LF, the end of a line on every device.
inline constexpr std::array<char, 2> line_end = {13, 10};

void write_text(TextChannel& channel, std::string_view text, std::int16_t width = 0);
void write_char(TextChannel& channel, std::uint8_t byte, std::int16_t width = 0);
void end_write(TextChannel& channel);

// The decimal text of value into text, with a leading '-' when negative.
void format_integer(IntegerText& text, std::int32_t value);
// write_integer and end_write_line for every case: padding, the gate's refusals,
// a buffer that fills. Out of line, so that the listing's loop keeps only the
// usual case.
[[gnu::noinline]] void write_integer_item(TextChannel& channel, std::int32_t value, std::int16_t width);
[[gnu::noinline]] void end_write_line_item(TextChannel& channel);

// The two below are in line for the case of every listed line: no width, no
// pending error, and room in the buffer for a copy of fixed size, so that the
// item is one copy and the statement end one call of the device.
inline void write_integer(TextChannel& channel, std::int32_t value, std::int16_t width = 0) {
    IntegerText& text = *channel.integer_text;
    if (width <= 0 && gate_open(channel, ChannelMode::writing) &&
        channel_buffer_size - channel.position > text.bytes.size()) {
        if (text.value != value) {
            format_integer(text, value);
        }
        std::memcpy(channel.buffer.data() + channel.position, text.bytes.data(), text.bytes.size());
        channel.position += text.length;
        return;
    }
    write_integer_item(channel, value, width);
}

inline void end_write_line(TextChannel& channel) {
    // Room for more than the line end, so that the buffer does not fill here.
    if (gate_open(channel, ChannelMode::writing) && channel_buffer_size - channel.position > line_end.size()) {
        std::memcpy(channel.buffer.data() + channel.position, line_end.data(), line_end.size());
        channel.position += line_end.size();
        statement_end(channel);
        return;
    }
    end_write_line_item(channel);
}

}  // namespace pp::runtime
