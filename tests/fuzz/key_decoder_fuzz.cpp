// libFuzzer target: the key decoder against arbitrary bytes and timing.
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/key_decoder_harness.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (pp::fuzz::check_key_decoder_run(data, size) != nullptr) {
        __builtin_trap();
    }
    return 0;
}
