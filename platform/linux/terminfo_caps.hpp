// The terminal's capabilities loaded once from terminfo.
#pragma once

#include "platform/terminal_caps.hpp"

namespace pp::platform {

// Loads the capabilities of the terminal named term (may be null) on the
// terminal fd; the cup table, when one is needed, covers columns x rows. A name
// without an entry gets set_ansi_caps; a known one gets what its entry has and
// nothing else. A hardcopy or generic entry cannot address the cursor, and a
// capability the run cannot use is named in caps.unusable: neither is drawn.
// Returns false when memory ran out on the way (the capabilities are then not
// to be used).
[[nodiscard]] bool load_terminal_caps(TerminalCaps& caps, int fd, const char* term, int columns, int rows);

}  // namespace pp::platform
