// The program's own terminfo: the reader of compiled entries, the names of
// their capabilities and the expansion of their strings, each held to what
// ncurses' libtinfo makes of the same entries and strings, over every entry
// the machine has. The program does not link libtinfo; only this test does.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/capability_parameters.hpp"
#include "platform/compiled_terminfo.hpp"
#include "platform/display.hpp"
#include "platform/linux/terminal/terminfo_entry.hpp"
#include "platform/terminal_caps.hpp"
#include "platform/terminfo_expansion.hpp"
#include "platform/terminfo_names.hpp"
#include "tests/support/test_files.hpp"

// term.h defines every capability's long name as a macro: it comes last.
#include <term.h>

namespace pp::platform {
namespace {

using terminfo::Section;

// Every standard name of each section, in the slots of a compiled entry, is
// libtinfo's.
TEST(TerminfoNames, AreLibtinfosInTheirOrder) {
    const struct {
        Section section;
        NCURSES_CONST char* const* names;
    } sections[] = {{Section::flags, boolnames}, {Section::numbers, numnames}, {Section::strings, strnames}};
    for (const auto& s : sections) {
        std::vector<std::string> theirs;
        for (NCURSES_CONST char* const* name = s.names; *name != nullptr; ++name) {
            theirs.emplace_back(*name);
        }
        const std::vector<std::string> ours(terminfo::names_of(s.section).begin(), terminfo::names_of(s.section).end());
        EXPECT_EQ(ours, theirs);
        for (std::size_t slot = 0; slot < theirs.size(); ++slot) {
            EXPECT_EQ(terminfo::index_of(s.section, theirs[slot]), slot) << theirs[slot];
        }
        EXPECT_EQ(terminfo::index_of(s.section, "no-such-capability"), std::nullopt);
    }
}

// An environment that sends both readers to the system's folders only.
class SystemTerminfo : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"TERMINFO", "TERMINFO_DIRS", "HOME"}) {
            if (const char* value = std::getenv(name)) {
                saved_[name] = value;
            }
            ::unsetenv(name);
        }
        null_ = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        ASSERT_GE(null_, 0);
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            ::setenv(name.c_str(), value.c_str(), 1);
        }
        ::close(null_);
    }

    static std::set<std::string> installed_names() {
        std::set<std::string> names;
        for (const char* folder : {"/usr/share/terminfo", "/lib/terminfo", "/etc/terminfo"}) {
            std::error_code error;
            for (const auto& file : std::filesystem::recursive_directory_iterator(folder, error)) {
                // An entry's file is in a folder named by its first letter
                // or its two hexadecimal digits; others are notes.
                if (file.is_regular_file() && file.path().parent_path().filename().string().size() <= 2) {
                    names.insert(file.path().filename().string());
                }
            }
        }
        return names;
    }

    std::map<std::string, std::string> saved_;
    int null_ = -1;
};

// What the loaded terminal's entry has in a slot, as libtinfo read it. The
// TERMTYPE is the first member of TERMINAL (term.h's own capability macros
// read it so).
const TERMTYPE& loaded_type() { return *reinterpret_cast<const TERMTYPE*>(cur_term); }

std::optional<std::string> their_string(std::size_t slot) {
    const char* value = loaded_type().Strings[slot];
    if (value == nullptr || value == reinterpret_cast<const char*>(-1)) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::string> our_string(const terminfo::CompiledEntry& entry, std::size_t slot) {
    const char* value = entry.string(slot);
    return value == nullptr ? std::nullopt : std::optional<std::string>(value);
}

// The same parameters, expanded by tiparm; what it last read set aside, so that
// a string at the address of an earlier one is read anew.
std::string their_expansion(const std::string& format, const std::array<int, 9>& p) {
    tiparm("%p1%d", 0);
    const char* text = tiparm(format.c_str(), p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8]);
    return text == nullptr ? "(refused)" : text;
}

