/*
 * Turns a run-time error message and the symbol table that nm prints into numbers on one scale, so
 * that a caller can check whether the reported location falls inside a routine's range.
 */
#include "tests/child/message_location.hpp"

#include <cstdio>
#include <regex>
#include <sstream>

namespace pp::testing {

MessageLocation parse_error_message(const std::string& message) {
    static const std::regex pattern("^Runtime error ([0-9]{3}) at ([0-9A-F]{4}):([0-9A-F]{4})\\.\r\n$");
    std::smatch match;
    if (!std::regex_match(message, match, pattern)) {
        return {};
    }
    // The segment fills the high 16 bits, so 0001:0A2C becomes 0x10A2C; the code is read as
    // decimal, leading zeros included.
    return {true, static_cast<unsigned>(std::stoul(match[1])),
            std::stoul(match[2], nullptr, 16) << 16 | std::stoul(match[3], nullptr, 16)};
}

SymbolRange symbol_range(const std::string& binary, const std::string& demangled_prefix) {
    const std::string command = "nm -C -S --defined-only '" + binary + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return {};
    }
    unsigned long base = 0;
    SymbolRange found;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::istringstream fields(line);
        std::string address;
        std::string size;
        std::string kind;
        fields >> address >> size;
        if (size.size() == 1) {  // a symbol without a size: address, kind, name
            kind = size;
            size.clear();
        } else {
            fields >> kind;
        }
        std::string name;
        // Demangled names hold spaces, as in "f(int, char)", so the rest of the line is taken
        // whole.
        std::getline(fields >> std::ws, name);
        if (name == "__executable_start") {
            base = std::stoul(address, nullptr, 16);
        } else if (!size.empty() && (kind == "T" || kind == "t") && name.rfind(demangled_prefix, 0) == 0) {
            // The end is exclusive, and a later match replaces an earlier one.
            found = {true, std::stoul(address, nullptr, 16), std::stoul(address, nullptr, 16) + std::stoul(size, nullptr, 16)};
        }
    }
    ::pclose(pipe);
    // Subtracted only after the loop, since the base's line may follow the match.
    found.start -= base;
    found.end -= base;
    return found;
}

}  // namespace pp::testing
