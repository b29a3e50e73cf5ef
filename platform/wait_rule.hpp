// What every wait of the run does with each thing that can happen while it
// waits: one row per kind of wait, one answer per event, read at the wait. The
// table is data; the waits on Linux (platform/linux/process/run_wait) look at their
// descriptors and signals, and this rule says what each finding means, so that
// a new kind of wait is one row and no wait decides on its own what Ctrl-C, the
// suspend key, a resize, a termination signal or a hang-up mean.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>

namespace pp::platform {

enum class WaitKind : std::uint8_t {
    key,              // a key wait: the terminal's input, the Esc timeout, a pause after a read error
    terminal_output,  // the run waits for a slow terminal to take a frame (before a key wait, at a resume)
    printer_write,    // a printer that takes no more bytes for now
    fifo_open,        // a FIFO without a reader, tried again on a timer
    broken_pipe,      // the print command's status, after its input broke
    close_wait,       // the print command's end, in the stop
    relay,            // the command's output written to standard error, in the stop
    stop_terminal,    // the stop's wait for the terminal to take the last frame and the bytes that put it back
};
inline constexpr std::size_t wait_kind_count = 8;

enum class WaitEvent : std::uint8_t {
    key,               // the terminal has input (only a key wait watches it)
    ready,             // the wait's own descriptor is ready
    screen_ready,      // the terminal takes more of a frame that it did not take at once
    termination,       // a termination signal came (before the wait or during it)
    hang_up,           // the terminal went away
    second_interrupt,  // Ctrl-C, when one came already (the stop's, or one before it)
    interrupt,         // Ctrl-C
    suspend,           // Ctrl-Z
    resize,            // SIGWINCH
    resume,            // SIGCONT: someone else stopped and continued the run
    deadline,          // the wait's deadline passed
};
inline constexpr std::size_t wait_event_count = 11;

enum class WaitAnswer : std::uint8_t {
    go_on,            // nothing to do: the wait goes on
    done,             // the wait ends, for its caller to look at what came
    serve_terminal,   // the console serves it (the break key queued, a redraw, a suspend that gives the modes
                      // back), then the caller looks again
    stop_run,         // the run stops: 255 for Ctrl-C, by the signal for a termination signal
    suspend_process,  // the process stops by the suspend key's default action and the wait goes on when it is
                      // continued, its deadline moved by the time it was stopped: nothing to redraw
    give_up,          // the wait ends unfinished; the run's end stays as it is
    end_by_signal,    // the wait ends unfinished and the process ends by the termination signal
    bound_to_grace,   // the wait goes on until the grace after the first termination signal at most
};

// How long the stop waits for a terminal that takes nothing once a termination
// signal came: enough for one that is only slow or busy.
inline constexpr std::uint64_t termination_grace_us = 2'000'000;

// The events in the order a wait looks at them: what it waited for first (a
// write that needs no wait is no wait), then the signals, the most urgent first.
inline constexpr std::array<WaitEvent, wait_event_count> events_in_order = {
    WaitEvent::ready,     WaitEvent::key,       WaitEvent::termination, WaitEvent::hang_up,
    WaitEvent::second_interrupt, WaitEvent::interrupt, WaitEvent::suspend, WaitEvent::resize,
    WaitEvent::resume, WaitEvent::screen_ready, WaitEvent::deadline,
};

using WaitRow = std::array<WaitAnswer, wait_event_count>;

namespace wait_table_detail {
using A = WaitAnswer;
// Columns: key, ready, screen_ready, termination, hang_up, second_interrupt,
// interrupt, suspend, resize, resume, deadline.
inline constexpr std::array<WaitRow, wait_kind_count> rows = {{
    // key: keys and the timeout are the caller's; Ctrl-C is the break key in the type-ahead, and the read
    // tells a hang-up
    {A::done, A::done, A::go_on, A::stop_run, A::done, A::serve_terminal, A::serve_terminal, A::serve_terminal,
     A::serve_terminal, A::serve_terminal, A::done},
    // terminal_output: as a printer wait, Ctrl-C gives the wait up with 255; a hang-up fails the write
    {A::go_on, A::done, A::done, A::stop_run, A::done, A::stop_run, A::stop_run, A::serve_terminal,
     A::serve_terminal, A::serve_terminal, A::done},
    // printer_write
    {A::go_on, A::done, A::serve_terminal, A::stop_run, A::serve_terminal, A::stop_run, A::stop_run,
     A::serve_terminal, A::serve_terminal, A::serve_terminal, A::done},
    // fifo_open: the deadline is the next try
    {A::go_on, A::done, A::serve_terminal, A::stop_run, A::serve_terminal, A::stop_run, A::stop_run,
     A::serve_terminal, A::serve_terminal, A::serve_terminal, A::done},
    // broken_pipe: the command's end, or the caller's look at the job's bound
    {A::go_on, A::done, A::serve_terminal, A::stop_run, A::serve_terminal, A::stop_run, A::stop_run,
     A::serve_terminal, A::serve_terminal, A::serve_terminal, A::done},
    // close_wait: in the stop, the terminal is back; Ctrl-C leaves the command to finish on its own
    {A::go_on, A::done, A::go_on, A::end_by_signal, A::end_by_signal, A::give_up, A::give_up,
     A::suspend_process, A::go_on, A::go_on, A::done},
    // relay: Ctrl-C gives the rest of the report up
    {A::go_on, A::done, A::go_on, A::end_by_signal, A::end_by_signal, A::give_up, A::give_up,
     A::suspend_process, A::go_on, A::go_on, A::give_up},
    // stop_terminal: as long as the terminal needs, unless someone asked the process to end; the first
    // Ctrl-C stays for the stop's own check, a second gives the wait up
    {A::go_on, A::done, A::go_on, A::bound_to_grace, A::give_up, A::give_up, A::go_on, A::go_on, A::go_on,
     A::go_on, A::give_up},
}};
}  // namespace wait_table_detail

constexpr WaitAnswer wait_answer(WaitKind kind, WaitEvent event) {
    return wait_table_detail::rows[static_cast<std::size_t>(kind)][static_cast<std::size_t>(event)];
}

// What one look at the wait's descriptors, the signals and the clock found.
class WaitFacts {
public:
    constexpr WaitFacts() = default;
    constexpr WaitFacts(std::initializer_list<WaitEvent> events) {
        for (const WaitEvent event : events) {
            add(event);
        }
    }
    constexpr void add(WaitEvent event) { bits_ |= bit(event); }
    constexpr bool has(WaitEvent event) const { return (bits_ & bit(event)) != 0; }
    constexpr bool empty() const { return bits_ == 0; }

private:
    static constexpr std::uint16_t bit(WaitEvent event) {
        return static_cast<std::uint16_t>(1u << static_cast<unsigned>(event));
    }
    std::uint16_t bits_ = 0;
};

// What a wait keeps from one look to the next, and from one wait of the stop to
// the next: its deadline, and the grace's end once a termination signal came.
struct WaitClock {
    std::optional<std::uint64_t> deadline_us;  // on the monotonic clock; none: no deadline
    std::optional<std::uint64_t> grace_end_us;
    // The nearer of the two.
    constexpr std::optional<std::uint64_t> effective_deadline() const {
        if (!grace_end_us) {
            return deadline_us;
        }
        return deadline_us && *deadline_us < *grace_end_us ? deadline_us : grace_end_us;
    }
};

struct WaitDecision {
    WaitAnswer answer = WaitAnswer::go_on;
    WaitEvent event = WaitEvent::deadline;
};

// The answer to a look: the first event, in the order above, whose answer ends
// the look (anything but go_on and bound_to_grace); go_on if none. A
// bound_to_grace sets the grace's end, once, from now_us.
constexpr WaitDecision decide_wait(WaitKind kind, const WaitFacts& facts, WaitClock& clock, std::uint64_t now_us) {
    for (const WaitEvent event : events_in_order) {
        if (!facts.has(event)) {
            continue;
        }
        const WaitAnswer answer = wait_answer(kind, event);
        if (answer == WaitAnswer::bound_to_grace) {
            if (!clock.grace_end_us) {
                clock.grace_end_us = now_us + termination_grace_us;
            }
            if (now_us >= *clock.grace_end_us) {
                return {wait_answer(kind, WaitEvent::deadline), WaitEvent::deadline};
            }
            continue;
        }
        if (answer != WaitAnswer::go_on) {
            return {answer, event};
        }
    }
    return {WaitAnswer::go_on, WaitEvent::deadline};
}

// What a wait watches and what it looks at, whatever the system under it.
class WaitSource {
public:
    // Sleeps until something of the wait's comes or deadline_us passes (none:
    // no bound; block false: does not sleep at all), and says what it found. A
    // deadline that passed is among the facts.
    virtual WaitFacts look(WaitKind kind, std::optional<std::uint64_t> deadline_us, bool block) = 0;
    virtual std::uint64_t now_us() = 0;

protected:
    ~WaitSource() = default;
};

// Looks until an answer other than go_on comes, the first look without
// sleeping (what came before the wait is answered first), and returns it; the
// caller carries the answer out. suspend_process is returned too, for the
// caller to stop the process and wait again.
WaitDecision wait_until_answer(WaitSource& source, WaitKind kind, WaitClock& clock);

}  // namespace pp::platform
