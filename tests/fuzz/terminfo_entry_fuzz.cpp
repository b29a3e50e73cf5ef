// libFuzzer target: the reader of compiled terminfo entries on arbitrary
// files. A file it takes gives every slot of every section without reading
// past the file, and each string ends inside it; a file it refuses says why.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/compiled_terminfo.hpp"
#include "platform/terminfo_names.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pp::platform::terminfo;
    CompiledEntry entry;
    const char* reason = entry.read({data, size});
    if (reason != nullptr) {
        if (*reason == '\0' || entry.string(0) != nullptr || entry.flag(0) || entry.number(0) != -1) {
            __builtin_trap();
        }
        return 0;
    }
    const auto* end = reinterpret_cast<const char*>(data + size);
    // Beyond the standard lists too: an entry may count more.
    for (std::size_t slot = 0; slot < names_of(Section::strings).size() + 64; ++slot) {
        const char* text = entry.string(slot);
        if (text != nullptr && (text < reinterpret_cast<const char*>(data) || text + std::strlen(text) >= end)) {
            __builtin_trap();
        }
        if (entry.number(slot) < -1) {
            __builtin_trap();
        }
        (void)entry.flag(slot);
    }
    return 0;
}
