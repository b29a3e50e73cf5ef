// The file calls on POSIX, with the DOS device "LPT1" mapped to a path.
#pragma once

#include <bitset>

#include "platform/console_hardware.hpp"
#include "platform/files.hpp"

namespace pp::platform {

// "LPT1" is the path in the environment variable LPT1 when it is set and not
// empty, else the file LPT1 in the current directory.
const char* printer_path();

class PosixFiles final : public FileService {
public:
    // terminal: brought up to date before a printer write that would wait, so the
    // screen never stays behind for as long as the printer does; may be null.
    explicit PosixFiles(ConsoleHardware* terminal = nullptr) : terminal_(terminal) {}

    OpenResult create(std::string_view name) override;
    OpenResult open_for_reading(std::string_view name) override;
    DeviceInfoResult device_info(FileHandle handle) override;
    TransferResult write(FileHandle handle, const std::uint8_t* bytes, std::size_t count) override;
    TransferResult read(FileHandle handle, std::uint8_t* bytes, std::size_t count) override;
    std::uint16_t close(FileHandle handle) override;

private:
    OpenResult open_path(std::string_view name, int flags);
    bool would_wait(FileHandle handle) const;
    bool is_printer_handle(FileHandle handle) const;

    ConsoleHardware* terminal_;
    std::bitset<1024> printer_handles_;
    std::bitset<1024> may_wait_;
};

}  // namespace pp::platform
