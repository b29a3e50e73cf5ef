// The size of the terminal's window: what the terminal reports, and what the
// view cuts the model to.
#pragma once

#include "platform/display.hpp"

namespace pp::platform {

struct TerminalSize {
    int columns = Display::default_columns;
    int rows = Display::default_rows;
    bool operator==(const TerminalSize&) const = default;
};

}  // namespace pp::platform
