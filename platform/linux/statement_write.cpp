#include "platform/linux/statement_write.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/signal_owner.hpp"

namespace pp::platform {
namespace {

bool would_wait(int fd) {
    pollfd ready{fd, POLLOUT, 0};
    return ::poll(&ready, 1, 0) == 0;
}

}  // namespace

int write_statement(const StatementTarget& target, const std::uint8_t* bytes, std::size_t count) {
    // A write that the system takes in part goes on with the rest, so no byte of
    // a statement is lost while the printer takes it.
    std::size_t done = 0;
    while (done < count) {
        if (target.waits == PrinterWaits::in_write && target.terminal != nullptr && would_wait(target.fd)) {
            // The screen shows everything up to the statement that waits.
            target.terminal->catch_up();
        }
        const ssize_t written = ::write(target.fd, bytes + done, count - done);
        if (written < 0 && errno == EAGAIN && target.waits == PrinterWaits::in_poll) {
            do {
                serve_printer_wait(target.terminal);
            } while (!wait_for_printer(target.fd, -1));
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
        // Back interrupted, or short: the call waited, so a Ctrl-C or a
        // termination signal that came meanwhile is acted on now, and the
        // statement may stay cut.
        if (done < count) {
            serve_printer_wait(target.terminal);
        }
    }
    signal_owner::act_on_termination();
    return 0;
}

}  // namespace pp::platform
