// A terminal type's compiled terminfo entry, found where ncurses looks for it
// and read once into the run's own buffer.
#pragma once

#include <array>
#include <cstddef>

#include "platform/compiled_terminfo.hpp"

namespace pp::platform {

// The entry's file as read: at most one byte more than the largest entry, so
// that a larger file shows as one. Only the size bytes read are ever looked at:
// the buffer gets no values of its own, so that in the run's static state its
// 32 KiB stay untouched pages where an entry is a few KiB.
struct TerminfoFile {
    std::array<unsigned char, terminfo::largest_entry + 1> bytes;
    std::size_t size = 0;
};

struct TerminfoEntry {
    enum class State : unsigned char {
        absent,      // no entry of the name: a terminal type the run draws as ANSI
        present,     // read: entry has its capabilities
        unreadable,  // there, but its file does not open or read, or is no whole entry: reason says why
    };
    State state = State::absent;
    const char* reason = "";
    // Its capabilities, pointing into the file it was read into.
    terminfo::CompiledEntry entry{};
};

// Looks for the entry's file where ncurses looks (terminfo(5), "Fetching
// Compiled Descriptions"): $TERMINFO, $HOME/.terminfo, each folder of
// $TERMINFO_DIRS (an empty one standing for /usr/share/terminfo), then the
// system's folders; in each, under the name's first character or its two
// hexadecimal digits. The first file that opens and holds a whole entry is the
// one read, as ncurses would; where none does, the first that was there but
// could not be read says why.
TerminfoEntry read_terminfo_entry(const char* name, TerminfoFile& file);

}  // namespace pp::platform
