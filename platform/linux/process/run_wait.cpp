/*
 * Runs a wait as a loop of looks: each look polls the descriptors beside the signal owner's pipe
 * and turns what it finds into facts, wait_until_answer decides from them, and wait_or_stop
 * carries out what concerns the whole process. A suspend stops the process and goes round again
 * with the deadlines moved; other answers go back to the caller. The pipe's bytes only wake
 * poll(): which signal came is read from the owner's flags.
 */
#include "platform/linux/process/run_wait.hpp"

#include <poll.h>
#include <signal.h>

#include <array>

#include "platform/linux/process/clock.hpp"
#include "platform/linux/process/signal_owner.hpp"

namespace pp::platform {
namespace {

constexpr short hang_up_bits = POLLHUP | POLLNVAL;

class PollSource final : public WaitSource {
public:
    explicit PollSource(const WaitOn& on) : on_(on) {}

    WaitFacts look(WaitKind /*kind*/, std::optional<std::uint64_t> deadline_us, bool block) override {
        // A negative descriptor is left out by poll().
        std::array<pollfd, 4> watched{{{signal_owner::wake_fd(), POLLIN, 0},
                                       {on_.fd, on_.ready_when, 0},
                                       {on_.keys, POLLIN, 0},
                                       {on_.screen, POLLOUT, 0}}};
        int timeout_ms = block ? -1 : 0;
        if (block && deadline_us) {
            const std::uint64_t now = monotonic_us();
            // Rounded up, so that poll() does not come back just short of the deadline: 1 us left
            // gives (1 + 999) / 1000 = 1 ms, 1500 us gives 2 ms.
            timeout_ms = *deadline_us <= now ? 0 : static_cast<int>((*deadline_us - now + 999) / 1000);
        }
        const int ready = ::poll(watched.data(), watched.size(), timeout_ms);
        // The pipe is emptied before the flags are read, so that a signal that
        // comes after that reading still finds a byte there for the next look.
        // The events stay posted: the facts below are read from them.
        if (ready > 0 && watched[0].revents != 0) {
            signal_owner::clear_wake();
        }
        WaitFacts facts;
        if (ready > 0) {
            const short fd = watched[1].revents;
            // Only a terminal's hang-up is told apart here; on another descriptor it counts as
            // ready, as POLLERR does, and the caller's own call meets it.
            if (on_.fd_is_terminal && (fd & hang_up_bits) != 0) {
                facts.add(WaitEvent::hang_up);
            } else if (fd != 0) {
                facts.add(WaitEvent::ready);
            }
            if (watched[2].revents != 0) {
                // Input still unread goes before the hang-up: POLLIN with POLLHUP gives key,
                // POLLHUP alone gives hang_up.
                facts.add((watched[2].revents & POLLIN) != 0 ? WaitEvent::key : WaitEvent::hang_up);
            }
            if ((watched[3].revents & hang_up_bits) != 0) {
                facts.add(WaitEvent::hang_up);
            } else if (watched[3].revents != 0) {
                facts.add(WaitEvent::screen_ready);
            }
        }
        // Read whatever poll() returned: a signal that interrupts it gives -1, and its flag is
        // still found here.
        if (signal_owner::termination_came()) {
            facts.add(WaitEvent::termination);
        }
        const unsigned events = signal_owner::peek_events();
        if ((events & signal_owner::break_key) != 0) {
            facts.add(signal_owner::interrupt_count() >= 2 ? WaitEvent::second_interrupt : WaitEvent::interrupt);
        }
        if ((events & signal_owner::suspend) != 0) {
            facts.add(WaitEvent::suspend);
        }
        if ((events & signal_owner::resize) != 0) {
            facts.add(WaitEvent::resize);
        }
        if ((events & signal_owner::resume) != 0) {
            facts.add(WaitEvent::resume);
        }
        if (deadline_us && monotonic_us() >= *deadline_us) {
            facts.add(WaitEvent::deadline);
        }
        return facts;
    }

    std::uint64_t now_us() override { return monotonic_us(); }

private:
    const WaitOn& on_;
};

void move_deadlines(WaitClock& clock, std::uint64_t by_us) {
    if (clock.deadline_us) {
        *clock.deadline_us += by_us;
    }
    if (clock.grace_end_us) {
        *clock.grace_end_us += by_us;
    }
}

}  // namespace

Waited wait_or_stop(const WaitOn& on, WaitClock& clock) {
    PollSource source(on);
    std::uint64_t stopped_us = 0;
    for (;;) {
        const WaitDecision decision = wait_until_answer(source, on.kind, clock);
        switch (decision.answer) {
        case WaitAnswer::stop_run:
            if (decision.event == WaitEvent::termination) {
                signal_owner::check_termination_or_stop();
            } else {
                signal_owner::check_interrupt_in_call_or_stop();
            }
            return {decision.answer, decision.event, 0, stopped_us};
        case WaitAnswer::suspend_process: {
            const std::uint64_t stopped = monotonic_us();
            // The argument names the bits to keep, so only suspend is cleared; left posted, it
            // would stop the process again at the next look.
            signal_owner::take_events(~static_cast<unsigned>(signal_owner::suspend));
            signal_owner::stop_by_suspend();
            const std::uint64_t lasted = monotonic_us() - stopped;
            // Time spent stopped is not charged to the wait: a deadline 300 ms away is still 300
            // ms away after a 5 s stop.
            move_deadlines(clock, lasted);
            stopped_us += lasted;
            continue;
        }
        case WaitAnswer::end_by_signal: {
            // A hang-up seen by poll() brings no signal number, so SIGHUP is given for it.
            const int signal = decision.event == WaitEvent::hang_up ? SIGHUP : signal_owner::termination_in_force();
            return {decision.answer, decision.event, signal, stopped_us};
        }
        default:
            return {decision.answer, decision.event, 0, stopped_us};
        }
    }
}

Waited wait_or_stop(const WaitOn& on, std::optional<std::uint64_t> deadline_us) {
    // The moved deadline ends with this local clock; the caller learns of the shift from
    // stopped_us.
    WaitClock clock{deadline_us, std::nullopt};
    return wait_or_stop(on, clock);
}

bool ready_now(int fd, short events) {
    pollfd probe{fd, events, 0};
    return ::poll(&probe, 1, 0) == 1;
}

bool hung_up_now(int fd) {
    // No events are requested, since poll() reports POLLHUP and POLLNVAL unasked.
    pollfd probe{fd, 0, 0};
    return ::poll(&probe, 1, 0) == 1 && (probe.revents & hang_up_bits) != 0;
}

}  // namespace pp::platform
