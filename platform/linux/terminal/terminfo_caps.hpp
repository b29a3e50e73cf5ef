// The terminal's capabilities loaded once from terminfo.
#pragma once

#include <cstdint>

#include "platform/linux/terminal/terminfo_entry.hpp"
#include "platform/terminal_caps.hpp"

namespace pp::platform {

// What came of loading a terminal type's entry: either the capabilities to draw
// with, or why the terminal cannot be drawn.
struct CapsLoad {
    enum class Outcome : std::uint8_t {
        loaded,
        // No cup, or a hardcopy or generic entry: nothing can be drawn where it
        // belongs.
        cannot_address_cursor,
        // The entry is there but could not be read (too many open files, no
        // permission, a file that is no whole entry): cause says why.
        unreadable_entry,
        // A capability that the run cannot use safely (its parameters, its
        // length): cause is its terminfo name. Drawn with less than its entry
        // says, or with a stand-in, it would show something else than the screen.
        unusable_capability,
        out_of_memory,
    };
    Outcome outcome = Outcome::loaded;
    const char* cause = "";
};

// Loads the capabilities of the terminal named term (may be null), reading its
// entry's file once into file; the tables of parameterised capabilities,
// where they are needed, cover a model of columns x rows. A name without an
// entry gets set_ansi_caps; a known one gets what its entry has and nothing
// else; with NO_COLOR set and not empty, either is drawn without colours. The
// capabilities are to be used only where the outcome is loaded.
[[nodiscard]] CapsLoad load_terminal_caps(TerminalCaps& caps, TerminfoFile& file, const char* term, int columns,
                                          int rows);

}  // namespace pp::platform
