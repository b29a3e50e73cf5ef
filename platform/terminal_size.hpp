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

// The size as the display can hold it.
constexpr TerminalSize within_model(TerminalSize size) {
    return {size.columns < Display::max_columns ? size.columns : Display::max_columns,
            size.rows < Display::max_rows ? size.rows : Display::max_rows};
}

}  // namespace pp::platform
