#include "platform/linux/linux_process.hpp"

#include <unistd.h>

#include <cstring>

#include "platform/linux/signal_owner.hpp"
#include "platform/linux/write_all.hpp"

// The first byte of the executable's image, wherever it was loaded; addresses
// relative to it are the same on every run of the same build.
extern "C" char __executable_start;

namespace pp::platform {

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

OutputResult LinuxProcess::write_standard_error(const std::uint8_t* bytes, std::size_t count) {
    return write_output(STDERR_FILENO, bytes, count);
}

void LinuxProcess::exit(int status) { ::_exit(status & 0xFF); }

void LinuxProcess::die_by_signal(int signal) { signal_owner::die_by_signal(signal); }

std::uintptr_t LinuxProcess::image_base() { return reinterpret_cast<std::uintptr_t>(&__executable_start); }

}  // namespace pp::platform
