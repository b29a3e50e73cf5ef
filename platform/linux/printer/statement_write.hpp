// A printer statement written whole to a descriptor, the way every kind of
// printer takes it: the rest of a part taken, and a wait in which the terminal
// catches up and the run's signals are served (platform/linux/printer/printer_wait.hpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/console_hardware.hpp"
#include "platform/linux/printer/printer_wait.hpp"

namespace pp::platform {

// Where a statement goes: the descriptor, how it keeps a writer waiting, and the
// terminal that is brought up to date (and serves the suspend key and resizes)
// while the printer waits, so that the screen never stays behind for as long as
// the printer does (may be null).
struct StatementTarget {
    int fd = -1;  // borrowed: the printer that writes here owns it
    PrinterWaits waits = PrinterWaits::never;
    ConsoleHardware* terminal = nullptr;
};

// 0 when every byte was taken, else the errno of the call that failed.
int write_statement_or_stop(const StatementTarget& target, const std::uint8_t* bytes, std::size_t count);

}  // namespace pp::platform