std::string our_expansion(const std::string& format, const std::array<int, 9>& p, terminfo::StaticVariables& statics,
                          std::size_t count) {
    char out[4096];
    const std::size_t length = terminfo::expand(format, {p.data(), count}, statics, out, sizeof out);
    return length > sizeof out ? "(too long)" : std::string(out, length);
}

// The highest %pN of a string: the parameters it is given.
std::size_t parameters_read(const std::string& format) {
    std::size_t highest = 0;
    for (std::size_t at = format.find("%p"); at != std::string::npos; at = format.find("%p", at + 1)) {
        if (at + 2 < format.size() && format[at + 2] >= '1' && format[at + 2] <= '9') {
            highest = std::max<std::size_t>(highest, static_cast<std::size_t>(format[at + 2] - '0'));
        }
    }
    return highest;
}

// Each parameter's probes: both ends and the values the loader probes with,
// inside the range.
std::vector<int> probes_of(ValueRange range) {
    std::set<int> values;
    for (const std::int64_t value : {range.lowest, range.lowest + 1, std::int64_t{3}, std::int64_t{7},
                                     std::int64_t{24}, std::int64_t{79}, std::int64_t{255}, range.highest}) {
        if (value >= range.lowest && value <= range.highest) {
            values.insert(static_cast<int>(value));
        }
    }
    return {values.begin(), values.end()};
}

// Every pair of the first two parameters' probes (the rest at their lowest,
// then all at their highest), expanded by both in the same order, so that the
// static variables go the same way in both.
int expect_same_expansions(std::string_view what, const std::string& format, const std::vector<ValueRange>& ranges,
                           terminfo::StaticVariables& statics) {
    std::vector<std::array<int, 9>> calls;
    const std::vector<int> first = ranges.empty() ? std::vector<int>{0} : probes_of(ranges[0]);
    const std::vector<int> second = ranges.size() < 2 ? std::vector<int>{0} : probes_of(ranges[1]);
    for (const int a : first) {
        for (const int b : second) {
            std::array<int, 9> p{};
            for (std::size_t i = 0; i < ranges.size(); ++i) {
                p[i] = static_cast<int>(ranges[i].lowest);
            }
            p[0] = ranges.empty() ? 0 : a;
            p[1] = ranges.size() < 2 ? p[1] : b;
            calls.push_back(p);
        }
    }
    std::array<int, 9> highest{};
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        highest[i] = static_cast<int>(ranges[i].highest);
    }
    calls.push_back(highest);
    for (const std::array<int, 9>& p : calls) {
        EXPECT_EQ(::testing::PrintToString(our_expansion(format, p, statics, ranges.size())),
                  ::testing::PrintToString(their_expansion(format, p)))
            << what << " " << ::testing::PrintToString(format) << " with " << p[0] << ", " << p[1];
    }
    return static_cast<int>(calls.size());
}

