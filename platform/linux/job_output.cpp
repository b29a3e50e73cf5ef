#include "platform/linux/job_output.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "platform/linux/signal_owner.hpp"

namespace pp::platform {
namespace {

constexpr off_t store_size = static_cast<off_t>(job_output_bound);
// A write that would go past the store's end fails whole, so a store that
// overflowed ends short of its size by less than one such write: a command
// writes through a buffer of a few KiB at most.
constexpr off_t overflow_margin = 8192;

}  // namespace

int create_job_output_store() {
    const int store = ::memfd_create("primeprint-printer-output", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (store < 0) {
        return -1;
    }
    // Sized once and sealed: a write of the command's that would go past the end
    // fails (EPERM), and the pages it never wrote take no memory.
    if (::ftruncate(store, store_size) != 0 ||
        ::fcntl(store, F_ADD_SEALS, F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL) != 0) {
        const int error = errno;
        ::close(store);
        errno = error;
        return -1;
    }
    return store;
}

void JobReport::relay(int store) {
    // The command's standard output and error share the store's offset with this
    // descriptor: it is how much the command wrote.
    const off_t kept = std::min(::lseek(store, 0, SEEK_CUR), store_size);
    std::array<char, 4096> chunk{};
    bool line_start = true;
    for (off_t offset = 0; offset < kept && state_ == State::writing;) {
        const auto wanted = static_cast<std::size_t>(std::min<off_t>(kept - offset, chunk.size()));
        const ssize_t got = ::pread(store, chunk.data(), wanted, offset);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        offset += got;
        const std::string_view bytes(chunk.data(), static_cast<std::size_t>(got));
        std::size_t from = 0;
        while (from < bytes.size()) {
            if (line_start) {
                write(message_prefix);
                write(printer_label);
            }
            const std::size_t end = bytes.find('\n', from);
            const std::size_t stop = end == std::string_view::npos ? bytes.size() : end + 1;
            write(bytes.substr(from, stop - from));
            line_start = end != std::string_view::npos;
            from = stop;
        }
    }
    if (!line_start) {
        write("\n");
    }
    if (kept > store_size - overflow_margin) {
        note({"the run keeps 64 KiB of the command's output: what it wrote past them was left out"});
    }
}

void JobReport::note(std::initializer_list<std::string_view> parts) {
    std::array<char, 2048> line{};
    std::size_t length = message_prefix.copy(line.data(), line.size());
    length += printer_label.copy(line.data() + length, line.size() - length);
    for (const std::string_view part : parts) {
        length += part.copy(line.data() + length, line.size() - 1 - length);
    }
    line[length++] = '\n';
    write({line.data(), length});
}

// Standard error gives a write up while it waits for room and a termination
// signal or Ctrl-C is pending, and leaves them posted: here they end the report.
// A full or closed standard error otherwise loses the report, never the run's
// end.
void JobReport::write(std::string_view bytes) {
    if (state_ != State::writing) {
        return;
    }
    to_.write_standard_error(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    if (const int signal = signal_owner::take_termination_signal(); signal != 0) {
        end_signal_ = signal;
        state_ = State::terminated;
    } else if ((signal_owner::peek_events() & signal_owner::break_key) != 0) {
        signal_owner::take_events();
        state_ = State::given_up;
    }
}

}  // namespace pp::platform
