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

// What a printer wait does at every turn, and whenever a call that waited came
// back interrupted or short.
void serve_wait(ConsoleHardware* terminal) {
    signal_owner::act_on_termination();
    signal_owner::act_on_interrupt_in_call();
    if (terminal != nullptr) {
        terminal->catch_up();
    }
}

// Sleeps until fd takes bytes (fd < 0: until the timeout), or a signal comes.
// The signal owner's pipe wakes the poll for a signal that came at any instant
// after the flags were last looked at, so none is left for after the wait.
bool wait_on(int fd, int timeout_ms) {
    pollfd watched[2] = {{signal_owner::wake_fd(), POLLIN, 0}, {fd, POLLOUT, 0}};
    const nfds_t count = fd >= 0 ? 2 : 1;
    const int ready = ::poll(watched, count, timeout_ms);
    return ready > 0 && fd >= 0 && watched[1].revents != 0;
}

bool would_wait(int fd) {
    pollfd ready{fd, POLLOUT, 0};
    return ::poll(&ready, 1, 0) == 0;
}

bool is_fifo(const char* path) {
    struct stat status {};
    return ::stat(path, &status) == 0 && S_ISFIFO(status.st_mode);
}

// A FIFO without a reader: opened without blocking and tried again on a short
// timer while ENXIO says no reader is there yet, so the wait is one that signals
// are served in.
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
        serve_wait(terminal);
        wait_on(-1, reader_retry_ms);
    }
}

}  // namespace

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
        serve_wait(terminal);
    }
}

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

int write_printer_statement(int fd, PrinterWaits waits, const std::uint8_t* bytes, std::size_t count,
                            ConsoleHardware* terminal) {
    // A write that the system takes in part goes on with the rest, so no byte
    // of a statement is lost while the printer takes it.
    std::size_t done = 0;
    while (done < count) {
        if (waits == PrinterWaits::in_write && would_wait(fd) && terminal != nullptr) {
            // The screen shows everything up to the statement that waits.
            terminal->catch_up();
        }
        const ssize_t written = ::write(fd, bytes + done, count - done);
        if (written < 0 && errno == EAGAIN && waits == PrinterWaits::in_poll) {
            do {
                serve_wait(terminal);
            } while (!wait_on(fd, -1));
            continue;
        }
        if (written < 0 && errno != EINTR) {
            return errno;
        }
        if (written == 0) {
            return EIO;
        }
        if (written > 0) {
            done += static_cast<std::size_t>(written);
        }
        // Came back interrupted, or short: the call waited, so a Ctrl-C or a
        // termination signal that came meanwhile is acted on now.
        if (done < count) {
            serve_wait(terminal);
        }
    }
    signal_owner::act_on_termination();
    return 0;
}

}  // namespace pp::platform
