// A capability's string checked as the loading checks it and, where the check
// accepts it, expanded by terminfo's own tparm and by the program's own
// expansion with the parameters the view gives it, which must give the same
// bytes; shared by the fuzz target and its regression test.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pp::fuzz {

// The first byte picks a row of the capability table (a plain or a
// parameterised one); the rest, up to a NUL as in a compiled entry, is its
// string. Returns nullptr when every rule held, otherwise the rule that broke.
const char* check_capability_string(const std::uint8_t* data, std::size_t size);

}  // namespace pp::fuzz
