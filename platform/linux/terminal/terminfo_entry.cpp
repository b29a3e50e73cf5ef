#include "platform/linux/terminal/terminfo_entry.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "platform/linux/process/owned_fd.hpp"

namespace pp::platform {
namespace {

// Where Debian's ncurses looks after the environment's folders (infocmp -D).
constexpr const char* system_folders[] = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"};
// What an empty folder of $TERMINFO_DIRS stands for.
constexpr const char* default_folder = "/usr/share/terminfo";

// Whether the opened file holds at least what its header says a compiled entry
// has (term(5): the magic number, then the sizes of the names, the flags, the
// numbers, the string offsets and the string table). setupterm answers a file
// that is empty, cut short or not an entry at all as it answers a generic type.
bool is_whole_entry(int fd) {
    unsigned char header[12];
    struct stat status {};
    if (::read(fd, header, sizeof header) != static_cast<ssize_t>(sizeof header) || ::fstat(fd, &status) != 0) {
        return false;
    }
    const auto field = [&](int i) { return static_cast<short>(header[2 * i] | (header[2 * i + 1] << 8)); };
    // 0432: numbers of two bytes; 01036: of four.
    const int magic = field(0) & 0xFFFF;
    if (magic != 0432 && magic != 01036) {
        return false;
    }
    long long size = sizeof header;
    for (int i = 1; i < 6; ++i) {
        if (field(i) < 0) {
            return false;
        }
    }
    size += field(1) + field(2);
    size += size % 2;  // the numbers start at an even offset
    size += static_cast<long long>(field(3)) * (magic == 0432 ? 2 : 4);
    size += static_cast<long long>(field(4)) * 2 + field(5);
    return status.st_size >= size;
}

// The entry of the name in the folder, if it has one.
std::optional<TerminfoEntry> entry_in(std::string_view folder, const char* name) {
    if (folder.empty()) {
        folder = default_folder;
    }
    const auto first = static_cast<unsigned char>(name[0]);
    std::array<char, PATH_MAX> path{};
    // The tree's two layouts: a/ansi, and 61/ansi where names differ only in case.
    for (const char* layout : {"%.*s/%c/%s", "%.*s/%02x/%s"}) {
        const int length = std::snprintf(path.data(), path.size(), layout, static_cast<int>(folder.size()),
                                         folder.data(), first, name);
        if (length <= 0 || static_cast<std::size_t>(length) >= path.size() || ::access(path.data(), F_OK) != 0) {
            continue;
        }
        // Opened only to see that it can be read.
        const OwnedFd entry{::open(path.data(), O_RDONLY | O_CLOEXEC | O_NOCTTY)};
        if (!entry.is_open()) {
            return TerminfoEntry{TerminfoEntry::State::unreadable, std::strerror(errno)};
        }
        if (!is_whole_entry(entry.get())) {
            return TerminfoEntry{TerminfoEntry::State::unreadable, "not a whole compiled entry"};
        }
        return TerminfoEntry{TerminfoEntry::State::present};
    }
    return std::nullopt;
}

}  // namespace

TerminfoEntry find_terminfo_entry(const char* name) {
    // No entry's file can have such a name.
    if (name == nullptr || *name == '\0' || std::strchr(name, '/') != nullptr || std::strlen(name) > NAME_MAX) {
        return {};
    }
    if (const char* own = std::getenv("TERMINFO"); own != nullptr && *own != '\0') {
        if (const auto entry = entry_in(own, name)) {
            return *entry;
        }
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        std::array<char, PATH_MAX> folder{};
        const int length = std::snprintf(folder.data(), folder.size(), "%s/.terminfo", home);
        if (length > 0 && static_cast<std::size_t>(length) < folder.size()) {
            if (const auto entry = entry_in(folder.data(), name)) {
                return *entry;
            }
        }
    }
    if (const char* list = std::getenv("TERMINFO_DIRS"); list != nullptr) {
        for (std::string_view rest = list;;) {
            const std::size_t colon = rest.find(':');
            if (const auto entry = entry_in(rest.substr(0, colon), name)) {
                return *entry;
            }
            if (colon == std::string_view::npos) {
                break;
            }
            rest.remove_prefix(colon + 1);
        }
    }
    for (const char* folder : system_folders) {
        if (const auto entry = entry_in(folder, name)) {
            return *entry;
        }
    }
    return {};
}

}  // namespace pp::platform
