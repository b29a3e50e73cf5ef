// The operating system's file calls, with failures as its numeric error codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pp::platform {

using FileHandle = int;
constexpr FileHandle standard_input = 0;
constexpr FileHandle standard_output = 1;

// The device-information answer: bit 7 set means a character device.
constexpr std::uint16_t device_info_character_device = 0x80;

struct FileResult {
    std::uint16_t code = 0;   // 0 on success, else the error code
    std::uint32_t value = 0;  // the handle, the count or the device information
};

class FileService {
public:
    // Creates a file or cuts it to length 0; a device name opens the device.
    virtual FileResult create(std::string_view name) = 0;
    // Opens an existing file for reading.
    virtual FileResult open_for_reading(std::string_view name) = 0;
    virtual FileResult device_info(FileHandle handle) = 0;
    virtual FileResult write(FileHandle handle, const std::uint8_t* bytes, std::size_t count) = 0;
    virtual FileResult read(FileHandle handle, std::uint8_t* bytes, std::size_t count) = 0;
    virtual std::uint16_t close(FileHandle handle) = 0;

protected:
    ~FileService() = default;
};

}  // namespace pp::platform
