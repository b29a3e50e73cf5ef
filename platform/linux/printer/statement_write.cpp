#include "platform/linux/printer/statement_write.hpp"

#include <poll.h>
#include <unistd.h>

#include "platform/linux/process/run_wait.hpp"
#include "platform/linux/process/signal_owner.hpp"
#include "platform/linux/process/write_all.hpp"

namespace pp::platform {
namespace {

bool would_wait(int fd) { return !ready_now(fd, POLLOUT); }

// A printer's waits are served like key waits: the screen catches up, and a
// Ctrl-C or a termination signal that came meanwhile is acted on, so the
// statement may stay cut.
struct StatementHooks {
    const StatementTarget& target;

    bool before_write(std::size_t /*done*/) const {
        if (target.waits == PrinterWaits::in_write && target.terminal != nullptr && would_wait(target.fd)) {
            // The screen shows everything up to the statement that waits.
            target.terminal->catch_up_or_stop();
        }
        return true;
    }
    // Back interrupted, or short: the call waited.
    void came_back_early(std::size_t /*done*/) const { serve_printer_wait_or_stop(target.terminal); }
    bool wait_when_full(int fd) const {
        if (target.waits != PrinterWaits::in_poll) {
            return false;
        }
        do {
            serve_printer_wait_or_stop(target.terminal);
        } while (!wait_for_printer_or_stop(fd, -1, target.terminal));
        return true;
    }
};

// What a statement needs beyond one call that takes it whole: the rest of a
// short part, the waits, the errors. Out of line, so that the usual case keeps
// no frame for it.
[[gnu::noinline]] int finish_statement_or_stop(const StatementTarget& target, const std::uint8_t* bytes,
                                                std::size_t count, std::size_t done) {
    if (done > 0) {
        // Short: the call waited.
        serve_printer_wait_or_stop(target.terminal);
    }
    StatementHooks hooks{target};
    const WriteOutcome outcome = write_all_or_stop(target.fd, bytes + done, count - done, hooks);
    if (outcome.error != 0) {
        return outcome.error;
    }
    signal_owner::check_termination_or_stop();
    return 0;
}

}  // namespace

int write_statement_or_stop(const StatementTarget& target, const std::uint8_t* bytes, std::size_t count) {
    // The usual case first: one call takes the whole statement. Only a device
    // whose write may wait needs a look at it before the call.
    if (target.waits != PrinterWaits::in_write && count > 0) {
        const ssize_t written = ::write(target.fd, bytes, count);
        if (written > 0 && static_cast<std::size_t>(written) == count) {
            signal_owner::check_termination_or_stop();
            return 0;
        }
        return finish_statement_or_stop(target, bytes, count, written > 0 ? static_cast<std::size_t>(written) : 0);
    }
    return finish_statement_or_stop(target, bytes, count, 0);
}

}  // namespace pp::platform
