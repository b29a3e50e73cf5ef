// The one wait of the run: poll() on the wait's descriptors beside the signal
// owner's self-pipe, each finding answered as the wait rule's table says for
// the kind of wait (platform/wait_rule.hpp). What the answer asks of the
// process as a whole (the run's stop, a suspend with nothing to redraw) is done
// here; the rest goes back to the caller, which alone knows its descriptor.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/wait_rule.hpp"

namespace pp::platform {

struct WaitOn {
    WaitKind kind = WaitKind::key;
    // The descriptor the wait is for, and what makes it ready (POLLIN, POLLOUT).
    int fd = -1;
    short ready_when = 0;
    // A key wait's terminal input.
    int keys = -1;
    // The terminal's output beside the wait, while a frame waits to be finished.
    int screen = -1;
    // The wait's own descriptor is the terminal: a hang-up there is the terminal's.
    bool fd_is_terminal = false;
};

struct Waited {
    WaitAnswer answer = WaitAnswer::done;
    WaitEvent event = WaitEvent::ready;
    // end_by_signal: the signal the process ends by.
    int signal = 0;
    // How long the process was stopped by the suspend key during the wait: a
    // caller with a bound of its own moves it by as much.
    std::uint64_t stopped_us = 0;
};

// Waits until the table's answer ends the wait, and returns it. stop_run stops
// the run from here and does not return (it does only where no stops are
// installed); suspend_process stops the process here, moves clock's deadlines
// and waits on. clock carries the deadline and, across the waits of a stop, the
// grace's end.
Waited wait_or_stop(const WaitOn& on, WaitClock& clock);
// The same wait with a deadline of its own (none: no bound).
Waited wait_or_stop(const WaitOn& on, std::optional<std::uint64_t> deadline_us);

// Whether a call for events on fd would come back at once (ready, or an error
// or hang-up that the call reports), without waiting: a probe, not a wait.
bool ready_now(int fd, short events);
// Whether fd reports a hang-up (or is no descriptor at all) now.
bool hung_up_now(int fd);

}  // namespace pp::platform
