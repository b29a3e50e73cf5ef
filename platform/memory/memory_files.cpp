/*
 * Keeps files in a map from handle to record, under handles that count up and are not reused.
 * Opening an input copies its contents into a new record; reads move a position kept per handle,
 * and writes append to the record. A closed record stays in the map, so a test can still look at
 * it by name.
 */
#include "platform/memory/memory_files.hpp"

#include <algorithm>
#include <cstring>

namespace pp::platform {

OpenResult MemoryFiles::create_or_stop(std::string_view name) {
    if (create_failure_ != 0) {
        return {create_failure_, -1};
    }
    const int handle = next_handle_++;
    files_[handle] = File{std::string(name), create_character_devices_, {}, {}, true};
    return {no_file_error, handle};
}

OpenResult MemoryFiles::open_for_reading_or_stop(std::string_view name) {
    const auto input = inputs_.find(std::string(name));
    if (input == inputs_.end()) {
        return {file_not_found, -1};
    }
    const int handle = next_handle_++;
    files_[handle] = File{input->first, false, input->second, {}, true};
    read_positions_[handle] = 0;
    return {no_file_error, handle};
}

DeviceInfoResult MemoryFiles::device_info(FileHandle handle) {
    if (handle <= last_process_handle) {
        return {no_file_error, device_info_character_device};
    }
    const File* f = by_handle(handle);
    if (f == nullptr) {
        return {invalid_handle, 0};
    }
    return {no_file_error, f->character_device ? device_info_character_device : std::uint16_t{0}};
}

TransferResult MemoryFiles::write_or_stop(FileHandle handle, const std::uint8_t* bytes, std::size_t count) {
    // Counted before any check, so failed writes and those to standard output use up an index too:
    // after fail_writes_from(2, code) the first two writes pass the check below and the third
    // fails.
    const std::size_t index = total_writes_++;
    if (write_hook_) {
        write_hook_(index);
    }
    if (index >= fail_from_) {
        return {write_failure_, 0};
    }
    const std::size_t taken = std::min(count, write_limit_);
    if (handle == platform::standard_output) {
        standard_output_.append(reinterpret_cast<const char*>(bytes), taken);
        return {no_file_error, taken};
    }
    File* f = by_handle(handle);
    if (f == nullptr) {
        return {invalid_handle, 0};
    }
    f->contents.append(reinterpret_cast<const char*>(bytes), taken);
    // The size asked for, not the size taken: with a limit of 4, a write of 10 appends 4 bytes and
    // records 10.
    f->writes.push_back(count);
    return {no_file_error, taken};
}

TransferResult MemoryFiles::read_or_stop(FileHandle handle, std::uint8_t* bytes, std::size_t count) {
    File* f = by_handle(handle);
    if (f == nullptr) {
        return {invalid_handle, 0};
    }
    std::size_t& at = read_positions_[handle];
    // At the end of the contents this is 0, so a read there succeeds with no bytes.
    const std::size_t got = std::min(count, f->contents.size() - at);
    std::memcpy(bytes, f->contents.data() + at, got);
    at += got;
    return {no_file_error, got};
}

std::uint16_t MemoryFiles::close(FileHandle handle) {
    File* f = by_handle(handle);
    if (f == nullptr) {
        return invalid_handle;
    }
    f->open = false;
    ++closes_;
    return 0;
}

void MemoryFiles::add_input(std::string name, std::string contents) { inputs_[std::move(name)] = std::move(contents); }

void MemoryFiles::fail_writes_from(std::size_t index, std::uint16_t code) {
    fail_from_ = index;
    write_failure_ = code;
}

const MemoryFiles::File* MemoryFiles::file(std::string_view name) const {
    // The map runs in handle order, so of several records with one name the first opened is found.
    for (const auto& [handle, f] : files_) {
        if (f.name == name) {
            return &f;
        }
    }
    return nullptr;
}

MemoryFiles::File* MemoryFiles::by_handle(FileHandle handle) {
    const auto found = files_.find(handle);
    // A closed handle counts as unknown, so a second close gives invalid_handle and is not
    // counted.
    return found == files_.end() || !found->second.open ? nullptr : &found->second;
}

}  // namespace pp::platform
