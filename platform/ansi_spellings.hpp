// The spellings of parameterised capabilities that the installed entries of
// the common terminals (xterm and its kin, linux, vt100, screen, tmux) use and
// that give exactly their row's ANSI formatter's bytes for every parameter up
// to the largest model. An entry whose string is one of them byte for byte is
// formatted on the spot without expanding it at start-up; any other string is
// expanded and compared as before. The test expands each one over its row's
// whole domain, so a spelling listed here in error fails it.
#pragma once

#include <string_view>

#include "platform/terminal_caps.hpp"

namespace pp::platform {

struct AnsiSpelling {
    ParamCap cap;
    std::string_view text;  // as the compiled entry holds it
};

inline constexpr AnsiSpelling ansi_spellings[] = {
    // xterm-256color's, screen-256color's and tmux-256color's: 8-15 as xterm's
    // bright 9n; the 8-colour entries' "ESC [ 3%p1%d m" gives 38 for 8, so it
    // is not here.
    {"setaf", "\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m"},
    {"setab", "\x1b[%?%p1%{8}%<%t4%p1%d%e%p1%{16}%<%t10%p1%{8}%-%d%e48;5;%p1%d%;m"},
    {"setab", "\x1b[4%p1%dm"},
    {"cup", "\x1b[%i%p1%d;%p2%dH"},
    {"csr", "\x1b[%i%p1%d;%p2%dr"},
    {"ech", "\x1b[%p1%dX"},
    {"indn", "\x1b[%p1%dS"},
    {"dl", "\x1b[%p1%dM"},
    {"hpa", "\x1b[%i%p1%dG"},
    {"vpa", "\x1b[%i%p1%dd"},
    {"cub", "\x1b[%p1%dD"},
    {"cuf", "\x1b[%p1%dC"},
    {"cuu", "\x1b[%p1%dA"},
    {"cud", "\x1b[%p1%dB"},
};

constexpr bool is_ansi_spelling(ParamCap cap, std::string_view text) {
    for (const AnsiSpelling& spelling : ansi_spellings) {
        if (spelling.cap.row() == cap.row() && spelling.text == text) {
            return true;
        }
    }
    return false;
}

}  // namespace pp::platform