// Every slot of every installed entry reads as libtinfo reads it; a type
// that setupterm refuses is one that says it is hardcopy or generic; and
// every string with %-codes that the check accepts (the rows of the view's
// table with the numbers it gives them, in its order, then every other string
// of the entry with numbers up to 255, or up to 1 where those are too many)
// expands to tiparm's bytes.
TEST_F(SystemTerminfo, EveryInstalledEntryReadsAndExpandsAsLibtinfoDoes) {
    const std::set<std::string> names = installed_names();
    ASSERT_GT(names.size(), 1000U) << "is ncurses-term installed?";
    const std::size_t hardcopy = terminfo::index_of(Section::flags, "hc").value();
    const std::size_t generic = terminfo::index_of(Section::flags, "gn").value();
    const std::size_t lines_slot = terminfo::index_of(Section::numbers, "lines").value();
    const std::size_t columns_slot = terminfo::index_of(Section::numbers, "cols").value();
    int compared = 0;
    int expansions = 0;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        TerminfoFile file;
        const TerminfoEntry ours = read_terminfo_entry(name.c_str(), file);
        ASSERT_EQ(ours.state, TerminfoEntry::State::present) << ours.reason;
        const terminfo::CompiledEntry& entry = ours.entry;
        int error = 0;
        if (setupterm(name.c_str(), null_, &error) != 0) {
            EXPECT_TRUE(error == 1 ? entry.flag(hardcopy) : entry.flag(generic)) << "setupterm said " << error;
            if (cur_term != nullptr) {
                del_curterm(cur_term);
                cur_term = nullptr;
            }
            continue;
        }
        ++compared;
        const TERMTYPE& type = loaded_type();
        for (std::size_t slot = 0; slot < terminfo::names_of(Section::flags).size(); ++slot) {
            EXPECT_EQ(entry.flag(slot), type.Booleans[slot] > 0) << terminfo::flag_names[slot];
        }
        for (std::size_t slot = 0; slot < terminfo::names_of(Section::numbers).size(); ++slot) {
            // setupterm puts the terminal's size in lines and cols.
            if (slot == lines_slot || slot == columns_slot) {
                continue;
            }
            // The TERMTYPE holds a number in a short; tigetnum, below, the
            // wide format's whole number.
            const int theirs = type.Numbers[slot];
            EXPECT_EQ(std::min(entry.number(slot), 32767), theirs < 0 ? -1 : theirs) << terminfo::number_names[slot];
        }
        for (std::size_t slot = 0; slot < terminfo::names_of(Section::strings).size(); ++slot) {
            EXPECT_EQ(our_string(entry, slot), their_string(slot)) << terminfo::string_names[slot];
        }
        // The view's rows, by name, through tigetstr, tigetnum and tigetflag.
        std::set<std::size_t> expanded;
        terminfo::StaticVariables statics;
        for (const CapRow& row : cap_rows) {
            const bool is_string = row.kind == CapKind::plain || row.kind == CapKind::parameterised;
            const Section section = row.kind == CapKind::flag     ? Section::flags
                                    : row.kind == CapKind::number ? Section::numbers
                                                                  : Section::strings;
            const std::size_t slot = terminfo::index_of(section, row.name).value();
            if (row.kind == CapKind::flag) {
                EXPECT_EQ(entry.flag(slot), tigetflag(row.name) > 0) << row.name;
            } else if (row.kind == CapKind::number && slot != lines_slot && slot != columns_slot) {
                EXPECT_EQ(entry.number(slot), std::max(tigetnum(row.name), -1)) << row.name;
            }
            if (!is_string) {
                continue;
            }
            const char* theirs = tigetstr(row.name);
            const std::optional<std::string> mine = our_string(entry, slot);
            EXPECT_EQ(mine, theirs == nullptr || theirs == reinterpret_cast<const char*>(-1)
                                ? std::nullopt
                                : std::optional<std::string>(theirs))
                << row.name;
            if (!mine || mine->find('%') == std::string::npos || check_capability(row, *mine) != ParameterFault::none) {
                continue;
            }
            std::vector<ValueRange> ranges;
            for (std::size_t i = 0; i < row.parameter_count; ++i) {
                const ParameterRange& range = row.parameters[i];
                ranges.push_back({range.lowest, range.highest_for(Display::max_columns, Display::max_rows)});
            }
            expansions += expect_same_expansions(row.name, *mine, ranges, statics);
            expanded.insert(slot);
        }
        for (std::size_t slot = 0; slot < terminfo::names_of(Section::strings).size(); ++slot) {
            const std::optional<std::string> format = our_string(entry, slot);
            if (!format || format->find('%') == std::string::npos || expanded.count(slot) != 0) {
                continue;
            }
            const std::size_t count = parameters_read(*format);
            for (const std::int64_t highest : {255, 1}) {
                const std::vector<ValueRange> ranges(count, ValueRange{0, highest});
                if (check_parameters(*format, ranges, 1024) == ParameterFault::none) {
                    expansions += expect_same_expansions(terminfo::string_names[slot], *format, ranges, statics);
                    break;
                }
            }
        }
        del_curterm(cur_term);
        cur_term = nullptr;
    }
    EXPECT_GT(compared, 1000);
    EXPECT_GT(expansions, 100000);
}

