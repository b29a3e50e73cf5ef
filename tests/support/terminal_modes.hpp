// A terminal's modes as the tests compare them: a run must leave its terminal
// with the modes it found.
#pragma once

#include <termios.h>

#include <string>

namespace pp::testing {

// Whether two sets of terminal modes are the same in every flag and control
// character.
bool same_modes(const termios& a, const termios& b);
std::string describe_modes(const termios& modes);

}  // namespace pp::testing
