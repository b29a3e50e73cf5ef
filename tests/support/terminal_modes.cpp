/*
 * Compares two sets of terminal modes field by field and turns one into octal text, with no state
 * and no call to a terminal.
 */
#include "tests/support/terminal_modes.hpp"

#include <cstdio>
#include <cstring>

namespace pp::testing {

bool same_modes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

std::string describe_modes(const termios& modes) {
    char text[128];
    // Control characters are left out, so two sets that differ only there read alike.
    std::snprintf(text, sizeof text, "iflag %o oflag %o cflag %o lflag %o", modes.c_iflag, modes.c_oflag,
                  modes.c_cflag, modes.c_lflag);
    return text;
}

}  // namespace pp::testing
