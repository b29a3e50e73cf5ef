// The display and the keyboard as the console sees them: the PC's video memory and
// its type-ahead buffer, whatever stands behind them.
#pragma once

#include <cstdint>

#include "platform/display.hpp"

namespace pp::platform {

// A 16-bit key code as the keyboard delivers it: character code in the low byte,
// scan code in the high byte. 0000h is the Ctrl-Break code.
using KeyCode = std::uint16_t;
constexpr KeyCode ctrl_break_key = 0x0000;
constexpr std::uint8_t key_char(KeyCode key) { return static_cast<std::uint8_t>(key & 0xFF); }
constexpr std::uint8_t key_scan(KeyCode key) { return static_cast<std::uint8_t>(key >> 8); }
constexpr KeyCode make_key(std::uint8_t character, std::uint8_t scan) {
    return static_cast<KeyCode>(character | (scan << 8));
}

// The smallest terminal that the program's screen fits: its rows are 80 columns
// wide and the key-wait prompt stands on row 24 (the classic terminal's size).
// A smaller one would wrap the title and lose the prompt.
inline constexpr int minimum_columns = 80;
inline constexpr int minimum_rows = 24;

// Why the console could not start: there is no terminal (detail: the system's
// reason), the run is in the background of its terminal and cannot be brought
// to the foreground, its type cannot show a screen (detail: the type's name),
// its window is smaller than the screen (columns, rows: its size), or memory ran
// out.
struct StartRefusal {
    enum class Kind : std::uint8_t {
        no_terminal,
        not_foreground_job,
        cannot_address_cursor,
        // The entry is there but could not be read (cause: why).
        unreadable_entry,
        // A capability of the entry that the run cannot use safely (cause: its name).
        unusable_capability,
        window_too_small,
        out_of_memory,
    };
    Kind kind = Kind::no_terminal;
    const char* detail = "";
    int columns = 0;
    int rows = 0;
    const char* cause = "";
};

// A call whose name ends in _or_stop may end the run from inside it: a
// termination signal, or the interrupt key while it waits, is acted on there
// through the stops that the run installed, and the call does not return.
class ConsoleHardware {
public:
    // Takes over the screen and the keyboard and sizes the display. On failure it
    // returns false, says why in refusal, and has changed nothing.
    virtual bool start_or_stop(StartRefusal& refusal) = 0;
    virtual Display& display() = 0;
    // The next key of the type-ahead, waiting for one. The view is brought up to
    // date before the wait.
    virtual KeyCode wait_key_or_stop() = 0;
    virtual void discard_type_ahead() = 0;
    // The console drew a statement's output: the view may catch up with the
    // display, at most every 1/50 s, so that a long listing costs a bounded
    // number of terminal writes.
    virtual void output_drawn_or_stop() = 0;
    // Gives the view a turn now, without waiting for the terminal, and serves the
    // suspend key and resizes as at a key wait: the program waits on something
    // other than the keyboard (a printer that stalls).
    virtual void catch_up_or_stop() = 0;
    // A handle that a wait elsewhere (a printer's) watches for writing beside its
    // own, so that the view can go on with a frame that the terminal did not take
    // at once; -1 when the view has nothing to send.
    virtual int pending_output_handle() const { return -1; }
    // The stop closes the console's output: the view is brought up to date,
    // waiting for the terminal by the rule of the stop's waits, so that a break
    // that comes meanwhile is still the stop's to act on. Nothing stops here.
    virtual void show_all_at_stop() {}
    // Brings the view up to date and gives the screen and keyboard back as they
    // were found. Safe to call more than once, and before start.
    virtual void finish() = 0;

protected:
    ~ConsoleHardware() = default;
};

}  // namespace pp::platform
