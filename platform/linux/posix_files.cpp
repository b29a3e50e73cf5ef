/*
 * Carries out the file calls on POSIX descriptors through one shared object that keeps no state of
 * its own. Both ways of opening go through one retry loop, and the descriptor returned as the
 * result's value is the handle the other calls take. Failures come back as codes translated from
 * errno. An open, read or write interrupted by a signal is tried again, with signal_events called
 * at the points where the run may end.
 */
#include "platform/linux/posix_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "platform/linux/errno_codes.hpp"
#include "platform/linux/signal_events.hpp"

namespace pp::platform {
namespace {

constexpr std::size_t path_limit = 80;

class PosixFiles final : public FileService {
public:
    FileResult create(std::string_view name) override {
        return open_path(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC);
    }

    FileResult open_for_reading(std::string_view name) override {
        return open_path(name, O_RDONLY | O_CLOEXEC);
    }

    FileResult device_info(FileHandle handle) override {
        struct stat status {};
        if (::fstat(handle, &status) != 0) {
            return {write_error_code(errno), 0};
        }
        // A regular file or a FIFO gives 0 here.
        return {0, S_ISCHR(status.st_mode) ? device_info_character_device : 0u};
    }

    FileResult write(FileHandle handle, const std::uint8_t* bytes, std::size_t count) override {
        // A write that the system takes in part goes on with the rest, so no byte
        // of a statement is lost.
        std::size_t done = 0;
        // With count 10, a write that takes 6 leaves done at 6 and the next asks for the last 4. A
        // count of 0 makes no system call.
        while (done < count) {
            const ssize_t written = ::write(handle, bytes + done, count - done);
            if (written >= 0) {
                done += static_cast<std::size_t>(written);
                continue;
            }
            if (errno != EINTR) {
                return {write_error_code(errno), static_cast<std::uint32_t>(done)};
            }
            // A termination signal or the interrupt key ends the run here only
            // between statements, so the printer always holds whole ones.
            if (done == 0) {
                signal_events::act_on_termination();
                signal_events::act_on_interrupt_in_call();
            }
        }
        // A termination signal that came in mid-statement is acted on here, once every byte is
        // out.
        signal_events::act_on_termination();
        return {0, static_cast<std::uint32_t>(done)};
    }

    FileResult read(FileHandle handle, std::uint8_t* bytes, std::size_t count) override {
        for (;;) {
            const ssize_t got = ::read(handle, bytes, count);
            if (got >= 0) {
                // A short read is passed on as it is, not filled up.
                return {0, static_cast<std::uint32_t>(got)};
            }
            if (errno != EINTR) {
                return {read_error_code(errno), 0};
            }
            signal_events::act_on_termination();
        }
    }

    std::uint16_t close(FileHandle handle) override {
        // On Linux the descriptor is gone even after EINTR, and a second close could hit a reused
        // number.
        return ::close(handle) == 0 || errno == EINTR ? 0 : write_error_code(errno);
    }

private:
    FileResult open_path(std::string_view name, int flags) {
        // The spare zero byte ends the path: a name of 100 characters is cut to its first 80.
        std::array<char, path_limit + 1> path{};
        name.copy(path.data(), path_limit);
        for (;;) {
            // Opening a FIFO for writing waits for its reader.
            const int handle = ::open(path.data(), flags, 0666);
            if (handle >= 0) {
                return {0, static_cast<std::uint32_t>(handle)};
            }
            if (errno != EINTR) {
                return {open_error_code(errno), 0};
            }
            // Without these calls a signal could not end the wait for a FIFO's reader.
            signal_events::act_on_termination();
            signal_events::act_on_interrupt_in_call();
        }
    }
};

PosixFiles files;

}  // namespace

FileService& posix_files() { return files; }

}  // namespace pp::platform
