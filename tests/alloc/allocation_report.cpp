// Where the logged allocations were asked for, in words: each return address of a
// record turned into function and file:line by addr2line, through the object that
// holds it. The child was forked, not executed, so its addresses are the parent's.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "tests/alloc/allocation_log.hpp"

namespace pp::testing {
namespace {

const char* kind_name(AllocationKind kind) {
    switch (kind) {
    case AllocationKind::malloc_family:
        return "malloc/calloc/realloc";
    case AllocationKind::aligned:
        return "aligned allocation";
    case AllocationKind::operator_new:
        return "operator new";
    }
    return "?";
}

std::string run_command(const std::string& command) {
    std::string out;
    FILE* const pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return out;
    }
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        out += buffer;
    }
    ::pclose(pipe);
    return out;
}

std::string describe_frame(void* frame) {
    Dl_info info{};
    if (::dladdr(frame, &info) == 0 || info.dli_fbase == nullptr) {
        return "?? (no object)\n";
    }
    std::string object = info.dli_fname != nullptr ? info.dli_fname : "";
    if (object.find('/') == std::string::npos) {
        object = "/proc/self/exe";  // the main program is named as it was started
    }
    // A return address points past its call: look up the call itself.
    const auto offset = reinterpret_cast<std::uintptr_t>(frame) - reinterpret_cast<std::uintptr_t>(info.dli_fbase) - 1;
    char address[32];
    std::snprintf(address, sizeof address, "0x%jx", static_cast<std::uintmax_t>(offset));
    std::string line = run_command("addr2line -C -f -i -p -e '" + object + "' " + address + " 2>/dev/null");
    if (line.empty()) {
        line = object + "+" + address + "\n";
    }
    return line;
}

}  // namespace

std::string describe_allocations(const AllocationLog& log) {
    std::string text;
    for (int i = 0; i < log.kept; ++i) {
        const AllocationRecord& record = log.records[i];
        text += "allocation " + std::to_string(i + 1) + ": " + kind_name(record.kind) + " of " +
                std::to_string(record.size) + " bytes\n";
        // Frame 0 is the hook itself.
        for (int f = 1; f < record.depth; ++f) {
            text += "    " + describe_frame(record.frames[f]);
        }
    }
    return text;
}

}  // namespace pp::testing
