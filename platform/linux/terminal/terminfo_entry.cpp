#include "platform/linux/terminal/terminfo_entry.hpp"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/linux/process/owned_fd.hpp"

namespace pp::platform {
namespace {

// Where Debian's ncurses looks after the environment's folders (infocmp -D).
constexpr const char* system_folders[] = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"};
// What an empty folder of $TERMINFO_DIRS stands for.
constexpr const char* default_folder = "/usr/share/terminfo";

// The file's bytes, up to the buffer's size; the reason when it does not read.
// A regular file gives all it has, up to what is asked, to one read.
const char* read_whole(int fd, TerminfoFile& file) {
    ssize_t got = 0;
    do {
        got = ::read(fd, file.bytes.data(), file.bytes.size());
    } while (got < 0 && errno == EINTR);
    file.size = got < 0 ? 0 : static_cast<std::size_t>(got);
    return got < 0 ? std::strerror(errno) : nullptr;
}

// Looks in one folder; false when it has no file of the name. Otherwise the
// entry read from it, or the reason it could not be.
bool look_in(std::string_view folder, const char* name, TerminfoFile& file, TerminfoEntry& found) {
    if (folder.empty()) {
        folder = default_folder;
    }
    const auto first = static_cast<unsigned char>(name[0]);
    char path[PATH_MAX];
    // The tree's two layouts: a/ansi, and 61/ansi where names differ only in case.
    for (const char* layout : {"%.*s/%c/%s", "%.*s/%02x/%s"}) {
        const int length =
            std::snprintf(path, sizeof path, layout, static_cast<int>(folder.size()), folder.data(), first, name);
        if (length <= 0 || static_cast<std::size_t>(length) >= sizeof path) {
            continue;
        }
        const OwnedFd entry{::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY)};
        if (!entry.is_open()) {
            const int error = errno;
            // Not there, or in a folder that cannot be searched: ncurses looks on.
            if (error == ENOENT || error == ENOTDIR || ::access(path, F_OK) != 0) {
                continue;
            }
            found = {TerminfoEntry::State::unreadable, std::strerror(error)};
            return true;
        }
        found = {};
        if (const char* reason = read_whole(entry.get(), file); reason != nullptr) {
            found = {TerminfoEntry::State::unreadable, reason};
            return true;
        }
        const char* fault = found.entry.read({file.bytes.data(), file.size});
        found.state = fault == nullptr ? TerminfoEntry::State::present : TerminfoEntry::State::unreadable;
        found.reason = fault == nullptr ? "" : fault;
        return true;
    }
    return false;
}

// The folders in ncurses' order, each asked until one holds a whole entry.
class Search {
public:
    Search(const char* name, TerminfoFile& file) : name_(name), file_(file) {}

    // True when the search is over: the folder gave a whole entry.
    bool in(std::string_view folder) {
        TerminfoEntry here;
        if (!look_in(folder, name_, file_, here)) {
            return false;
        }
        if (here.state == TerminfoEntry::State::present) {
            result_ = here;
            return true;
        }
        if (result_.state == TerminfoEntry::State::absent) {
            result_ = here;
        }
        return false;
    }
    const TerminfoEntry& result() const { return result_; }

private:
    const char* name_;
    TerminfoFile& file_;
    TerminfoEntry result_;
};

TerminfoEntry search(const char* name, TerminfoFile& file) {
    Search search(name, file);
    if (const char* own = std::getenv("TERMINFO"); own != nullptr && *own != '\0' && search.in(own)) {
        return search.result();
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        char folder[PATH_MAX];
        const int length = std::snprintf(folder, sizeof folder, "%s/.terminfo", home);
        if (length > 0 && static_cast<std::size_t>(length) < sizeof folder && search.in(folder)) {
            return search.result();
        }
    }
    if (const char* list = std::getenv("TERMINFO_DIRS"); list != nullptr) {
        for (std::string_view rest = list;;) {
            const std::size_t colon = rest.find(':');
            if (search.in(rest.substr(0, colon))) {
                return search.result();
            }
            if (colon == std::string_view::npos) {
                break;
            }
            rest.remove_prefix(colon + 1);
        }
    }
    for (const char* folder : system_folders) {
        if (search.in(folder)) {
            return search.result();
        }
    }
    return search.result();
}

}  // namespace

TerminfoEntry read_terminfo_entry(const char* name, TerminfoFile& file) {
    // No entry's file can have such a name.
    if (name == nullptr || *name == '\0' || std::strchr(name, '/') != nullptr || std::strlen(name) > NAME_MAX) {
        return {};
    }
    return search(name, file);
}

}  // namespace pp::platform
