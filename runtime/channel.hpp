// Text channels: a statement's bytes gather in the channel's own buffer and reach
// its device at the end of the statement, or earlier when the buffer fills.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pp::runtime {

constexpr std::size_t channel_buffer_size = 128;
constexpr std::size_t channel_name_limit = 79;
// Ctrl-Z: what a read sees at the end of the data.
constexpr std::uint8_t end_of_data = 26;

enum class ChannelMode : std::uint8_t { unassigned, closed, reading, writing };

struct IoState;

struct TextChannel;
using DeviceOperation = std::uint16_t (*)(TextChannel& channel);

struct ChannelDevice {
    DeviceOperation device_open = nullptr;
    DeviceOperation device_transfer = nullptr;
    DeviceOperation device_flush = nullptr;  // absent: bytes go out only when the buffer fills
    DeviceOperation device_close = nullptr;
};

struct TextChannel {
    // Every channel belongs to a run and shares its I/O state.
    explicit TextChannel(IoState& run_io) : io(&run_io) {}

    IoState* io;
    std::array<char, channel_name_limit> name{};
    std::size_t name_length = 0;
    ChannelMode mode = ChannelMode::unassigned;
    int handle = 0;
    std::array<std::uint8_t, channel_buffer_size> buffer{};
    std::size_t position = 0;
    std::size_t buffer_end = 0;
    ChannelDevice device{};
    // What the device works on: the console for the console devices; the file
    // device takes the run's file calls from io.
    void* device_context = nullptr;
    // The file device found a character device behind the handle.
    bool character_device = false;

    std::string_view channel_name() const { return {name.data(), name_length}; }
};

// Channel management.
void assign_channel(TextChannel& channel, std::string_view name);
void set_channel_name(TextChannel& channel, std::string_view name);
void open_for_reading(TextChannel& channel);
void open_for_writing(TextChannel& channel);
void close_channel(TextChannel& channel);

// Write statements: items, then end_write or end_write_line.
void write_text(TextChannel& channel, std::string_view text, std::int16_t width = 0);
void write_char(TextChannel& channel, std::uint8_t byte, std::int16_t width = 0);
void write_integer(TextChannel& channel, std::int32_t value, std::int16_t width = 0);
void end_write(TextChannel& channel);
void end_write_line(TextChannel& channel);

// Read statements: read_integer, then end_read_line.
std::int32_t read_integer(TextChannel& channel);
void end_read_line(TextChannel& channel);

// Shared by the statement operations.
bool pass_gate(TextChannel& channel, ChannelMode wanted);
void transfer_full_buffer(TextChannel& channel);
// A full buffer goes to the device at once, in the middle of the statement.
// In line: every byte of every statement comes through here.
inline void store_byte(TextChannel& channel, std::uint8_t byte) {
    // A full buffer was handed over at once, so there is always room for one more.
    assert(channel.position < channel_buffer_size);
    channel.buffer[channel.position++] = byte;
    if (channel.position == channel_buffer_size) {
        transfer_full_buffer(channel);
    }
}
// The bytes of an item, as store_byte takes them one by one, but copied as far as
// the buffer has room at a time.
void store_bytes(TextChannel& channel, const std::uint8_t* bytes, std::size_t count);
std::uint8_t next_byte(TextChannel& channel);
void statement_end(TextChannel& channel);

}  // namespace pp::runtime
