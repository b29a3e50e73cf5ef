// The program's own variables.
#pragma once

#include <cstdint>

namespace pp::app {

struct ProgramVariables {
    std::int32_t first_value = 0;
    std::int32_t last_value = 0;
    std::int32_t candidate = 0;
};

}  // namespace pp::app
