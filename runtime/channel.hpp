// Text channels: a statement's bytes gather in the channel's own buffer and reach
// its device at the end of the statement, or earlier when the buffer fills.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "runtime/io_result.hpp"

namespace pp::runtime {

constexpr std::size_t channel_buffer_size = 128;
constexpr std::size_t channel_name_limit = 79;
// Ctrl-Z: what a read sees at the end of the data.
constexpr std::uint8_t end_of_data = 26;

enum class ChannelMode : std::uint8_t { unassigned, closed, reading, writing };

struct TextChannel;
using DeviceOperation = std::uint16_t (*)(TextChannel& channel);

struct ChannelDevice {
    DeviceOperation device_open = nullptr;
    DeviceOperation device_transfer = nullptr;
    DeviceOperation device_flush = nullptr;  // absent: bytes go out only when the buffer fills
    DeviceOperation device_close = nullptr;
};

// What a channel's device works on (the console, the printer port), kept with
// its type: the one place where it is read back checks that the type is the
// one it was bound with, so a channel bound to one device and driven as another
// stops at once instead of reading the wrong object.
class DeviceContext {
public:
    template <class Object>
    void bind(Object& object) {
        object_ = &object;
        type_ = &type_tag<Object>;
    }
    void clear() {
        object_ = nullptr;
        type_ = nullptr;
    }

    template <class Object>
    Object& get() const {
        if (type_ != &type_tag<Object>) {
            std::abort();
        }
        return *static_cast<Object*>(object_);
    }

private:
    // One address per type, the same in every file of the program.
    template <class Object>
    static constexpr char type_tag = 0;

    void* object_ = nullptr;
    const char* type_ = nullptr;
};

struct IntegerText;

struct TextChannel {
    // Every channel belongs to a run and shares its I/O state and the text of
    // the integer written last.
    TextChannel(IoState& run_io, IntegerText& run_integer_text) : io(&run_io), integer_text(&run_integer_text) {}

    IoState* io;
    IntegerText* integer_text;
    std::array<char, channel_name_limit> name{};
    std::size_t name_length = 0;
    ChannelMode mode = ChannelMode::unassigned;
    int handle = 0;
    std::array<std::uint8_t, channel_buffer_size> buffer{};
    std::size_t position = 0;
    std::size_t buffer_end = 0;
    ChannelDevice device{};
    // What the device works on: the console for the console devices, the port
    // for the printer; the file device takes the run's file calls from io.
    DeviceContext device_context;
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

// Shared by the statement operations.
// The gate of every statement operation. In line where it passes, as it does at
// every statement of a run without errors; gate_slow_path says why not.
bool gate_slow_path(TextChannel& channel, ChannelMode wanted);
// The gate's usual answer: no error pending, and the channel in the mode wanted.
inline bool gate_open(const TextChannel& channel, ChannelMode wanted) {
    return channel.io->io_result == 0 && channel.mode == wanted;
}
inline bool pass_gate(TextChannel& channel, ChannelMode wanted) {
    return gate_open(channel, wanted) || gate_slow_path(channel, wanted);
}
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
// Runs also when the statement left the buffer empty, so a device that shows text
// at once sees every statement end. In line: every listed line ends two statements.
inline void statement_end(TextChannel& channel) {
    if (channel.device.device_flush != nullptr && channel.io->io_result == 0) {
        channel.io->record(channel.device.device_flush(channel));
    }
}

}  // namespace pp::runtime
