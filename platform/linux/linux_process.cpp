#include "platform/linux/linux_process.hpp"

#include <poll.h>
#include <unistd.h>

#include <cstring>

#include "platform/linux/locale_encoding.hpp"
#include "platform/linux/signal_owner.hpp"
#include "platform/linux/write_all.hpp"

// The first byte of the executable's image, wherever it was loaded; addresses
// relative to it are the same on every run of the same build.
extern "C" char __executable_start;

namespace pp::platform {

LinuxProcess::LinuxProcess() : encoding_(read_locale_encoding()) {}

void LinuxProcess::save_signal_dispositions() { signal_owner::save_dispositions(); }

void LinuxProcess::install_stop_handlers(StopSignals& stops) { signal_owner::install_stop_handlers(stops); }

void LinuxProcess::install_break_handler(BreakRecorder& recorder) { signal_owner::install_break_handler(recorder); }

void LinuxProcess::restore_signal_dispositions() { signal_owner::restore_dispositions(); }

namespace {

OutputResult write_output(int fd, const std::uint8_t* bytes, std::size_t count) {
    const signal_owner::BrokenPipeHeld held;
    const WriteOutcome outcome = write_all(fd, bytes, count, PlainWrite{});
    return {outcome.error == 0 ? nullptr : std::strerror(outcome.error)};
}

}  // namespace

OutputResult LinuxProcess::write_standard_output(const std::uint8_t* bytes, std::size_t count) {
    return write_output(STDOUT_FILENO, bytes, count);
}

// Standard error at the end of a print job may be a pipe that nobody reads:
// each write waits for room beside the signal pipe, the suspend key stops the
// process meanwhile, and a termination signal or Ctrl-C that is pending gives
// the write up and stays posted for whoever writes.
struct WaitingWrite {
    int fd;
    bool before_write(std::size_t /*done*/) const {
        for (;;) {
            pollfd watched[2] = {{fd, POLLOUT, 0}, {signal_owner::wake_fd(), POLLIN, 0}};
            ::poll(watched, watched[1].fd >= 0 ? 2 : 1, -1);
            if (watched[0].revents != 0) {
                return true;
            }
            if (signal_owner::pending_termination_signal() != 0 ||
                (signal_owner::peek_events() & signal_owner::break_key) != 0) {
                return false;
            }
            // Every other event stays posted for the terminal; the pipe is emptied.
            if ((signal_owner::take_events(~static_cast<unsigned>(signal_owner::suspend)) & signal_owner::suspend) != 0) {
                signal_owner::stop_by_suspend();
            }
        }
    }
    void came_back_early(std::size_t /*done*/) const {}
    bool wait_when_full(int /*fd*/) const { return false; }
};

OutputResult LinuxProcess::write_standard_error(const std::uint8_t* bytes, std::size_t count) {
    const signal_owner::BrokenPipeHeld held;
    const WriteOutcome outcome = write_all(STDERR_FILENO, bytes, count, WaitingWrite{STDERR_FILENO});
    return {outcome.error == 0 ? nullptr : std::strerror(outcome.error)};
}

void LinuxProcess::exit(int status) { ::_exit(status & 0xFF); }

void LinuxProcess::die_by_signal(int signal) { signal_owner::die_by_signal(signal); }

std::uintptr_t LinuxProcess::image_base() { return reinterpret_cast<std::uintptr_t>(&__executable_start); }

}  // namespace pp::platform
