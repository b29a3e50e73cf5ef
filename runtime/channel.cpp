/*
 * Takes a channel through its modes and moves bytes between its buffer and its device, which is
 * reached only through the channel's operation pointers. While reading, the bytes from position to
 * buffer_end are still unread; while writing, position counts the bytes that wait for the device.
 * The codes that the operations return go to the IoState that the channels of a run share, and a
 * pending error there closes the gate to later statements.
 */
#include "runtime/channel.hpp"

#include <algorithm>
#include <cassert>

#include "runtime/exit_codes.hpp"
#include "runtime/file_device.hpp"
#include "runtime/io_result.hpp"

namespace pp::runtime {

namespace {

// An operation that the device lacks counts as a success.
std::uint16_t run(DeviceOperation operation, TextChannel& channel) {
    return operation != nullptr ? operation(channel) : 0;
}

void open_channel(TextChannel& channel, ChannelMode mode) {
    if (channel.mode == ChannelMode::reading || channel.mode == ChannelMode::writing) {
        // Closing leaves the mode closed even when it records an error, so the opening goes on
        // from there.
        close_channel(channel);
    } else if (channel.mode != ChannelMode::closed) {
        channel.io->record(channel_not_assigned);
        return;
    }
    // Set before device_open runs, so that the operation finds the direction and an empty buffer
    // in the channel; a failure takes the mode back.
    channel.mode = mode;
    channel.position = 0;
    channel.buffer_end = 0;
    const std::uint16_t code = run(channel.device.device_open, channel);
    if (code != 0) {
        channel.io->record(code);
        channel.mode = ChannelMode::closed;
    }
}

}  // namespace

void set_channel_name(TextChannel& channel, std::string_view name) {
    // A longer name is cut to the limit without an error.
    channel.name_length = std::min(name.size(), channel_name_limit);
    std::copy_n(name.begin(), channel.name_length, channel.name.begin());
}

// Calls no device operation, so a channel that is still open has to be closed first for its
// waiting bytes to reach the device.
void assign_channel(TextChannel& channel, std::string_view name) {
    set_channel_name(channel, name);
    channel.mode = ChannelMode::closed;
    channel.handle = 0;
    channel.position = 0;
    channel.buffer_end = 0;
    channel.character_device = false;
    // The three operations not named here become null.
    channel.device = ChannelDevice{.device_open = &file_device_open};
    channel.device_context.clear();
}

void open_for_reading(TextChannel& channel) { open_channel(channel, ChannelMode::reading); }
void open_for_writing(TextChannel& channel) { open_channel(channel, ChannelMode::writing); }

void close_channel(TextChannel& channel) {
    if (channel.mode == ChannelMode::reading) {
        channel.io->record(run(channel.device.device_close, channel));
    } else if (channel.mode == ChannelMode::writing) {
        // The waiting bytes go out while the device is still open; the close follows even if this
        // transfer fails.
        channel.io->record(run(channel.device.device_transfer, channel));
        channel.io->record(run(channel.device.device_close, channel));
    } else {
        channel.io->record(channel_not_open);
        return;
    }
    channel.mode = ChannelMode::closed;
}

// Nothing happens while an error is pending, and a channel in the wrong mode
// records why.
bool gate_slow_path(TextChannel& channel, ChannelMode wanted) {
    if (channel.io->io_result != 0) {
        return false;
    }
    if (channel.mode != wanted) {
        channel.io->record(wanted == ChannelMode::writing ? channel_not_open_for_output
                                                        : channel_not_open_for_input);
        return false;
    }
    return true;
}

// Nothing here empties the buffer: the device's operation has to move position back, since
// store_byte counts on room for the next byte.
void transfer_full_buffer(TextChannel& channel) {
    channel.io->record(run(channel.device.device_transfer, channel));
}

void store_bytes(TextChannel& channel, const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        // With position 120 and 20 bytes to store, 8 fill the buffer and go out; the other 12
        // follow from wherever the device left position.
        const std::size_t part = std::min(count, channel_buffer_size - channel.position);
        if (part == 0) {
            return;  // a device that leaves its buffer full takes nothing more
        }
        std::copy_n(bytes, part, channel.buffer.begin() + static_cast<std::ptrdiff_t>(channel.position));
        channel.position += part;
        bytes += part;
        count -= part;
        if (channel.position == channel_buffer_size) {
            transfer_full_buffer(channel);
        }
    }
}

// Looks without consuming; a used-up buffer is refilled first, and a device that
// delivers nothing is the end of the data.
std::uint8_t next_byte(TextChannel& channel) {
    assert(channel.position <= channel.buffer_end && channel.buffer_end <= channel_buffer_size);
    if (channel.position == channel.buffer_end) {
        channel.io->record(run(channel.device.device_transfer, channel));
        // A failed transfer that brings no bytes ends here too, with its code already recorded.
        // Position stays put, so the next call asks the device again.
        if (channel.position == channel.buffer_end) {
            return end_of_data;
        }
    }
    return channel.buffer[channel.position];
}


}  // namespace pp::runtime
