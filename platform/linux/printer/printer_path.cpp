#include "platform/linux/printer/printer_path.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/linux/printer/printer_wait.hpp"
#include "platform/linux/process/signal_owner.hpp"

namespace pp::platform {
namespace {

// A folder held for what it is, not for its name: no read access is needed, and
// nothing can be done on it but lookups below it.
constexpr int folder_flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
// The DOS create, less O_CREAT, which only the place decides.
constexpr int printer_flags = O_WRONLY | O_TRUNC | O_CLOEXEC;
// As many links as the kernel's own walk follows (MAXSYMLINKS).
constexpr int max_link_hops = 40;
// A last name that changes between the look and the open (a link put in its
// place, a file taken away) is looked at again, this many times.
constexpr int max_looks = 8;
// How often an open of a FIFO looks again for a reader: short enough that the
// first statement follows the reader at once, long enough to cost nothing.
constexpr int reader_retry_ms = 20;

// A descriptor just opened, or the errno of the open that failed.
struct Opened {
    OwnedFd fd;
    int error = 0;
};

Opened opened_or_errno(int fd) { return fd >= 0 ? Opened{OwnedFd{fd}, 0} : Opened{OwnedFd{}, errno}; }

bool same_node(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool is_dot_name(const char* name) { return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0; }

// The text of the path still to walk, from the folder reached so far, with the
// target of every link that the walk follows by itself spliced in: fixed
// storage as long as the longest path that the system takes.
class PathWalk {
public:
    // 0, or the errno of a path that cannot be walked at all.
    int start(const char* path) {
        const std::size_t length = std::strlen(path);
        if (length == 0) {
            return ENOENT;
        }
        if (length >= rest_.size()) {
            return ENAMETOOLONG;
        }
        std::memcpy(rest_.data(), path, length);
        length_ = length;
        at_ = 0;
        folder_.reset(::open(path[0] == '/' ? "/" : ".", folder_flags));
        return folder_.get() >= 0 ? 0 : errno;
    }

    // Goes through every folder of the text and stops at the last name (".",
    // for a path that ends with a slash or names a folder itself). A link to a
    // folder is followed by the kernel, in one step; one that leads nowhere is
    // followed here, so that the place where the walk fails is known. 0, or the
    // errno of the failure, in folder().
    int walk_to_last_name() {
        for (;;) {
            while (at_ < length_ && rest_[at_] == '/') {
                ++at_;
            }
            if (at_ == length_) {
                set_name(".");
                return 0;
            }
            std::size_t end = at_;
            while (end < length_ && rest_[end] != '/') {
                ++end;
            }
            if (end - at_ >= name_.size()) {
                return ENAMETOOLONG;
            }
            std::memcpy(name_.data(), &rest_[at_], end - at_);
            name_[end - at_] = '\0';
            at_ = end;
            const bool last = at_ == length_;
            if (last && !is_dot_name(name_.data())) {
                return 0;
            }
            if (const int error = enter_folder(); error != 0) {
                return error;
            }
            if (last) {
                set_name(".");
                return 0;
            }
        }
    }

    // The last name is a link: the walk goes on along its target, then with what
    // came after the name. 0, or the errno (EINVAL: the name is no link).
    int follow_link() {
        if (++hops_ > max_link_hops) {
            return ELOOP;
        }
        std::array<char, PATH_MAX> target{};
        const ssize_t got = ::readlinkat(folder_.get(), name_.data(), target.data(), target.size());
        if (got < 0) {
            return errno;
        }
        auto length = static_cast<std::size_t>(got);
        const std::size_t after = length_ - at_;
        if (length == 0) {
            return ENOENT;
        }
        if (length + 1 + after >= target.size()) {
            return ENAMETOOLONG;
        }
        if (after > 0) {
            target[length++] = '/';
            std::memcpy(&target[length], &rest_[at_], after);
            length += after;
        }
        std::memcpy(rest_.data(), target.data(), length);
        length_ = length;
        at_ = 0;
        if (target[0] == '/') {
            folder_.reset(::open("/", folder_flags));
            if (folder_.get() < 0) {
                return errno;
            }
        }
        return 0;
    }

    int folder() const { return folder_.get(); }
    const char* name() const { return name_.data(); }

private:
    int enter_folder() {
        Opened next = opened_or_errno(::openat(folder_.get(), name_.data(), folder_flags));
        if (next.fd.is_open()) {
            folder_ = std::move(next.fd);
            return 0;
        }
        const int error = next.error;
        if (error != ENOENT && error != ENOTDIR) {
            return error;
        }
        // A link into a folder that is not there: where it leads decides.
        const int followed = follow_link();
        return followed == EINVAL ? error : followed;
    }

    void set_name(const char* name) { std::strcpy(name_.data(), name); }

    OwnedFd folder_;
    std::array<char, PATH_MAX> rest_{};
    std::size_t length_ = 0;
    std::size_t at_ = 0;
    std::array<char, NAME_MAX + 1> name_{};
    int hops_ = 0;
};

// A FIFO without a reader: opened without blocking and tried again on a short
// timer while ENXIO says no reader is there yet, so that the wait is one that
// signals are served in.
Opened open_fifo_or_stop(int folder, const char* name, ConsoleHardware* terminal) {
    for (;;) {
        signal_owner::check_termination_or_stop();
        Opened opened = opened_or_errno(::openat(folder, name, printer_flags | O_NONBLOCK));
        if (opened.error != ENXIO && opened.error != EINTR) {
            return opened;
        }
        serve_printer_wait_or_stop(terminal);
        wait_for_printer_or_stop(-1, reader_retry_ms, terminal);
    }
}

// A device's open may wait too (a line without carrier); a signal interrupts it.
Opened open_waiting_or_stop(int folder, const char* name, int flags, ConsoleHardware* terminal) {
    for (;;) {
        Opened opened = opened_or_errno(::openat(folder, name, flags, 0666));
        if (opened.error != EINTR) {
            return opened;
        }
        serve_printer_wait_or_stop(terminal);
    }
}

// What one look at the last name came to.
struct Look {
    enum class Next : std::uint8_t { done, follow_link, look_again } next;
    Opened result;  // done: the printer or the errno
};

Look open_last_name_or_stop(const PathWalk& walk, ConsoleHardware* terminal) {
    const int folder = walk.folder();
    const char* name = walk.name();
    struct stat found {};
    if (::fstatat(folder, name, &found, 0) == 0) {
        // There already (through a link, perhaps): opened as it is, created by
        // nobody, wherever it lies.
        Opened opened = S_ISFIFO(found.st_mode) ? open_fifo_or_stop(folder, name, terminal)
                                                : open_waiting_or_stop(folder, name, printer_flags, terminal);
        const Look::Next next = opened.error == ENOENT ? Look::Next::look_again : Look::Next::done;
        return {next, std::move(opened)};
    }
    if (errno != ENOENT) {
        return {Look::Next::done, {OwnedFd{}, errno}};
    }
    struct stat link {};
    if (::fstatat(folder, name, &link, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(link.st_mode)) {
        // A link to nothing yet: the file would be created where it leads.
        return {Look::Next::follow_link, {}};
    }
    if (in_device_folder(folder)) {
        return {Look::Next::done, {OwnedFd{}, ENOENT}};
    }
    // O_NOFOLLOW: a link put in the name's place since the look is refused, and
    // looked at again, never followed unseen.
    Opened created = open_waiting_or_stop(folder, name, printer_flags | O_CREAT | O_NOFOLLOW, terminal);
    const Look::Next next = created.error == ELOOP ? Look::Next::look_again : Look::Next::done;
    return {next, std::move(created)};
}

}  // namespace

bool in_device_folder(int folder) {
    struct stat devices {};
    struct stat shared {};
    struct stat root {};
    if (::stat("/dev", &devices) != 0 || ::stat("/", &root) != 0) {
        return false;
    }
    const bool has_shared = ::stat("/dev/shm", &shared) == 0;
    OwnedFd up(::openat(folder, ".", folder_flags));
    // Every step goes one folder up, and ".." of the root is the root itself.
    for (int depth = 0; up.get() >= 0 && depth < PATH_MAX; ++depth) {
        struct stat here {};
        if (::fstat(up.get(), &here) != 0) {
            return false;
        }
        if (has_shared && same_node(here, shared)) {
            return false;
        }
        if (same_node(here, devices)) {
            return true;
        }
        if (same_node(here, root)) {
            return false;
        }
        up.reset(::openat(up.get(), "..", folder_flags));
    }
    return false;
}

PrinterPathOpen open_printer_path_or_stop(const char* path, ConsoleHardware* terminal) {
    PathWalk walk;
    int error = walk.start(path);
    if (error == 0) {
        error = walk.walk_to_last_name();
    }
    for (int looks = 1; error == 0;) {
        Look look = open_last_name_or_stop(walk, terminal);
        if (look.next == Look::Next::look_again && ++looks > max_looks) {
            error = ELOOP;
        } else if (look.next == Look::Next::done) {
            if (look.result.fd.is_open()) {
                return {std::move(look.result.fd), 0, false};
            }
            error = look.result.error;
        } else if (look.next == Look::Next::follow_link) {
            error = walk.follow_link();
            if (error == 0) {
                error = walk.walk_to_last_name();
            }
        }
    }
    return {OwnedFd{}, error, walk.folder() >= 0 && in_device_folder(walk.folder())};
}

}  // namespace pp::platform
