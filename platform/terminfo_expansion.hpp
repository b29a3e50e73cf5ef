// terminfo(5)'s parameter language ("Parameterized Strings") run on numbers:
// what tparm gives, byte for byte, for a string that check_parameters accepts
// (platform/capability_parameters.hpp), with no heap and no terminfo. Strings it
// refuses still expand to something bounded and never read past their end.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace pp::platform::terminfo {

// The static variables (%PA to %PZ): set by one expansion and read by a later
// one of the same entry, in the order the entry's strings are expanded; zero
// before the first.
struct StaticVariables {
    std::array<int, 26> values{};
};

// Writes the expansion of format with these parameters (the first nine; any
// not given are 0) to out, at most capacity bytes. Returns its length, or
// capacity + 1 when it is longer (out then holds its first capacity bytes).
std::size_t expand(std::string_view format, std::span<const int> parameters, StaticVariables& statics, char* out,
                   std::size_t capacity);

}  // namespace pp::platform::terminfo
