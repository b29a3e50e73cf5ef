#include "platform/linux/statement_write.hpp"

#include <poll.h>

#include "platform/linux/signal_owner.hpp"
#include "platform/linux/write_all.hpp"

namespace pp::platform {
namespace {

struct StatementHooks {
    const StatementTarget& target;

    bool before_write(std::size_t) const {
        if (target.terminal != nullptr && target.may_wait && would_wait()) {
            target.terminal->catch_up();
        }
        return true;
    }
    // A termination signal or the interrupt key ends the run here only between
    // statements, so the printer always holds whole ones.
    void interrupted(std::size_t done) const {
        if (done == 0) {
            signal_owner::act_on_termination();
            signal_owner::act_on_interrupt_in_call();
        }
    }
    bool wait_when_full() const { return false; }

    bool would_wait() const {
        pollfd ready{target.fd, POLLOUT, 0};
        return ::poll(&ready, 1, 0) == 0;
    }
};

}  // namespace

int write_statement(const StatementTarget& target, const std::uint8_t* bytes, std::size_t count) {
    const WriteOutcome outcome = write_all(target.fd, bytes, count, StatementHooks{target});
    if (outcome.error == 0) {
        signal_owner::act_on_termination();
    }
    return outcome.error;
}

}  // namespace pp::platform
