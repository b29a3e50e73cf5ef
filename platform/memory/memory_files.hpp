// In-memory files and devices: what each handle received, write by write, and
// failures on demand.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <string>
#include <vector>

#include "platform/files.hpp"

namespace pp::platform {

class MemoryFiles final : public FileService {
public:
    struct File {
        std::string name;
        bool character_device = true;
        std::string contents;
        std::vector<std::size_t> writes;  // the size of every write call
        bool open = false;
    };

    OpenResult create_or_stop(std::string_view name) override;
    OpenResult open_for_reading_or_stop(std::string_view name) override;
    DeviceInfoResult device_info(FileHandle handle) override;
    TransferResult write_or_stop(FileHandle handle, const std::uint8_t* bytes, std::size_t count) override;
    TransferResult read_or_stop(FileHandle handle, std::uint8_t* bytes, std::size_t count) override;
    std::uint16_t close(FileHandle handle) override;

    // Set-up for a test.
    void add_input(std::string name, std::string contents);
    void fail_create(std::uint16_t code) { create_failure_ = code; }
    // The write with this 0-based index on any file, and all after it, fail.
    void fail_writes_from(std::size_t index, std::uint16_t code);
    // Every write takes at most this many bytes (a disk that fills up).
    void limit_write_size(std::size_t limit) { write_limit_ = limit; }
    void create_as_disk_file() { create_character_devices_ = false; }
    // Runs before every write with its 0-based index, for tests that act between
    // two statements.
    void on_write(std::function<void(std::size_t index)> hook) { write_hook_ = std::move(hook); }

    // What a test reads back: by name; nullptr when never created.
    const File* file(std::string_view name) const;
    // Standard output through handle 1.
    const std::string& standard_output() const { return standard_output_; }
    std::size_t total_writes() const { return total_writes_; }
    int closes() const { return closes_; }

private:
    File* by_handle(FileHandle handle);

    std::map<int, File> files_;
    int next_handle_ = last_process_handle + 1;
    std::uint16_t create_failure_ = 0;
    std::size_t fail_from_ = SIZE_MAX;
    std::uint16_t write_failure_ = 0;
    std::size_t write_limit_ = SIZE_MAX;
    bool create_character_devices_ = true;
    std::function<void(std::size_t index)> write_hook_;
    std::size_t total_writes_ = 0;
    int closes_ = 0;
    std::string standard_output_;
    std::map<std::string, std::string> inputs_;
    std::map<int, std::size_t> read_positions_;
};

}  // namespace pp::platform
