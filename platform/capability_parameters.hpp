// Whether a capability's string can be given the numbers that the view gives
// it: terminfo's parameter language (the %-codes) read once, before the string
// is expanded. Only a string it accepts is expanded (terminfo_expansion.hpp,
// byte for byte as ncurses' tparm), for tparm trusts the string: a parameter
// used as a string where a number is passed is a pointer made of the number,
// one beyond those passed is read from wherever the call's arguments end, and
// an expansion's length has no bound but the string's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace pp::platform {

struct CapRow;

// The values one parameter may have, both ends included.
struct ValueRange {
    std::int64_t lowest = 0;
    std::int64_t highest = 0;
};

enum class ParameterFault : std::uint8_t {
    none,
    string_parameter,      // %s or %l: a string where only numbers are passed
    parameter_not_passed,  // %pN beyond the parameters passed (or %p0)
    unfilled,              // a code the language lacks, a conditional left open, a pop of an
                           // empty stack, a stack too deep, conditionals nested too deep, a
                           // value past an int
    too_long,              // an expansion may be longer than the view takes
};

// The check of a string that is given parameters.size() numbers, each within
// its range, and whose expansion the view takes up to longest bytes (the string
// as it stands, with its padding, counts). A string without a %-code is its own
// expansion.
ParameterFault check_parameters(std::string_view format, std::span<const ValueRange> parameters,
                                std::size_t longest);

// The check of a capability of the table: a parameterised row with the numbers
// the view gives it at the largest model, a plain one with none.
ParameterFault check_capability(const CapRow& row, std::string_view format);

// Whether a plain capability's string holds %-codes, so that it is to be
// expanded (with no parameters) rather than sent as it stands.
inline bool has_parameter_codes(std::string_view format) { return format.find('%') != std::string_view::npos; }

}  // namespace pp::platform
