// The terminal's capabilities loaded once from terminfo.
#pragma once

#include "platform/terminal_caps.hpp"

namespace pp::platform {

// Loads the capabilities of the terminal named term (may be null) on the
// terminal fd; the cup table, when one is needed, covers columns x rows.
// Falls back to set_ansi_caps for whatever is missing.
void load_terminal_caps(TerminalCaps& caps, int fd, const char* term, int columns, int rows);

}  // namespace pp::platform
