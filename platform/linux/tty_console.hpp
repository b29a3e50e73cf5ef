// The console of the run on the controlling terminal: /dev/tty in raw mode (the
// terminal's modes), the keyboard read from it (key input) and the display drawn
// on it as a diff of frames (the view), through the phases of the run.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/console_hardware.hpp"
#include "platform/linux/key_input.hpp"
#include "platform/linux/terminal_modes.hpp"
#include "platform/linux/terminal_view.hpp"

namespace pp::platform {

// start() installs the handlers of SIGTSTP, SIGCONT and SIGWINCH (their
// dispositions are saved and put back by the signal owner) and the crash restore
// of the terminal's modes.
class TtyConsole final : public ConsoleHardware, private TerminalOutput {
public:
    bool start(StartRefusal& refusal) override;
    Display& display() override { return display_; }
    KeyCode wait_key() override;
    // The Ctrl-Break code that a SIGINT put in the type-ahead goes with it.
    void discard_type_ahead() override;
    void output_drawn() override;
    void catch_up() override;
    void finish() override;

private:
    enum class Phase : std::uint8_t {
        closed,     // before start, and after finish
        attached,   // the run has the terminal
        lost,       // the terminal went away (end of file, EIO) while attached
        finishing,  // finish() is giving the terminal back
    };

    bool attached() const { return phase_ == Phase::attached; }
    bool write_all(const char* bytes, std::size_t count) override;
    void handle_events(unsigned events);
    void suspend();
    void update(std::string_view suffix = {});
    void lose_terminal();

    Display display_;
    TerminalModes modes_;
    KeyInput keys_;
    TerminalView view_;
    Phase phase_ = Phase::closed;
    // Signal events taken from the owner but not yet acted on.
    unsigned deferred_events_ = 0;
};

}  // namespace pp::platform
