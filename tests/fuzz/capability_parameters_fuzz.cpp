// libFuzzer target: the check of a capability's parameter language against
// arbitrary strings, and tparm against the program's own expansion on every
// string that it accepts.
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/capability_parameters_harness.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (pp::fuzz::check_capability_string(data, size) != nullptr) {
        __builtin_trap();
    }
    return 0;
}
