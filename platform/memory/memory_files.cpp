#include "platform/memory/memory_files.hpp"

#include <algorithm>
#include <cstring>

namespace pp::platform {

FileResult MemoryFiles::create(std::string_view name) {
    if (create_failure_ != 0) {
        return {create_failure_, 0};
    }
    const int handle = next_handle_++;
    files_[handle] = File{std::string(name), create_character_devices_, {}, {}, true};
    return {0, static_cast<std::uint32_t>(handle)};
}

FileResult MemoryFiles::open_for_reading(std::string_view name) {
    const auto input = inputs_.find(std::string(name));
    if (input == inputs_.end()) {
        return {2, 0};
    }
    const int handle = next_handle_++;
    files_[handle] = File{input->first, false, input->second, {}, true};
    read_positions_[handle] = 0;
    return {0, static_cast<std::uint32_t>(handle)};
}

FileResult MemoryFiles::device_info(FileHandle handle) {
    if (handle <= 4) {
        return {0, device_info_character_device};
    }
    const File* f = by_handle(handle);
    if (f == nullptr) {
        return {6, 0};
    }
    return {0, f->character_device ? device_info_character_device : 0u};
}

FileResult MemoryFiles::write(FileHandle handle, const std::uint8_t* bytes, std::size_t count) {
    const std::size_t index = total_writes_++;
    if (write_hook_ != nullptr) {
        write_hook_(index);
    }
    if (index >= fail_from_) {
        return {write_failure_, 0};
    }
    const std::size_t taken = std::min(count, write_limit_);
    if (handle == platform::standard_output) {
        standard_output_.append(reinterpret_cast<const char*>(bytes), taken);
        return {0, static_cast<std::uint32_t>(taken)};
    }
    File* f = by_handle(handle);
    if (f == nullptr) {
        return {6, 0};
    }
    f->contents.append(reinterpret_cast<const char*>(bytes), taken);
    f->writes.push_back(count);
    return {0, static_cast<std::uint32_t>(taken)};
}

FileResult MemoryFiles::read(FileHandle handle, std::uint8_t* bytes, std::size_t count) {
    File* f = by_handle(handle);
    if (f == nullptr) {
        return {6, 0};
    }
    std::size_t& at = read_positions_[handle];
    const std::size_t got = std::min(count, f->contents.size() - at);
    std::memcpy(bytes, f->contents.data() + at, got);
    at += got;
    return {0, static_cast<std::uint32_t>(got)};
}

std::uint16_t MemoryFiles::close(FileHandle handle) {
    File* f = by_handle(handle);
    if (f == nullptr) {
        return 6;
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
    for (const auto& [handle, f] : files_) {
        if (f.name == name) {
            return &f;
        }
    }
    return nullptr;
}

MemoryFiles::File* MemoryFiles::by_handle(FileHandle handle) {
    const auto found = files_.find(handle);
    return found == files_.end() || !found->second.open ? nullptr : &found->second;
}

}  // namespace pp::platform
