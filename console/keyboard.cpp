/*
 * Turns 16-bit key codes into the single bytes that callers read, and stops the run on a break.
 * The hook only sets a flag; read_key looks at it through break_check once it has its result, and
 * act_on_break then does the work outside the handler.
 */
#include "console/keyboard.hpp"

#include "console/screen.hpp"
#include "runtime/fault_handlers.hpp"

namespace pp::console {
namespace {

constexpr std::uint8_t ctrl_c_code = 3;
constexpr std::uint8_t break_notice[] = {'^', 'C', '\r', '\n'};

}  // namespace

std::uint8_t read_key(Console& console) {
    ScreenState& s = console.state;
    std::uint8_t result = 0;
    if (s.pending_scan_code != 0) {
        result = s.pending_scan_code;
        s.pending_scan_code = 0;
    } else {
        const platform::KeyCode key = console.hardware->wait_key_or_stop();
        const std::uint8_t character = platform::key_char(key);
        const std::uint8_t scan = platform::key_scan(key);
        if (character != 0) {
            result = character;
        } else if (scan != 0) {
            // The result stays 0 to announce the extended key: 0x4800 gives 0 now and 0x48 at the
            // next call.
            s.pending_scan_code = scan;
        } else {
            result = ctrl_c_code;
        }
    }
    break_check(console);
    return result;
}

void act_on_break(Console& console) {
    console.state.break_pending.store(false);
    console.hardware->discard_type_ahead();
    for (const std::uint8_t byte : break_notice) {
        put_screen_char(console, byte);
    }
    runtime::ctrl_c_handler(*console.run);
}

void ctrl_break_hook(Console& console) { console.state.break_pending.store(true); }

}  // namespace pp::console
