#include "platform/linux/printer_wait.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/signal_owner.hpp"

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

bool wait_for_printer(int fd, int timeout_ms, ConsoleHardware* terminal) {
    // A negative descriptor is left out by poll().
    const int screen = terminal != nullptr ? terminal->pending_output_handle() : -1;
    pollfd watched[3] = {{signal_owner::wake_fd(), POLLIN, 0}, {fd, POLLOUT, 0}, {screen, POLLOUT, 0}};
    const int ready = ::poll(watched, 3, timeout_ms);
    return ready > 0 && fd >= 0 && watched[1].revents != 0;
}

}  // namespace pp::platform
