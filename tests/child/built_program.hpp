// The built primeprint as the child tests start it on the pty driver.
#pragma once

#include <chrono>

#include "tests/support/pty_driver.hpp"

namespace pp::testing {

// options with the built program at the end of its command: a command given in
// options is a program that runs primeprint (full path first).
inline PtyOptions built_program(PtyOptions options = {}) {
    options.command.emplace_back(PRIMEPRINT_BINARY);
    return options;
}

// The bounds of the tests that take a run through its listing or hold it under
// strace: under a full machine these take several times as long as alone.
inline constexpr std::chrono::seconds output_bound{20};
inline constexpr std::chrono::seconds exit_bound{30};

}  // namespace pp::testing
