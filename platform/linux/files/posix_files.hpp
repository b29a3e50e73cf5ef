// The file calls on POSIX. The printer is not among them: it is a port of its
// own (platform/linux/printer/printer_ports.hpp).
#pragma once

#include "platform/files.hpp"

namespace pp::platform {

class PosixFiles final : public FileService {
public:
    OpenResult create_or_stop(std::string_view name) override;
    OpenResult open_for_reading_or_stop(std::string_view name) override;
    DeviceInfoResult device_info(FileHandle handle) override;
    TransferResult write_or_stop(FileHandle handle, const std::uint8_t* bytes, std::size_t count) override;
    TransferResult read_or_stop(FileHandle handle, std::uint8_t* bytes, std::size_t count) override;
    std::uint16_t close(FileHandle handle) override;

private:
    OpenResult open_path_or_stop(std::string_view name, int flags);
};

}  // namespace pp::platform
