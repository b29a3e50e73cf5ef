// The console of the run on the controlling terminal: /dev/tty in raw mode (the
// terminal's modes), the keyboard read from it (key input) and the display drawn
// on it as a diff of frames (the view), through the phases of the run.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/console_hardware.hpp"
#include "platform/linux/terminal/key_input.hpp"
#include "platform/linux/terminal/terminal_modes.hpp"
#include "platform/linux/terminal/terminal_view.hpp"
#include "platform/linux/terminal/terminfo_entry.hpp"
#include "platform/wait_rule.hpp"

namespace pp::platform {

// start() installs the handlers of SIGTSTP, SIGCONT and SIGWINCH (their
// dispositions are saved and put back by the signal owner) and the crash restore
// of the terminal's modes.
class TtyConsole final : public ConsoleHardware, private TerminalOutput {
public:
    // A run that is not the terminal's foreground job first waits to be brought
    // there (stopped as a background job is); where it cannot be, start refuses.
    bool start_or_stop(StartRefusal& refusal) override;
    Display& display() override { return display_; }
    KeyCode wait_key_or_stop() override;
    // The Ctrl-Break code that a SIGINT put in the type-ahead goes with it.
    void discard_type_ahead() override;
    // The view takes a turn when one is due, and never waits for the terminal.
    void output_drawn_or_stop() override;
    void catch_up_or_stop() override;
    int pending_output_handle() const override;
    void show_all_at_stop() override;
    void finish() override;

private:
    enum class Phase : std::uint8_t {
        closed,     // before start, and after finish
        attached,   // the run has the terminal
        given_back, // suspended: the terminal is in its own modes until the run is
                    // continued in the foreground
        lost,       // the terminal went away (hung up) while attached, or cannot be used
        finishing,  // finish() is giving the terminal back
    };

    bool attached() const { return phase_ == Phase::attached; }
    std::size_t write_some(const char* bytes, std::size_t count) override;
    bool wait_writable_or_stop(int timeout_ms) override;
    bool wait_writable_in_stop();
    std::size_t held_by_link() const override;
    bool link_pacing_allowed() const override;
    void give_modes_back_at_the_end();
    bool reach_foreground_or_stop();
    void take_terminal_back_or_stop();
    void handle_events_or_stop(unsigned events);
    // The events posted since the last statement, taken and acted on (but the
    // interrupt key). Out of line: output_drawn_or_stop comes at every statement
    // and rarely finds any.
    [[gnu::noinline]] void serve_posted_events_or_stop();
    void suspend_or_stop();
    // Brings the terminal fully up to date, waiting for it as long as it needs.
    void update_or_stop(std::string_view suffix = {});
    // A turn of the view that never waits; a resume or a resize served just
    // before asks for the full update instead.
    void advance_or_stop();
    void act_on_terminal_error_or_stop();
    void pause_after_error_or_stop();
    void lose_terminal();

    // How long a key wait rests after a read error on a terminal that is there.
    static constexpr int error_pause_ms = 20;

    Display display_;
    TerminalModes modes_;
    KeyInput keys_;
    TerminalView view_;
    // The terminal type's entry, read into it once at start.
    TerminfoFile terminfo_file_;
    Phase phase_ = Phase::closed;
    // Signal events taken from the owner but not yet acted on.
    unsigned deferred_events_ = 0;
    // A resume or a resize was served: the terminal is brought fully up to date.
    bool full_update_wanted_ = false;
    // A wait for the terminal serves the run's signals; one that such a signal
    // leads to (the suspend's) serves only the termination signals.
    bool serving_wait_ = false;
    // A write to the terminal failed (not for want of room): acted on once the
    // view's call is over.
    bool write_failed_ = false;
    // The stop has begun: the terminal's waits follow the stop's rule, and
    // nothing stops the run again.
    bool stopping_ = false;
    // A wait of the stop gave the terminal up: the later ones end at once, and
    // the modes go back without waiting for the output to drain.
    bool stop_wait_given_up_ = false;
    // The stop's waits share the grace that a termination signal starts.
    WaitClock stop_clock_;
};

}  // namespace pp::platform
