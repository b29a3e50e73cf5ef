#include "platform/linux/files/posix_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "platform/linux/files/errno_codes.hpp"
#include "platform/linux/process/owned_fd.hpp"
#include "platform/linux/process/signal_owner.hpp"
#include "platform/linux/process/write_all.hpp"

namespace pp::platform {
namespace {

constexpr std::size_t path_limit = 80;

// A write that the system takes in part goes on with the rest; a termination
// signal or the interrupt key ends the run only between statements.
struct FileWriteHooks {
    bool before_write(std::size_t) const { return true; }
    void came_back_early(std::size_t done) const {
        if (done == 0) {
            signal_owner::check_termination_or_stop();
            signal_owner::check_interrupt_in_call_or_stop();
        }
    }
    bool wait_when_full(int /*fd*/) const { return false; }
};

}  // namespace

OpenResult PosixFiles::create_or_stop(std::string_view name) {
    return open_path_or_stop(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC);
}

OpenResult PosixFiles::open_for_reading_or_stop(std::string_view name) {
    return open_path_or_stop(name, O_RDONLY | O_CLOEXEC);
}

DeviceInfoResult PosixFiles::device_info(FileHandle handle) {
    struct stat status {};
    if (::fstat(handle, &status) != 0) {
        return {write_error_code(errno), 0};
    }
    return {no_file_error, S_ISCHR(status.st_mode) ? device_info_character_device : std::uint16_t{0}};
}

TransferResult PosixFiles::write_or_stop(FileHandle handle, const std::uint8_t* bytes, std::size_t count) {
    const WriteOutcome outcome = write_all_or_stop(handle, bytes, count, FileWriteHooks{});
    if (outcome.error != 0) {
        return {write_error_code(outcome.error), outcome.done};
    }
    signal_owner::check_termination_or_stop();
    return {no_file_error, outcome.done};
}

TransferResult PosixFiles::read_or_stop(FileHandle handle, std::uint8_t* bytes, std::size_t count) {
    for (;;) {
        const ssize_t got = ::read(handle, bytes, count);
        if (got >= 0) {
            return {no_file_error, static_cast<std::size_t>(got)};
        }
        if (errno != EINTR) {
            return {read_error_code(errno), 0};
        }
        signal_owner::check_termination_or_stop();
    }
}

// The handle comes back from the channel that held it, to be closed here.
std::uint16_t PosixFiles::close(FileHandle handle) {
    const int error = OwnedFd{handle}.close();
    return error == 0 ? std::uint16_t{no_file_error} : std::uint16_t{write_error_code(error)};
}

OpenResult PosixFiles::open_path_or_stop(std::string_view name, int flags) {
    std::array<char, path_limit + 1> path{};
    name.copy(path.data(), path_limit);
    for (;;) {
        // Opening a FIFO for writing waits for its reader.
        OwnedFd opened{::open(path.data(), flags, 0666)};
        if (opened.is_open()) {
            // The channel holds it from here, and hands it back to close.
            return {no_file_error, opened.release()};
        }
        if (errno != EINTR) {
            return {open_error_code(errno), -1};
        }
        signal_owner::check_termination_or_stop();
        signal_owner::check_interrupt_in_call_or_stop();
    }
}

}  // namespace pp::platform
