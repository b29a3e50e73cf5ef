#include "platform/linux/posix_files.hpp"

#include <fcntl.h>
#include <poll.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>

#include "platform/linux/errno_codes.hpp"
#include "platform/linux/signal_owner.hpp"
#include "platform/linux/write_all.hpp"

namespace pp::platform {
namespace {

constexpr std::size_t path_limit = 80;

bool is_printer_name(std::string_view name) {
    return name.size() == 4 && ::strncasecmp(name.data(), "LPT1", 4) == 0;
}

}  // namespace

const char* printer_path() {
    const char* path = std::getenv("LPT1");
    return path != nullptr && *path != '\0' ? path : "LPT1";
}

OpenResult PosixFiles::create(std::string_view name) {
    return open_path(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC);
}

OpenResult PosixFiles::open_for_reading(std::string_view name) {
    return open_path(name, O_RDONLY | O_CLOEXEC);
}

DeviceInfoResult PosixFiles::device_info(FileHandle handle) {
    struct stat status {};
    if (::fstat(handle, &status) != 0) {
        return {write_error_code(errno), 0};
    }
    // Whatever the printer's path names, it behaves as a character device:
    // every statement is handed over at its end.
    const bool device = S_ISCHR(status.st_mode) || is_printer_handle(handle);
    return {no_file_error, device ? device_info_character_device : std::uint16_t{0}};
}

TransferResult PosixFiles::write(FileHandle handle, const std::uint8_t* bytes, std::size_t count) {
    // A write that the system takes in part goes on with the rest, so no byte
    // of a statement is lost.
    struct PrinterHooks {
        PosixFiles& files;
        FileHandle handle;
        bool before_write(std::size_t) const {
            if (files.terminal_ != nullptr && files.is_printer_handle(handle) && files.would_wait(handle)) {
                files.terminal_->catch_up();
            }
            return true;
        }
        // A termination signal or the interrupt key ends the run here only
        // between statements, so the printer always holds whole ones.
        void interrupted(std::size_t done) const {
            if (done == 0) {
                signal_owner::act_on_termination();
                signal_owner::act_on_interrupt_in_call();
            }
        }
        bool wait_when_full() const { return false; }
    };
    const WriteOutcome outcome = write_all(handle, bytes, count, PrinterHooks{*this, handle});
    if (outcome.error != 0) {
        return {write_error_code(outcome.error), outcome.done};
    }
    signal_owner::act_on_termination();
    return {no_file_error, outcome.done};
}

TransferResult PosixFiles::read(FileHandle handle, std::uint8_t* bytes, std::size_t count) {
    for (;;) {
        const ssize_t got = ::read(handle, bytes, count);
        if (got >= 0) {
            return {no_file_error, static_cast<std::size_t>(got)};
        }
        if (errno != EINTR) {
            return {read_error_code(errno), 0};
        }
        signal_owner::act_on_termination();
    }
}

std::uint16_t PosixFiles::close(FileHandle handle) {
    printer_handles_.reset(static_cast<std::size_t>(handle) % printer_handles_.size());
    may_wait_.reset(static_cast<std::size_t>(handle) % may_wait_.size());
    return ::close(handle) == 0 || errno == EINTR ? no_file_error : write_error_code(errno);
}

OpenResult PosixFiles::open_path(std::string_view name, int flags) {
    const bool printer = is_printer_name(name);
    std::array<char, path_limit + 1> own{};
    const char* path = printer ? printer_path() : own.data();
    if (!printer) {
        name.copy(own.data(), path_limit);
    }
    for (;;) {
        // Opening a FIFO for writing waits for its reader.
        const int handle = ::open(path, flags, 0666);
        if (handle >= 0) {
            if (printer && static_cast<std::size_t>(handle) < printer_handles_.size()) {
                printer_handles_.set(static_cast<std::size_t>(handle));
                struct stat status {};
                may_wait_.set(static_cast<std::size_t>(handle),
                              ::fstat(handle, &status) == 0 && !S_ISREG(status.st_mode));
            }
            return {no_file_error, handle};
        }
        if (errno != EINTR) {
            return {open_error_code(errno), -1};
        }
        signal_owner::act_on_termination();
        signal_owner::act_on_interrupt_in_call();
    }
}

// A regular file never keeps a writer waiting; a FIFO or a device may.
bool PosixFiles::would_wait(FileHandle handle) const {
    if (!may_wait_.test(static_cast<std::size_t>(handle))) {
        return false;
    }
    pollfd ready{handle, POLLOUT, 0};
    return ::poll(&ready, 1, 0) == 0;
}

bool PosixFiles::is_printer_handle(FileHandle handle) const {
    return handle >= 0 && static_cast<std::size_t>(handle) < printer_handles_.size() &&
           printer_handles_.test(static_cast<std::size_t>(handle));
}

}  // namespace pp::platform
