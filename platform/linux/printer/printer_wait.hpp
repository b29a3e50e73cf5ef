// The printer's waits (an open of a FIFO without a reader, a write that the
// device or the pipe does not take at once), made so that the run's signals are
// served during them as at a key wait: a termination signal ends the run, a
// Ctrl-C gives the printer up (255), the suspend key suspends and a resize
// redraws. No signal that has arrived is left unseen by a wait.
#pragma once

#include <cstdint>

#include "platform/console_hardware.hpp"

namespace pp::platform {

// How a printer's descriptor keeps a writer waiting.
enum class PrinterWaits : std::uint8_t {
    never,     // a regular file
    in_poll,   // a FIFO, a pipe, a socket or a terminal: written without blocking, waited on in poll()
    in_write,  // any other device: its driver's write waits, and a signal interrupts it
};

// What a descriptor of the printer is; a FIFO, a pipe, a socket or a terminal is
// made non-blocking here, so that its waits are poll()'s.
PrinterWaits prepare_printer(int fd);

// One turn of a printer wait, and what follows a call that came back interrupted
// or short: a termination signal or a Ctrl-C ends the run from here; the suspend
// key and resizes are served and the screen caught up (terminal may be null).
void serve_printer_wait_or_stop(ConsoleHardware* terminal);
// The printer's wait (platform/linux/run_wait): until fd takes bytes (true),
// or timeout_ms passes (-1: no bound), the suspend key, a resize or the terminal
// taking more of a frame ask to be served (false); a termination signal or
// Ctrl-C stops the run from inside. fd < 0 waits for the others only (a FIFO's
// next try). A signal that came at any instant since the flags were last looked
// at is answered.
bool wait_for_printer_or_stop(int fd, int timeout_ms, ConsoleHardware* terminal);

}  // namespace pp::platform
