// The operating system's file calls, with failures as its numeric error codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pp::platform {

using FileHandle = int;
constexpr FileHandle standard_input = 0;
constexpr FileHandle standard_output = 1;
// Handles 0 to 4 belong to the process and are never closed.
constexpr FileHandle last_process_handle = 4;

// The file calls' error codes: the DOS error numbers, and the critical-error
// faults (150 plus the fault number) that a printer user knows. A run that
// fails on a file ends with the code as its exit code.
enum FileError : std::uint16_t {
    no_file_error = 0,
    file_not_found = 2,
    path_not_found = 3,
    too_many_open_files = 4,
    access_denied = 5,
    invalid_handle = 6,
    device_not_ready = 152,
    device_out_of_paper = 159,
    device_write_fault = 160,
    device_read_fault = 161,
    device_general_failure = 162,
};

// The device-information answer: bit 7 set means a character device.
constexpr std::uint16_t device_info_character_device = 0x80;

struct OpenResult {
    std::uint16_t code = no_file_error;
    FileHandle handle = -1;
};

struct TransferResult {
    std::uint16_t code = no_file_error;
    // Bytes written or read; a failed write still tells how many were taken.
    std::size_t count = 0;
};

struct DeviceInfoResult {
    std::uint16_t code = no_file_error;
    std::uint16_t device_bits = 0;
};

// A call whose name ends in _or_stop may end the run from inside it (a
// termination signal, or the interrupt key while it waits) and not return.
class FileService {
public:
    // Creates a file or cuts it to length 0; a device name opens the device.
    virtual OpenResult create_or_stop(std::string_view name) = 0;
    // Opens an existing file for reading.
    virtual OpenResult open_for_reading_or_stop(std::string_view name) = 0;
    virtual DeviceInfoResult device_info(FileHandle handle) = 0;
    virtual TransferResult write_or_stop(FileHandle handle, const std::uint8_t* bytes, std::size_t count) = 0;
    virtual TransferResult read_or_stop(FileHandle handle, std::uint8_t* bytes, std::size_t count) = 0;
    virtual std::uint16_t close(FileHandle handle) = 0;

protected:
    ~FileService() = default;
};

}  // namespace pp::platform
