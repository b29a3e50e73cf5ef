#include "platform/linux/terminal/tty_console.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/linux/process/clock.hpp"
#include "platform/linux/process/locale_encoding.hpp"
#include "platform/linux/process/run_wait.hpp"
#include "platform/linux/process/signal_owner.hpp"
#include "platform/linux/terminal/terminfo_caps.hpp"
#include "platform/linux/process/write_all.hpp"

namespace pp::platform {
namespace {

}  // namespace

bool TtyConsole::start_or_stop(StartRefusal& refusal) {
    const char* reason = "";
    if (!modes_.open(reason)) {
        refusal = {StartRefusal::Kind::no_terminal, reason};
        return false;
    }
    if (!reach_foreground_or_stop()) {
        modes_.close();
        refusal = {StartRefusal::Kind::not_foreground_job, ""};
        return false;
    }
    const TerminalSize reported = modes_.reported_size();
    const TerminalSize size = within_model(reported);
    const char* term = std::getenv("TERM");
    const CapsLoad load = load_terminal_caps(view_.caps(), terminfo_file_, term, size.columns, size.rows);
    using Outcome = CapsLoad::Outcome;
    // Refused before anything changes, so the modes are still the ones found, in
    // this order: a type that cannot show the screen at all (known as soon as its
    // entry is read, before the memory that the cursor addresses may need), or
    // whose entry cannot be read or used, a window too small for it, memory.
    if (load.outcome == Outcome::cannot_address_cursor) {
        refusal = {StartRefusal::Kind::cannot_address_cursor, term};
        modes_.close();
        return false;
    }
    if (load.outcome == Outcome::unreadable_entry || load.outcome == Outcome::unusable_capability) {
        refusal = {.kind = load.outcome == Outcome::unreadable_entry ? StartRefusal::Kind::unreadable_entry
                                                                     : StartRefusal::Kind::unusable_capability,
                   .detail = term,
                   .cause = load.cause};
        modes_.close();
        return false;
    }
    if (size.columns < minimum_columns || size.rows < minimum_rows) {
        refusal = {StartRefusal::Kind::window_too_small, "", reported.columns, reported.rows};
        modes_.close();
        return false;
    }
    if (load.outcome == Outcome::out_of_memory) {
        refusal = {StartRefusal::Kind::out_of_memory, ""};
        modes_.close();
        return false;
    }
    view_.set_size(size);
    view_.set_link_rate(link_bytes_per_second(modes_.found_modes()));
    display_.set_size(size.columns, size.rows);
    display_.set_cursor(0, 0);
    const bool utf8 = read_locale_encoding() == TextEncoding::utf8;
    view_.set_glyphs(utf8 ? GlyphMode::utf8 : GlyphMode::ascii);
    keys_.set_utf8(utf8);

    ClosingBytes closing;
    closing.assign(view_.caps().string("sgr0").view());
    closing.append(view_.caps().string("cnorm").view());
    modes_.set_closing_bytes(closing);
    signal_owner::set_crash_restore(&modes_);
    signal_owner::install_terminal_handlers();
    modes_.enter_run_modes();
    view_.request_repaint();
    phase_ = Phase::attached;
    return true;
}

KeyCode TtyConsole::wait_key_or_stop() {
    for (;;) {
        signal_owner::check_termination_or_stop();
        handle_events_or_stop(signal_owner::take_events());
        if (const std::optional<KeyCode> key = keys_.next_key()) {
            return *key;
        }
        update_or_stop();
        if (!attached()) {
            // Only where the stop for a lost terminal came back (a process
            // service that returns): nothing more can be typed, so the run is
            // given the one key that ends it.
            signal_owner::check_termination_or_stop();
            return ctrl_break_key;
        }
        const KeyInput::Wait waited = keys_.wait_or_stop(modes_.fd());
        if (waited == KeyInput::Wait::terminal_lost) {
            lose_terminal();
        } else if (waited == KeyInput::Wait::read_failed) {
            act_on_terminal_error_or_stop();
            pause_after_error_or_stop();
        }
    }
}

void TtyConsole::discard_type_ahead() {
    if (attached()) {
        modes_.discard_input();
    }
    keys_.discard();
    // A Ctrl-C still posted came after the one being acted on: a press of its
    // own, which the stop that follows must see (a second Ctrl-C gives its
    // wait for the terminal up).
    deferred_events_ |= signal_owner::take_events(signal_owner::break_key);
}

void TtyConsole::output_drawn_or_stop() {
    if (!attached()) {
        return;
    }
    signal_owner::check_termination_or_stop();
    if (signal_owner::peek_events() != 0 || deferred_events_ != 0) {
        serve_posted_events_or_stop();
    }
    if (view_.turn_due()) {
        advance_or_stop();
    }
}

// The interrupt key stays posted: the statement's own break check acts on the
// press (the console's record of it), and a press that comes while a break is
// acted on (its ^C drawn, the stop's frame) is one that the stop's waits must
// still see; a key wait takes it into the type-ahead.
void TtyConsole::serve_posted_events_or_stop() {
    handle_events_or_stop(signal_owner::take_events(signal_owner::break_key));
}

// A printer wait: the suspend key and resizes are served as at a key wait. The
// break stays posted, for the printer's own Ctrl-C check.
void TtyConsole::catch_up_or_stop() {
    if (!attached()) {
        return;
    }
    handle_events_or_stop(signal_owner::take_events(signal_owner::break_key));
    if (attached()) {
        advance_or_stop();
    }
}

// A stop that gave its wait for the terminal up does not wait for the output
// still queued to drain either.
void TtyConsole::give_modes_back_at_the_end() {
    if (stop_wait_given_up_) {
        modes_.give_back_modes_now();
    } else {
        modes_.give_back_modes();
    }
}

// The stop closes the console's output: the terminal is brought up to date,
// waiting for it by the stop's rule, before the stop looks for a pending break.
void TtyConsole::show_all_at_stop() {
    if (!attached()) {
        return;
    }
    stopping_ = true;
    update_or_stop();
}

int TtyConsole::pending_output_handle() const {
    return attached() && view_.sending() ? modes_.fd() : -1;
}

void TtyConsole::finish() {
    if (!modes_.is_open()) {
        return;
    }
    // start() did not get as far as the terminal's modes: nothing to give back.
    if (phase_ == Phase::closed) {
        modes_.close();
        return;
    }
    // Ended while suspended (a termination signal that came with the continue
    // in the background): the terminal is in its own modes and may be another
    // job's, so it is left as it is.
    if (phase_ == Phase::given_back) {
        signal_owner::set_crash_restore(nullptr);
        modes_.close();
        phase_ = Phase::closed;
        return;
    }
    // A fault or a signal came while the terminal was given back, and the pass it
    // started will not return to that one: it puts the modes back itself.
    if (phase_ == Phase::finishing) {
        give_modes_back_at_the_end();
        return;
    }
    phase_ = Phase::finishing;
    stopping_ = true;
    // Nothing stops while finishing: the stop is what called this.
    update_or_stop(modes_.closing_bytes());
    give_modes_back_at_the_end();
    signal_owner::set_crash_restore(nullptr);
    modes_.close();
    phase_ = Phase::closed;
}

// A run in the background of its terminal must not take it over: like a job
// that uses its terminal there, it stops, and stops again every time it is
// continued in the background (bg, kill -CONT), until the shell brings it to
// the foreground. A termination signal that came with the continue ends the
// run first. Only a job whose stop the kernel discards (an orphaned process
// group) cannot wait there.
bool TtyConsole::reach_foreground_or_stop() {
    while (!modes_.in_foreground()) {
        signal_owner::check_termination_or_stop();
        if (!signal_owner::stop_for_terminal()) {
            return modes_.in_foreground();
        }
    }
    return true;
}

// The run was continued after the terminal was given back (or taken from it by
// the shell's job control): from the foreground it takes the terminal again and
// redraws the whole screen. An orphaned job in the background can neither stop
// nor use the terminal: it is refused, with the terminal left to the job that
// has it.
void TtyConsole::take_terminal_back_or_stop() {
    phase_ = Phase::given_back;
    if (!reach_foreground_or_stop()) {
        signal_owner::stop_for_lost_foreground();
        return;
    }
    // The continues that the stops above ended with are this one.
    signal_owner::take_events(~static_cast<unsigned>(signal_owner::resume));
    phase_ = Phase::attached;
    modes_.enter_run_modes();
    view_.set_size(modes_.read_size());
    view_.request_repaint();
    full_update_wanted_ = true;
}

void TtyConsole::handle_events_or_stop(unsigned events) {
    events |= deferred_events_;
    deferred_events_ = 0;
    if ((events & signal_owner::break_key) != 0) {
        keys_.push(ctrl_break_key);
    }
    if (!attached()) {
        return;
    }
    if ((events & signal_owner::resize) != 0) {
        view_.set_size(modes_.read_size());
        view_.request_repaint();
        full_update_wanted_ = true;
    }
    // Someone else stopped and continued the run: whoever had the terminal in
    // between may have changed its modes and its screen.
    if ((events & signal_owner::resume) != 0) {
        take_terminal_back_or_stop();
    }
    if ((events & signal_owner::suspend) != 0) {
        suspend_or_stop();
    }
}

// Ctrl-Z the Unix way: the terminal is put back, the process stops by the
// default action, and on SIGCONT the terminal is taken again and redrawn.
void TtyConsole::suspend_or_stop() {
    update_or_stop(modes_.closing_bytes());
    modes_.give_back_modes();
    phase_ = Phase::given_back;
    signal_owner::stop_by_suspend();
    take_terminal_back_or_stop();
    update_or_stop();
}

void TtyConsole::update_or_stop(std::string_view suffix) {
    if (!modes_.is_open() || modes_.lost()) {
        return;
    }
    const bool finishing = phase_ == Phase::finishing || stopping_;
    if (!finishing) {
        signal_owner::check_termination_or_stop();
    }
    full_update_wanted_ = false;
    view_.update_or_stop(display_, *this, suffix);
    // A terminal that failed or went away during the update: acted on here,
    // outside the view's writes.
    if (write_failed_) {
        act_on_terminal_error_or_stop();
    }
    if (!finishing) {
        signal_owner::check_termination_or_stop();
    }
}

void TtyConsole::advance_or_stop() {
    if (full_update_wanted_) {
        update_or_stop();
        return;
    }
    view_.advance(display_, *this);
    if (write_failed_) {
        act_on_terminal_error_or_stop();
    }
    signal_owner::check_termination_or_stop();
}

// The terminal's descriptor does not block: what it does not take now stays
// with the view. A write cut by a signal goes on, since the handler only
// posted a flag that the view's callers act on.
std::size_t TtyConsole::write_some(const char* bytes, std::size_t count) {
    struct TerminalHooks {
        const TtyConsole& console;
        bool before_write(std::size_t) const { return !console.modes_.lost(); }
        void came_back_early(std::size_t) const {}
        bool wait_when_full(int) const { return false; }
    };
    if (modes_.lost()) {
        return 0;
    }
    const WriteOutcome outcome = platform::write_all(modes_.fd(), bytes, count, TerminalHooks{*this});
    if (outcome.error != 0 && outcome.error != EAGAIN) {
        write_failed_ = true;
    }
    return outcome.done;
}

// Inside the stop: the stop's row of the wait rule. The terminal gets as long
// as it needs, unless a termination signal came (then 2 s in all, counted from
// the first look that saw it, across the stop's waits) or a second Ctrl-C gives
// the wait up; once given up, every later wait of the stop ends at once and
// what the terminal did not take is dropped.
bool TtyConsole::wait_writable_in_stop() {
    if (stop_wait_given_up_) {
        return false;
    }
    const Waited waited = wait_or_stop(
        {.kind = WaitKind::stop_terminal, .fd = modes_.fd(), .ready_when = POLLOUT, .fd_is_terminal = true},
        stop_clock_);
    if (waited.answer == WaitAnswer::done) {
        return !modes_.lost();
    }
    stop_wait_given_up_ = true;
    return false;
}

// The wait of a key wait, a resume or a resize for a terminal that is slow to
// take its frame: a termination signal ends the run, Ctrl-C stops it with 255
// (both from inside the wait), and the suspend key and resizes are served. A
// wait that such a signal leads to (the suspend's own update) leaves them for
// the outer one.
// With a bound, the wait is a pause for a slow link to carry what is ahead of it
// (the terminal would take more at once): only the signals and the bound.
bool TtyConsole::wait_writable_or_stop(int timeout_ms) {
    // A write that failed gives the frame up rather than waiting for a terminal
    // that may never take it; the next update draws every cell again.
    if (modes_.lost() || write_failed_) {
        return false;
    }
    if (stopping_ || phase_ == Phase::finishing) {
        return wait_writable_in_stop();
    }
    const bool for_the_link = timeout_ms >= 0;
    const std::optional<std::uint64_t> deadline =
        for_the_link ? std::optional<std::uint64_t>(monotonic_us() + static_cast<std::uint64_t>(timeout_ms) * 1000)
                     : std::nullopt;
    const Waited waited = wait_or_stop({.kind = WaitKind::terminal_output,
                                        .fd = for_the_link ? -1 : modes_.fd(),
                                        .ready_when = POLLOUT,
                                        .fd_is_terminal = !for_the_link},
                                       deadline);
    if (waited.answer == WaitAnswer::serve_terminal) {
        if (serving_wait_) {
            deferred_events_ |= signal_owner::take_events(signal_owner::break_key);
        } else {
            serving_wait_ = true;
            handle_events_or_stop(signal_owner::take_events(signal_owner::break_key));
            serving_wait_ = false;
        }
    }
    return !modes_.lost();
}

std::size_t TtyConsole::held_by_link() const { return bytes_held_by_driver(modes_.fd()); }

// The stop's last frame is the run's last state: nothing newer can come to take
// its place, so it goes as fast as the terminal takes it, within the stop's own
// bounds.
bool TtyConsole::link_pacing_allowed() const { return !stopping_ && phase_ != Phase::finishing; }

// A call on the terminal failed. Only a terminal that has really gone ends the
// run, as a hang-up; an error of a terminal that is still there is not one (EIO,
// EINVAL or ENOSPC from its driver: the frame is lost, and drawn again whole by
// the next update). A terminal that another process group took from under the
// run (a print command that made itself the foreground job) is one that the run
// has been put in the background of: it gives the modes back and waits to be
// brought to the foreground, as at a resume there.
void TtyConsole::act_on_terminal_error_or_stop() {
    write_failed_ = false;
    if (modes_.gone()) {
        lose_terminal();
        return;
    }
    if (attached() && !modes_.in_foreground()) {
        modes_.give_back_modes();
        take_terminal_back_or_stop();
    }
}

// A read that keeps failing on a terminal that is there must not turn the key
// wait into a busy loop; a signal still ends the pause at once.
void TtyConsole::pause_after_error_or_stop() {
    if (attached()) {
        wait_or_stop({.kind = WaitKind::key}, monotonic_us() + error_pause_ms * 1000);
    }
}

// The terminal went away: as if the hang-up signal came. The callers act on it
// where they are not inside a write.
void TtyConsole::lose_terminal() {
    modes_.mark_lost();
    if (phase_ != Phase::finishing) {
        phase_ = Phase::lost;
    }
    signal_owner::post_termination(SIGHUP);
}

}  // namespace pp::platform
