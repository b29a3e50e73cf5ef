#include "platform/linux/printer/printer_wait.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/process/clock.hpp"
#include "platform/linux/process/run_wait.hpp"
#include "platform/linux/process/signal_owner.hpp"

namespace pp::platform {

PrinterWaits prepare_printer(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0 || S_ISREG(status.st_mode)) {
        return PrinterWaits::never;
    }
    // poll() tells when these take bytes again. (A pipe's poll() says full while
    // its last page still has room, so it is asked only after a write found no
    // room.) Other devices' drivers need not answer poll() at all.
    if (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode) || ::isatty(fd) == 1) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        return PrinterWaits::in_poll;
    }
    return PrinterWaits::in_write;
}

void serve_printer_wait_or_stop(ConsoleHardware* terminal) {
    signal_owner::check_termination_or_stop();
    signal_owner::check_interrupt_in_call_or_stop();
    if (terminal != nullptr) {
        terminal->catch_up_or_stop();
    }
}

bool wait_for_printer_or_stop(int fd, int timeout_ms, ConsoleHardware* terminal) {
    const int screen = terminal != nullptr ? terminal->pending_output_handle() : -1;
    const std::optional<std::uint64_t> deadline =
        timeout_ms >= 0 ? std::optional<std::uint64_t>(monotonic_us() + static_cast<std::uint64_t>(timeout_ms) * 1000)
                        : std::nullopt;
    const Waited waited = wait_or_stop(
        {.kind = fd >= 0 ? WaitKind::printer_write : WaitKind::fifo_open, .fd = fd, .ready_when = POLLOUT, .screen = screen},
        deadline);
    return waited.answer == WaitAnswer::done && waited.event == WaitEvent::ready;
}

}  // namespace pp::platform
