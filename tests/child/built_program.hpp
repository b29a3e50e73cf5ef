// The built primeprint as the child tests start it on the pty driver.
#pragma once

#include "tests/support/pty_driver.hpp"

namespace pp::testing {

// options with the built program at the end of its command: a command given in
// options is a program that runs primeprint (full path first).
inline PtyOptions built_program(PtyOptions options = {}) {
    options.command.emplace_back(PRIMEPRINT_BINARY);
    return options;
}

}  // namespace pp::testing
