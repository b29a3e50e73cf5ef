#include "platform/linux/printer_wait.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/linux/signal_owner.hpp"

namespace pp::platform {
namespace {

// How often an open of a FIFO looks again for a reader: short enough that the
// first statement follows the reader at once, long enough to cost nothing.
constexpr int reader_retry_ms = 20;

bool is_fifo(const char* path) {
    struct stat status {};
    return ::stat(path, &status) == 0 && S_ISFIFO(status.st_mode);
}

// A FIFO without a reader: opened without blocking and tried again on a short
// timer while ENXIO says no reader is there yet, so that the wait is one that
// signals are served in.
int open_fifo(const char* path, int flags, ConsoleHardware* terminal) {
    for (;;) {
        signal_owner::act_on_termination();
        const int fd = ::open(path, flags | O_NONBLOCK, 0666);
        if (fd >= 0) {
            return fd;
        }
        if (errno != ENXIO && errno != EINTR) {
            return -errno;
        }
        serve_printer_wait(terminal);
        wait_for_printer(-1, reader_retry_ms, terminal);
    }
}

}  // namespace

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

void serve_printer_wait(ConsoleHardware* terminal) {
    signal_owner::act_on_termination();
    signal_owner::act_on_interrupt_in_call();
    if (terminal != nullptr) {
        terminal->catch_up();
    }
}

bool wait_for_printer(int fd, int timeout_ms, ConsoleHardware* terminal) {
    // A negative descriptor is left out by poll().
    const int screen = terminal != nullptr ? terminal->pending_output_handle() : -1;
    pollfd watched[3] = {{signal_owner::wake_fd(), POLLIN, 0}, {fd, POLLOUT, 0}, {screen, POLLOUT, 0}};
    const int ready = ::poll(watched, 3, timeout_ms);
    return ready > 0 && fd >= 0 && watched[1].revents != 0;
}

bool names_device(const char* path) {
    return std::strncmp(path, "/dev/", 5) == 0 && std::strncmp(path, "/dev/shm/", 9) != 0;
}

int open_printer_path(const char* path, ConsoleHardware* terminal) {
    const int flags = O_WRONLY | O_TRUNC | O_CLOEXEC | (names_device(path) ? 0 : O_CREAT);
    if (is_fifo(path)) {
        return open_fifo(path, flags, terminal);
    }
    for (;;) {
        // A device's open may wait too (a line without carrier); a signal
        // interrupts it.
        const int fd = ::open(path, flags, 0666);
        if (fd >= 0) {
            return fd;
        }
        if (errno != EINTR) {
            return -errno;
        }
        serve_printer_wait(terminal);
    }
}

}  // namespace pp::platform
