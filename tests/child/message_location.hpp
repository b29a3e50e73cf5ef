// Where the run-time error message says that the run stopped, and where the
// routines of an executable lie, to hold the one against the other.
#pragma once

#include <string>

namespace pp::testing {

// The run-time error message's location as one number: segment and offset.
struct MessageLocation {
    bool found = false;
    unsigned code = 0;
    unsigned long location = 0;
};
MessageLocation parse_error_message(const std::string& message);

// The address range of a symbol of the built executable, from its symbol table,
// relative to the image's first byte (the same base as the message's locations).
struct SymbolRange {
    bool found = false;
    unsigned long start = 0;
    unsigned long end = 0;
};
SymbolRange symbol_range(const std::string& binary, const std::string& demangled_prefix);

}  // namespace pp::testing
