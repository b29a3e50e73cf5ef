// Single keys, and the Ctrl-Break that the interrupt key records.
#pragma once

#include <cstdint>

#include "console/console.hpp"

namespace pp::console {

// A key's character code; an extended key gives 0 now and its scan code at the
// next call; the Ctrl-Break code gives 3.
std::uint8_t read_key(Console& console);

// A pending Ctrl-Break acted on: the type-ahead discarded, the notice drawn,
// the run stopped with 255.
[[noreturn]] void act_on_break(Console& console);
// Acts on a pending Ctrl-Break. Returns only when no break is pending. In line:
// it comes after every screen statement.
inline void break_check(Console& console) {
    if (console.state.break_pending.load()) {
        act_on_break(console);
    }
}

// The interrupt key's hook on a console: it only records the break, so it is
// async-signal-safe.
void ctrl_break_hook(Console& console);

}  // namespace pp::console
