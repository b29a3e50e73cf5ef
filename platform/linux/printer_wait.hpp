// The printer's calls that may wait (an open of a FIFO without a reader, a write
// that the device or the pipe does not take at once), made so that the run's
// signals are served during the wait as at a key wait: a termination signal ends
// the run, a Ctrl-C gives the printer up (255), the suspend key suspends and a
// resize redraws. No signal that has arrived is left unseen by a wait.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/console_hardware.hpp"

namespace pp::platform {

// A path under /dev/ (but not /dev/shm/) names a device that must already be
// there: it is opened without O_CREAT.
bool names_device(const char* path);

// How a printer's descriptor keeps a writer waiting.
enum class PrinterWaits : std::uint8_t {
    never,       // a regular file
    in_poll,     // a FIFO, a socket or a terminal: written without blocking, waited on in poll()
    in_write,    // any other device: its driver's write waits, and a signal interrupts it
};

// The DOS create of the printer's path: a descriptor, or -errno. terminal: told
// to catch up (and serve the suspend key and resizes) while the open waits; may
// be null.
int open_printer_path(const char* path, ConsoleHardware* terminal);
// What the descriptor that open_printer_path gave is; a FIFO, a socket or a
// terminal is made non-blocking here.
PrinterWaits prepare_printer(int fd);

// One statement, written whole: 0, or the errno of the call that failed.
int write_printer_statement(int fd, PrinterWaits waits, const std::uint8_t* bytes, std::size_t count,
                            ConsoleHardware* terminal);

}  // namespace pp::platform
