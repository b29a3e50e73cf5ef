// The check of a capability's parameter language: what real entries say passes,
// and every string that tparm could not be trusted with is refused with its
// fault, before tparm sees it.
#include "platform/capability_parameters.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/terminal_caps.hpp"
#include "tests/fuzz/capability_parameters_harness.hpp"

namespace pp::platform {
namespace {

// The numbers the view gives: a colour, and a row and a column.
constexpr ValueRange colour{0, 15};
constexpr ValueRange cell{0, 255};

std::string repeated(const std::string& code, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) {
        text += code;
    }
    return text;
}

struct CheckCase {
    const char* what;
    std::string format;
    std::vector<ValueRange> parameters;
    ParameterFault fault;
    std::size_t longest = 128;
};

const std::string viewdata_cup =
    "\036%?%p1%{07}%>%t\n\n\n\n\n\n\n\n%;%?%p1%{15}%>%t\n\n\n\n\n\n\n\n%;%?%p1%{4}%&%t\n\n\n\n%;%?%p1%{2}%&%t\n\n%;"
    "%?%p1%{1}%&%t\n%;%?%p2%{07}%>%t\t\t\t\t\t\t\t\t%;%?%p2%{15}%>%t\t\t\t\t\t\t\t\t%;%?%p2%{23}%>%t\t\t\t\t\t\t\t\t%;"
    "%?%p2%{31}%>%t\t\t\t\t\t\t\t\t%;%?%p2%{4}%&%t\t\t\t\t%;%?%p2%{2}%&%t\t\t%;%?%p2%{1}%&%t\t%;";

const CheckCase check_cases[] = {
    // What the system's entries say.
    {"xterm's cup", "\x1b[%i%p1%d;%p2%dH", {cell, cell}, ParameterFault::none},
    {"xterm-256color's setaf",
     "\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m", {colour}, ParameterFault::none},
    {"viewdata's cup, 63 bytes at most", viewdata_cup, {cell, cell}, ParameterFault::none},
    {"vt52's cup in characters", "\x1bY%p1%' '%+%c%p2%' '%+%c", {cell, cell}, ParameterFault::none},
    {"ctrm's bold, on a static variable", "%?%gH%{0}%=%t\x1b&dH%{1}%PH%;", {}, ParameterFault::none, 32},
    {"a Data General op", "\x1b&bn\x1b&bB%{0}%PX%{0}%PY%{1}%PW", {}, ParameterFault::none, 32},
    {"an Atari setaf that the end closes", "\x1b" "b%?%p1%{0}%=%t1%e%p1%{1}%=%t2%e?", {colour}, ParameterFault::none},
    {"a literal %", "\x1bG0%%(", {}, ParameterFault::none, 32},
    {"a dynamic variable", "%p1%Pa%ga%ga%+%d", {cell}, ParameterFault::none},
    {"else-if chains", "%?%p1%{1}%=%tA%e%p1%{2}%=%tB%eC%;", {colour}, ParameterFault::none},
    {"printf's flags and widths", "%p1%:-5d%p1%#x%p1%03o%p1% d%p1%.3d", {cell}, ParameterFault::none},
    {"the largest int", "%{2147483647}%d", {}, ParameterFault::none, 32},
    {"a division by 0, which tparm makes 0", "%p1%{0}%/%d", {cell}, ParameterFault::none},
    {"20 values on the stack", repeated("%{1}", 20), {}, ParameterFault::none},
    // A parameter used as a string: tparm would take the number for a pointer.
    {"cup with %s", "\x1b[%p1%s;%p2%dH", {cell, cell}, ParameterFault::string_parameter},
    {"setaf with %s", "\x1b[3%p1%sm", {colour}, ParameterFault::string_parameter},
    {"a formatted %s", "%p1%:-3s", {colour}, ParameterFault::string_parameter},
    {"%l", "%p1%l%d", {colour}, ParameterFault::string_parameter},
    // A parameter that is not passed: read from past the call's arguments.
    {"cup with %p9", "\x1b[%p9%d;%p2%dH", {cell, cell}, ParameterFault::parameter_not_passed},
    {"a third of two", "%p3%d", {cell, cell}, ParameterFault::parameter_not_passed},
    {"%p0", "%p0%d", {cell}, ParameterFault::parameter_not_passed},
    {"a parameter where none is passed", "\x1b[%p1%dm", {}, ParameterFault::parameter_not_passed, 32},
    // What the parameters cannot fill.
    {"a pop of an empty stack", "\x1b[%dm", {colour}, ParameterFault::unfilled},
    {"a code the language lacks", "%p1%z", {colour}, ParameterFault::unfilled},
    {"a lone % at the end", "\x1b[%", {}, ParameterFault::unfilled, 32},
    {"%t outside a conditional", "%p1%tA", {colour}, ParameterFault::unfilled},
    {"%; outside a conditional", "A%;", {colour}, ParameterFault::unfilled},
    {"a condition without %t", "%?%p1", {colour}, ParameterFault::unfilled},
    {"ways of different depths", "%?%p1%t%{1}%;%d", {colour}, ParameterFault::unfilled},
    {"21 values on the stack", repeated("%{1}", 21), {}, ParameterFault::unfilled},
    {"conditionals nested 16 deep", repeated("%?%p1%t", 16) + "A" + repeated("%;", 16), {colour},
     ParameterFault::none},
    {"conditionals nested 17 deep", repeated("%?%p1%t", 17) + "A" + repeated("%;", 17), {colour},
     ParameterFault::unfilled},
    // 6,000 in a compiled entry overflowed the check's stack at start-up.
    {"100,000 conditionals opened", repeated("%?", 100000), {cell, cell}, ParameterFault::unfilled},
    {"a constant past an int", "%{2147483648}%d", {}, ParameterFault::unfilled, 32},
    {"a sum past an int", "%{2147483647}%p1%+%d", {cell}, ParameterFault::unfilled},
    {"a product past an int", "%p1%{2147483647}%*%d", {cell}, ParameterFault::unfilled},
    {"a static variable's sum, which another string may have set to anything", "%gA%{1}%+%d", {},
     ParameterFault::unfilled, 32},
    {"INT_MIN / -1, which traps",
     "%{0}%{2147483647}%-%{1}%-%{0}%{1}%-%/%d", {}, ParameterFault::unfilled, 32},
    {"an unclosed character constant", "%'ab'", {}, ParameterFault::unfilled, 32},
    {"an unclosed integer constant", "%{12", {}, ParameterFault::unfilled, 32},
    {"a variable without a name", "%p1%P1", {colour}, ParameterFault::unfilled},
    // tparm reads "%:+" as no flag, and the rest as text of any length.
    {"a + flag", "%p1%:+" + std::string(200, '-') + "d", {cell}, ParameterFault::unfilled},
    {"a % after the flags", "%p1%:-%d", {cell}, ParameterFault::unfilled},
    // An expansion longer than the view takes.
    {"a width past the longest", "\x1b[%p1%0130d", {cell}, ParameterFault::too_long},
    {"a width that fits", "\x1b[%p1%0120d", {cell}, ParameterFault::none},
    {"4 KB of text", std::string(4000, 'x') + "%p1%d", {cell}, ParameterFault::too_long},
    {"both ways of a conditional, the longer counts", "%?%p1%t" + std::string(100, 'a') + "%e" +
                                                           std::string(130, 'b') + "%;",
     {colour}, ParameterFault::too_long},
    {"a plain string too long as it stands", std::string(33, 'x'), {}, ParameterFault::too_long, 32},
};

TEST(CapabilityParameters, EachStringIsAcceptedOrRefusedWithItsFault) {
    for (const CheckCase& c : check_cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(static_cast<int>(check_parameters(c.format, c.parameters, c.longest)), static_cast<int>(c.fault));
    }
}

// The table's rows are checked with the numbers the view gives them.
TEST(CapabilityParameters, ARowIsCheckedWithItsOwnParameters) {
    const CapRow& cup = ParamCap("cup").info();
    const CapRow& setaf = ParamCap("setaf").info();
    const CapRow& sgr0 = StringCap("sgr0").info();
    EXPECT_EQ(check_capability(cup, "\x1b[%i%p1%d;%p2%dH"), ParameterFault::none);
    EXPECT_EQ(check_capability(setaf, "\x1b[%i%p1%d;%p2%dH"), ParameterFault::parameter_not_passed);
    EXPECT_EQ(check_capability(sgr0, "\x1b[%p1%dm"), ParameterFault::parameter_not_passed);
    // A row's highest parameter at the largest model: 256 rows give "256" after %i.
    EXPECT_EQ(check_capability(cup, "%i%p1%03d" + std::string(122, 'x')), ParameterFault::none);
    EXPECT_EQ(check_capability(cup, "%i%p1%d" + std::string(126, 'x')), ParameterFault::too_long);
}

// What the fuzz target was fed and keeps, replayed through the same checks:
// the seeds and the inputs that once broke a rule.
TEST(CapabilityParametersRegression, FuzzInputsKeepTheRules) {
    int replayed = 0;
    for (const char* kept : {"tests/fuzz/corpus/capability_parameters", "tests/fuzz/regressions/capability_parameters"}) {
        const std::filesystem::path folder = std::filesystem::path(PRIMEPRINT_SOURCE_DIR) / kept;
        if (!std::filesystem::exists(folder)) {
            continue;
        }
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            std::ifstream file(entry.path(), std::ios::binary);
            const std::vector<std::uint8_t> input{std::istreambuf_iterator<char>(file),
                                                  std::istreambuf_iterator<char>()};
            const char* broken = fuzz::check_capability_string(input.data(), input.size());
            EXPECT_EQ(broken, nullptr) << entry.path() << ": " << (broken == nullptr ? "" : broken);
            ++replayed;
        }
    }
    EXPECT_GT(replayed, 0);
}

}  // namespace
}  // namespace pp::platform
