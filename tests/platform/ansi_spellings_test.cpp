// The spellings taken as the ANSI form without expansion: each gives its row's
// formatter's bytes for every parameter the largest model can give, so that
// skipping the expansion decides as the expansion would.
#include "platform/ansi_spellings.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/capability_parameters.hpp"
#include "platform/display.hpp"
#include "platform/terminfo_expansion.hpp"

namespace pp::platform {
namespace {

// The first set of parameters (up to the largest model) where the string's
// expansion is not the row's ANSI form or does not fit where the view uses it,
// or where it leaves the static variables changed; empty when there is none.
// The static variables start as given (the strings loaded before may have set
// them) and are carried from set to set, as the loader carries them.
std::string first_difference(const CapRow& row, std::string_view text, int statics_start = 0) {
    if (check_capability(row, text) != ParameterFault::none) {
        return "refused by the check";
    }
    int lowest[ExpansionTable::max_parameters] = {};
    int counts[ExpansionTable::max_parameters] = {};
    long size = 1;
    for (std::size_t i = 0; i < row.parameter_count; ++i) {
        const ParameterRange& range = row.parameters[i];
        lowest[i] = range.lowest;
        counts[i] = range.highest_for(Display::max_columns, Display::max_rows) - range.lowest + 1;
        size *= counts[i];
    }
    terminfo::StaticVariables start;
    start.values.fill(statics_start);
    terminfo::StaticVariables statics = start;
    int parameters[ExpansionTable::max_parameters] = {};
    const std::span<const int> given(parameters, row.parameter_count);
    for (long index = 0; index < size; ++index) {
        for (long i = row.parameter_count - 1, rest = index; i >= 0; --i) {
            parameters[i] = lowest[i] + static_cast<int>(rest % counts[i]);
            rest /= counts[i];
        }
        char got[max_expansion + 1];
        char expected[max_expansion];
        const std::size_t length = terminfo::expand(text, given, statics, got, max_expansion);
        const int expected_length = row.format(given, expected);
        const std::string_view got_text(got, length <= max_expansion ? length : max_expansion);
        if (length > row.longest || got_text != std::string_view(expected, static_cast<std::size_t>(expected_length)) ||
            statics.values != start.values) {
            std::string where = "at";
            for (const int parameter : given) {
                where += " " + std::to_string(parameter);
            }
            return where + ": " + std::string(got_text);
        }
    }
    return {};
}

TEST(AnsiSpellings, EachGivesItsRowsFormOverTheLargestModel) {
    for (const AnsiSpelling& spelling : ansi_spellings) {
        // Nor read nor set a static variable: as the loader finds them, or set.
        for (const int statics_start : {0, 7}) {
            EXPECT_EQ(first_difference(spelling.cap.info(), spelling.text, statics_start), "")
                << spelling.cap.info().name << " " << spelling.text << " statics " << statics_start;
        }
    }
}

// Spellings of the installed entries one step from the ANSI form: the check
// above tells each from it, so none of them could be listed.
TEST(AnsiSpellings, NearMissesDiffer) {
    const struct {
        ParamCap cap;
        std::string_view text;
    } near_misses[] = {
        {"setaf", "\x1b[3%p1%dm"},              // 8-colour entries: 38 for 8, not 90
        {"cup", "\x1b[%p1%d;%p2%dH"},           // 0-based
        {"cup", "\x1b[%i%p2%d;%p1%dH"},         // column first
        {"csr", "\x1b[%i%p1%d;%p2%dr$<99999"},  // an unclosed delay is text
        {"hpa", "\x1b[%i%p1%d`"},               // another final byte
        {"ech", "\x1b[%p1%ds\x1b[%p1%dD"},      // spaces written, then back
        {"dl", "\x1b[%p1%dM%p1%PA"},           // leaves a static variable set
        {"indn", "\x1b[%?%gA%t0%;%p1%dS"},     // reads one
    };
    for (const auto& miss : near_misses) {
        const std::string from_zero = first_difference(miss.cap.info(), miss.text);
        const std::string from_set = first_difference(miss.cap.info(), miss.text, 7);
        EXPECT_TRUE(!from_zero.empty() || !from_set.empty()) << miss.cap.info().name << " " << miss.text;
        EXPECT_FALSE(is_ansi_spelling(miss.cap, miss.text)) << miss.text;
    }
}

// Byte for byte, and for its own row only.
TEST(AnsiSpellings, MatchedExactlyAndByRow) {
    EXPECT_TRUE(is_ansi_spelling("cup", "\x1b[%i%p1%d;%p2%dH"));
    EXPECT_FALSE(is_ansi_spelling("csr", "\x1b[%i%p1%d;%p2%dH"));
    EXPECT_FALSE(is_ansi_spelling("cup", "\x1b[%i%p1%d;%p2%dH$<5>"));
    EXPECT_FALSE(is_ansi_spelling("cup", "\x1b[%i%p1%d;%p2%d"));
}

}  // namespace
}  // namespace pp::platform
