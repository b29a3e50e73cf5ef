// The console of the run on the controlling terminal: /dev/tty in raw mode as the
// keyboard, and the display drawn on it as a diff of frames.
#pragma once

#include "platform/console_hardware.hpp"

namespace pp::platform {

// The one instance. start() installs the handlers of SIGTSTP, SIGCONT and SIGWINCH
// (their dispositions are saved and put back by the process service) and the
// crash restore of the terminal's modes.
ConsoleHardware& tty_console();

}  // namespace pp::platform
