// The console: the screen state and the display and keyboard it drives.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/console_hardware.hpp"
#include "platform/display.hpp"
#include "platform/process.hpp"
#include "runtime/channel.hpp"
#include "runtime/run_time.hpp"

namespace pp::console {

struct ScreenState {
    std::uint8_t current_attribute = platform::default_attribute;
    // The attribute that restore_normal_attribute brings back.
    std::uint8_t normal_attribute = platform::default_attribute;
    // The window, 0-based screen cells, inclusive.
    std::uint8_t window_left = 0;
    std::uint8_t window_top = 0;
    std::uint8_t window_right = platform::Display::default_columns - 1;
    std::uint8_t window_bottom = platform::Display::default_rows - 1;
    // An extended key's scan code, announced by a 0 and returned by the next read.
    std::uint8_t pending_scan_code = 0;
    // Set by the interrupt key's handler, acted on by break_check.
    std::atomic<bool> break_pending{false};
};
static_assert(std::atomic<bool>::is_always_lock_free);

struct Console final : platform::BreakRecorder {
    ScreenState state;
    platform::ConsoleHardware* hardware = nullptr;
    // The hardware's display, looked up once: every drawn byte goes through it.
    platform::Display* screen = nullptr;
    // The run that a break stops.
    runtime::RunTime* run = nullptr;

    platform::Display& display() const { return *screen; }
    // Inside the interrupt key's handler: ctrl_break_hook on this console.
    void record_break() override;
};

// Takes over the display and the keyboard of the run's console hardware, sets up
// the screen state and binds both console channels of the run anew to the
// console's devices. Without a terminal the run ends here with status 1.
void init_console_or_stop(Console& console, runtime::RunTime& run);

// The steps of init_console_or_stop that work on a given console, for tests of the model:
// the state from the display, and the channels bound and opened on the console.
void attach_console(Console& console, platform::ConsoleHardware& hardware, runtime::RunTime& run);
void bind_console_channels(Console& console, runtime::TextChannel& input, runtime::TextChannel& output);

}  // namespace pp::console
