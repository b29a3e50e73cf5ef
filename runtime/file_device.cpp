/*
 * Moves bytes between a channel's buffer and an operating-system handle. Opening chooses the
 * handle by mode and name and installs the operations that the channel uses from then on: reading
 * refills the buffer, writing empties it. Each operation returns 0 or an error code.
 */
#include "runtime/file_device.hpp"

#include "runtime/exit_codes.hpp"
#include "runtime/io_result.hpp"

namespace pp::runtime {
namespace {

platform::FileService& files(const TextChannel& channel) { return *channel.io->files; }

std::uint16_t file_device_read(TextChannel& channel) {
    const auto result = files(channel).read_or_stop(channel.handle, channel.buffer.data(), channel.buffer.size());
    channel.position = 0;
    // After a failed read the position and the end are both 0, so old bytes are not taken for new
    // input.
    channel.buffer_end = result.code == 0 ? result.count : 0;
    return result.code;
}

std::uint16_t file_device_write(TextChannel& channel) {
    // The bytes leave the buffer before the write, so a failed write does not
    // offer them again.
    const std::size_t count = channel.position;
    channel.position = 0;
    const auto result = files(channel).write_or_stop(channel.handle, channel.buffer.data(), count);
    if (result.code != 0 || channel.character_device) {
        return result.code;
    }
    // A short write without an error code still counts as a failure on a disk file: 100 bytes
    // taken out of 128 give 101. A character device has already returned above, whatever its
    // count.
    return result.count < count ? disk_write_short : 0;
}

std::uint16_t file_device_close(TextChannel& channel) {
    // Handles up to this limit belong to the process, so they stay open and the close reports
    // success.
    if (channel.handle <= platform::last_process_handle) {
        return 0;
    }
    return files(channel).close(channel.handle);
}

}  // namespace

std::uint16_t file_device_open(TextChannel& channel) {
    const bool standard = channel.name_length == 0;
    // Cleared first because a channel can be opened again with another file; the reading path
    // returns without asking about the device and leaves it false.
    channel.character_device = false;
    if (channel.mode == ChannelMode::reading) {
        if (standard) {
            channel.handle = platform::standard_input;
        } else {
            const auto opened = files(channel).open_for_reading_or_stop(channel.channel_name());
            if (opened.code != 0) {
                return opened.code;
            }
            channel.handle = opened.handle;
        }
        channel.device = ChannelDevice{&file_device_open, &file_device_read, nullptr, &file_device_close};
        return 0;
    }
    if (standard) {
        channel.handle = platform::standard_output;
    } else {
        const auto created = files(channel).create_or_stop(channel.channel_name());
        if (created.code != 0) {
            return created.code;
        }
        channel.handle = created.handle;
    }
    const auto info = files(channel).device_info(channel.handle);
    if (info.code != 0) {
        return info.code;
    }
    channel.character_device = (info.device_bits & platform::device_info_character_device) != 0;
    channel.device = ChannelDevice{&file_device_open, &file_device_write,
                                   channel.character_device ? &file_device_write : nullptr,
                                   &file_device_close};
    return 0;
}

}  // namespace pp::runtime
