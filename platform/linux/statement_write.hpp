// A printer statement written whole to a descriptor, the way every kind of
// printer takes it: the rest of a part taken, a wait that lets the terminal catch
// up first, and the signals that may end the run between statements.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/console_hardware.hpp"

namespace pp::platform {

// Where a statement goes: the descriptor, whether it can keep a writer waiting
// (a FIFO, a pipe, a device), and the terminal that is brought up to date before
// a write that would wait, so that the screen never stays behind for as long as
// the printer does (may be null).
struct StatementTarget {
    int fd = -1;
    bool may_wait = false;
    ConsoleHardware* terminal = nullptr;
};

// 0 when every byte was taken, else the errno of the call that failed.
int write_statement(const StatementTarget& target, const std::uint8_t* bytes, std::size_t count);

}  // namespace pp::platform
