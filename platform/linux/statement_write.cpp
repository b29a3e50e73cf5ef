#include "platform/linux/statement_write.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/signal_events.hpp"

namespace pp::platform {
namespace {

bool would_wait(int fd) {
    pollfd ready{fd, POLLOUT, 0};
    return ::poll(&ready, 1, 0) == 0;
}

}  // namespace

int write_statement(int fd, bool may_wait, const std::uint8_t* bytes, std::size_t count) {
    // A write that the system takes in part goes on with the rest, so no byte of
    // a statement is lost.
    std::size_t done = 0;
    while (done < count) {
        if (may_wait && would_wait(fd)) {
            signal_events::run_before_blocking_wait();
        }
        const ssize_t written = ::write(fd, bytes + done, count - done);
        if (written >= 0) {
            done += static_cast<std::size_t>(written);
            continue;
        }
        if (errno != EINTR) {
            return errno;
        }
        // A termination signal or the interrupt key ends the run here only
        // between statements, so the printer always holds whole ones.
        if (done == 0) {
            signal_events::act_on_termination();
            signal_events::act_on_interrupt_in_call();
        }
    }
    signal_events::act_on_termination();
    return 0;
}

}  // namespace pp::platform
