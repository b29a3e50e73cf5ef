// The blinking prompt that holds the screen until a key is pressed.
#pragma once

#include "app/run_context.hpp"

namespace pp::app {

// Leaves the attribute at 9Fh and the cursor at column 1 of row 25.
void wait_for_key(RunContext& run);

}  // namespace pp::app
