// Whether the terminfo database holds an entry of a name, whatever ncurses
// makes of it. setupterm answers alike for a name that it does not find and
// for a generic entry that it will not use (setupterm(3X): "the terminal could
// not be found, or ... it is a generic type"); only the first is a terminal
// type that the run may draw as ANSI.
#pragma once

namespace pp::platform {

struct TerminfoEntry {
    enum class State : unsigned char {
        absent,      // no entry of the name: a terminal type the run draws as ANSI
        present,     // there and readable: setupterm would not take it (generic)
        unreadable,  // there, but its file does not open or is no whole entry: reason says why
    };
    State state = State::absent;
    const char* reason = "";
};

// Looks for the compiled entry's file where ncurses looks (terminfo(5),
// "Fetching Compiled Descriptions"): $TERMINFO, $HOME/.terminfo, each folder of
// $TERMINFO_DIRS, then the system's folders; in each, under the name's first
// character or its two hexadecimal digits. Asked only where setupterm failed,
// so that an entry is read once: the file found is opened to learn why
// setupterm could not read it (too many open files, no permission), and closed.
TerminfoEntry find_terminfo_entry(const char* name);

}  // namespace pp::platform
