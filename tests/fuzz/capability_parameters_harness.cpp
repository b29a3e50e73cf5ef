#include "tests/fuzz/capability_parameters_harness.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/capability_parameters.hpp"
#include "platform/display.hpp"
#include "platform/terminal_caps.hpp"
#include "platform/terminfo_expansion.hpp"

// term.h defines every capability's long name as a macro: it comes last.
#include <term.h>

namespace pp::fuzz {
namespace {

using platform::CapKind;
using platform::CapRow;

// The rows whose strings the view sends: plain and parameterised.
const CapRow* pick_row(std::uint8_t byte) {
    std::array<const CapRow*, platform::cap_count> strings{};
    std::size_t count = 0;
    for (const CapRow& row : platform::cap_rows) {
        if (row.kind == CapKind::plain || row.kind == CapKind::parameterised) {
            strings[count++] = &row;
        }
    }
    return strings[byte % count];
}

// tparm's expansion, with what it held before set aside: it keeps the last
// string it read, so that a string at the same address is not read again.
const char* expand(const char* format, const int* parameters, std::size_t count) {
    tiparm("%p1%d", 0);
    switch (count) {
    case 0:
        return tiparm(format);
    case 1:
        return tiparm(format, parameters[0]);
    default:
        return tiparm(format, parameters[0], parameters[1]);
    }
}

// tparm's static variables back to 0, as our own start for each string.
void clear_static_variables() {
    std::string clearing;
    for (char name = 'A'; name <= 'Z'; ++name) {
        clearing += std::string("%{0}%P") + name;
    }
    tiparm("%p1%d", 0);
    tiparm(clearing.c_str());
}

}  // namespace

const char* check_capability_string(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return nullptr;
    }
    const CapRow& row = *pick_row(data[0]);
    const std::string text(reinterpret_cast<const char*>(data + 1), strnlen(reinterpret_cast<const char*>(data + 1), size - 1));
    if (platform::check_capability(row, text) != platform::ParameterFault::none) {
        return nullptr;
    }
    if (row.kind == CapKind::plain && !platform::has_parameter_codes(text)) {
        return nullptr;
    }
    const std::size_t longest = row.kind == CapKind::plain ? sizeof(platform::CapString{}.bytes) : row.longest;
    // Each parameter at its lowest, its highest for the largest model and in
    // between: every combination of them.
    std::array<std::array<int, 3>, platform::ExpansionTable::max_parameters> values{};
    for (std::size_t i = 0; i < row.parameter_count; ++i) {
        const platform::ParameterRange& range = row.parameters[i];
        const int highest = range.highest_for(platform::Display::max_columns, platform::Display::max_rows);
        values[i] = {range.lowest, highest, (range.lowest + highest) / 2};
    }
    std::size_t combinations = 1;
    for (std::size_t i = 0; i < row.parameter_count; ++i) {
        combinations *= 3;
    }
    clear_static_variables();
    platform::terminfo::StaticVariables statics;
    for (std::size_t index = 0; index < combinations; ++index) {
        int parameters[platform::ExpansionTable::max_parameters] = {};
        for (std::size_t i = 0, rest = index; i < row.parameter_count; ++i, rest /= 3) {
            parameters[i] = values[i][rest % 3];
        }
        const char* expanded = expand(text.c_str(), parameters, row.parameter_count);
        if (expanded == nullptr) {
            return "tparm refused a string that the check accepted";
        }
        if (std::strlen(expanded) > longest) {
            return "an accepted string expanded past the length the check allowed";
        }
        // Our own expansion, the static variables carried from one to the next
        // as tparm carries its own.
        char own[platform::max_expansion + 1];
        const std::size_t length = platform::terminfo::expand(
            text, {parameters, row.parameter_count}, statics, own, sizeof own);
        if (std::string_view(own, std::min(length, sizeof own)) != expanded) {
            return "our expansion differs from tparm's";
        }
    }
    return nullptr;
}

}  // namespace pp::fuzz