// The edges of the language where tparm has an answer of its own: each string
// expanded by both, with these parameters, in this order (the static
// variables carry from one to the next on both sides).
TEST(TerminfoExpansion, EdgesGiveTiparmsBytes) {
    const struct {
        const char* format;
        std::array<int, 9> parameters;
    } cases[] = {
        {"%p1%p2%/%d", {7, 0}},           // division by zero
        {"%p1%p2%m%d", {7, 0}},           // modulo by zero
        {"%p1%p2%/%d", {-7, 2}},          // truncated toward zero
        {"%p1%p2%m%d", {-7, 2}},
        {"%p1%c%p2%c", {0, 65}},          // a NUL sent as 0200
        {"%p1%3d|%p1%-3d|%p1%:-3d|%p1%03d|%p1%.3d|%p1%5.3d", {-5}},
        {"%p1%x|%p1%X|%p1%#x|%p1%#X|%p1%o|%p1%#o|%p1%#5o", {255}},
        {"%p1%x|%p1%o|%p1%#x", {-1}},     // the bits of a negative number
        {"%p1%#x|%p1%#o|%p1%.0d|%p1%#.0o|%p1% d|%p1% .0d", {0}},
        {"%p1% d|%p1% 4d|%p1%#.3o", {12}},
        {"%p1%{10}%*%p2%+%d", {3, 4}},
        {"%p1%p2%&%d %p1%p2%|%d %p1%p2%^%d %p1%~%d %p1%!%d", {12, 10}},
        {"%p1%p2%A%d%p1%p2%O%d%p1%p2%=%d%p1%p2%<%d%p1%p2%>%d", {0, 3}},
        {"%'A'%p1%+%c", {2}},
        {"%i%p1%d;%p2%d", {0, 0}},
        {"%i%i%p1%d;%p2%d", {0, 0}},      // once only
        {"%{5}%i%d", {3, 4}},             // no parameter named: %i writes into the stack
        {"%{7}%{5}%{9}%i%d%d%d", {3, 4}},
        {"%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m", {3}},
        {"%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m", {12}},
        {"%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m", {200}},
        {"%?%p1%t[%?%p2%tA%eB%;]%eC%;.", {1, 0}},  // nested
        {"%?%p1%t[%?%p2%tA%eB%;]%eC%;.", {0, 1}},
        {"%?%p1%tyes", {0}},              // closed by the string's end
        {"%p1%PA%p2%Pz%gA%gz%+%d", {5, 6}},
        {"%gA%d,%gz%d", {}},              // the static kept, the dynamic fresh
        {"%%%p1%d%%", {42}},
        {"%{2147483647}%{1}%+%d", {}},    // int arithmetic wraps
    };
    // tparm's static variables back to 0, as ours start.
    std::string clearing;
    for (char name = 'A'; name <= 'Z'; ++name) {
        clearing += std::string("%{0}%P") + name;
    }
    tiparm("%p1%d", 0);
    tiparm(clearing.c_str());
    terminfo::StaticVariables statics;
    for (const auto& c : cases) {
        EXPECT_EQ(::testing::PrintToString(our_expansion(c.format, c.parameters, statics, 9)),
                  ::testing::PrintToString(their_expansion(c.format, c.parameters)))
            << c.format;
    }
}

// An expansion past its room says so and writes no more than the room.
TEST(TerminfoExpansion, StopsAtItsRoom) {
    terminfo::StaticVariables statics;
    char out[8] = {};
    const int parameters[] = {1};
    EXPECT_EQ(terminfo::expand("%p1%20d", parameters, statics, out, 4), 5U);
    EXPECT_EQ(std::string(out, 4), "    ");
    EXPECT_EQ(out[4], '\0');
    EXPECT_EQ(terminfo::expand("abcd", {}, statics, out, 4), 4U);
}

}  // namespace
}  // namespace pp::platform
