#include "platform/linux/process/linux_process.hpp"

#include <poll.h>
#include <unistd.h>

#include <cstring>

#include "platform/linux/process/locale_encoding.hpp"
#include "platform/linux/process/run_wait.hpp"
#include "platform/linux/process/signal_owner.hpp"
#include "platform/linux/process/write_all.hpp"

// The first byte of the executable's image, wherever it was loaded; addresses
// relative to it are the same on every run of the same build.
extern "C" char __executable_start;

namespace pp::platform {

void LinuxProcess::save_signal_dispositions() {
    output_encoding();
    signal_owner::save_dispositions();
}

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

// Standard error at the end of a print job may be a pipe that nobody reads or a
// terminal that takes nothing: each write waits for room as the relay's row of
// the wait rule says. The suspend key stops the process meanwhile; Ctrl-C or a
// termination signal gives the write up, and stays posted for whoever writes
// (the report ends by it).
struct WaitingWrite {
    int fd;
    bool before_write(std::size_t /*done*/) const {
        const Waited waited = wait_or_stop({.kind = WaitKind::relay, .fd = fd, .ready_when = POLLOUT}, std::nullopt);
        if (waited.answer == WaitAnswer::end_by_signal && signal_owner::pending_termination_signal() == 0) {
            // Acted on before the relay: posted again for the report to end by.
            signal_owner::post_termination(waited.signal);
        }
        return waited.answer == WaitAnswer::done;
    }
    void came_back_early(std::size_t /*done*/) const {}
    bool wait_when_full(int /*fd*/) const { return false; }
};

OutputResult LinuxProcess::write_standard_error(const std::uint8_t* bytes, std::size_t count) {
    const signal_owner::BrokenPipeHeld held;
    const WriteOutcome outcome = write_all(STDERR_FILENO, bytes, count, WaitingWrite{STDERR_FILENO});
    return {outcome.error == 0 ? nullptr : std::strerror(outcome.error)};
}

TextEncoding LinuxProcess::output_encoding() {
    if (!encoding_read_) {
        encoding_ = read_locale_encoding();
        encoding_read_ = true;
    }
    return encoding_;
}

void LinuxProcess::exit(int status) { ::_exit(status & 0xFF); }

void LinuxProcess::die_by_signal(int signal) { signal_owner::die_by_signal(signal); }

std::uintptr_t LinuxProcess::image_base() { return reinterpret_cast<std::uintptr_t>(&__executable_start); }

}  // namespace pp::platform
