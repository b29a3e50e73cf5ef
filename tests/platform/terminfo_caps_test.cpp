// Loading terminfo into fixed storage: what each terminal type's entry gives,
// padding taken out, nothing for what the entry lacks, and the ANSI forms where
// the type has no entry.
#include "platform/linux/terminal/terminfo_caps.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_files.hpp"

namespace pp::platform {
namespace {

// What a terminal type loaded, by what the view asks of it: a capability's
// name (a string's bytes, a number in decimal, a flag as 0 or 1), a
// parameterised one with its parameters ("cup 1 2": row 1, column 2, 0-based),
// "form NAME" (absent, ansi: formatted on the spot, table: expanded at
// start-up), "attribute XX" (the string that sets PC attribute XX) or
// "outcome".
std::string outcome(const CapsLoad& load) {
    using Outcome = CapsLoad::Outcome;
    switch (load.outcome) {
    case Outcome::loaded:
        return "loaded";
    case Outcome::cannot_address_cursor:
        return "cannot address the cursor";
    case Outcome::unreadable_entry:
        return std::string("cannot read its entry: ") + load.cause;
    case Outcome::unusable_capability:
        return std::string("cannot use ") + load.cause;
    case Outcome::out_of_memory:
        return "out of memory";
    }
    return "?";
}

std::string loaded(const TerminalCaps& caps, const CapsLoad& load, const std::string& what) {
    std::istringstream words(what);
    std::string name;
    words >> name;
    if (name == "outcome") {
        return outcome(load);
    }
    if (name == "attribute") {
        unsigned value = 0;
        words >> std::hex >> value;
        return std::string(caps.attribute.at(value).view());
    }
    const bool form = name == "form";
    if (form) {
        words >> name;
    }
    std::size_t slots[4] = {};
    for (const CapRow& row : cap_rows) {
        const std::size_t slot = slots[static_cast<std::size_t>(row.kind)]++;
        if (name != row.name) {
            continue;
        }
        switch (row.kind) {
        case CapKind::plain:
            return std::string(caps.strings[slot].view());
        case CapKind::number:
            return std::to_string(caps.numbers[slot]);
        case CapKind::flag:
            return caps.flags[slot] ? "1" : "0";
        case CapKind::parameterised: {
            const Expansions& held = caps.expansions[slot];
            if (form) {
                return held.form == Expansions::Form::absent ? "absent"
                       : held.form == Expansions::Form::ansi ? "ansi"
                                                             : "table";
            }
            std::vector<int> parameters;
            for (int parameter = 0; words >> parameter;) {
                parameters.push_back(parameter);
            }
            EXPECT_EQ(parameters.size(), row.parameter_count) << what;
            char out[max_expansion];
            return {out, static_cast<std::size_t>(caps.format(ParamCap::at_slot(slot), parameters, out))};
        }
        }
    }
    ADD_FAILURE() << "no row of cap_rows is named " << name;
    return "";
}

struct LoadedCase {
    const char* term;  // nullptr: TERM unset
    const char* what;
    const char* bytes;
};

// From the terminfo entries that every Debian system has (ncurses-base). The
// attributes: the title (1Fh), the blinking prompt (9Fh), light grey on black
// (07h: the terminal's own colours, through op) and black on light grey (70h).
const LoadedCase loaded_cases[] = {
    {"xterm-256color", "outcome", "loaded"},
    {"xterm-256color", "form cup", "ansi"},
    {"xterm-256color", "cup 1 2", "\x1b[2;3H"},
    {"xterm-256color", "am", "1"},
    {"xterm-256color", "xenl", "1"},
    {"xterm-256color", "colors", "256"},
    {"xterm-256color", "setaf 1", "\x1b[31m"},
    {"xterm-256color", "setaf 9", "\x1b[91m"},
    {"xterm-256color", "setab 4", "\x1b[44m"},
    {"xterm-256color", "clear", "\x1b[H\x1b[2J"},
    {"xterm-256color", "cnorm", "\x1b[?12l\x1b[?25h"},
    {"xterm-256color", "attribute 1F", "\x1b(B\x1b[m\x1b[97m\x1b[44m"},
    {"xterm-256color", "attribute 9F", "\x1b(B\x1b[m\x1b[5m\x1b[97m\x1b[44m"},
    {"xterm-256color", "attribute 07", "\x1b(B\x1b[m\x1b[39;49m"},
    {"xterm-256color", "attribute 70", "\x1b(B\x1b[m\x1b[30m\x1b[47m"},
    {"tmux-256color", "cup 1 2", "\x1b[2;3H"},
    {"tmux-256color", "colors", "256"},
    {"tmux-256color", "clear", "\x1b[H\x1b[J"},
    {"tmux-256color", "attribute 1F", "\x1b[m\x0f\x1b[97m\x1b[44m"},
    {"tmux-256color", "attribute 9F", "\x1b[m\x0f\x1b[5m\x1b[97m\x1b[44m"},
    {"tmux-256color", "attribute 07", "\x1b[m\x0f\x1b[39;49m"},
    {"tmux-256color", "attribute 70", "\x1b[m\x0f\x1b[30m\x1b[47m"},
    {"linux", "cup 1 2", "\x1b[2;3H"},
    {"linux", "colors", "8"},
    {"linux", "setaf 1", "\x1b[31m"},
    {"linux", "clear", "\x1b[H\x1b[J"},
    {"linux", "attribute 1F", "\x1b[m\x0f\x1b[1m\x1b[37m\x1b[44m"},
    {"linux", "attribute 9F", "\x1b[m\x0f\x1b[1m\x1b[5m\x1b[37m\x1b[44m"},
    {"linux", "attribute 07", "\x1b[m\x0f\x1b[39;49m"},
    {"linux", "attribute 70", "\x1b[m\x0f\x1b[30m\x1b[47m"},
    // am without xenl: the bottom-right cell would scroll.
    {"ansi", "am", "1"},
    {"ansi", "xenl", "0"},
    {"ansi", "cup 1 2", "\x1b[2;3H"},
    {"ansi", "clear", "\x1b[H\x1b[J"},
    // The erases, scrolls and moves beside cup: in their ANSI forms where the
    // entry's are the same, else as it gives them, absent where it lacks them.
    {"xterm-256color", "ech 7", "\x1b[7X"},
    {"xterm-256color", "indn 3", "\x1b[3S"},
    {"xterm-256color", "hpa 0", "\x1b[1G"},
    {"xterm-256color", "vpa 24", "\x1b[25d"},
    {"xterm-256color", "cuf 12", "\x1b[12C"},
    {"xterm-256color", "cud1", "\n"},
    {"xterm-256color", "db", "0"},
    {"vt100", "form ech", "absent"},
    {"vt100", "form indn", "absent"},
    {"vt100", "form cub", "ansi"},
    {"vt100", "ed", "\x1b[J"},
    {"vt100", "cuu1", "\x1b[A"},
    {"linux", "form indn", "absent"},
    {"linux", "dl 2", "\x1b[2M"},
    {"ansi", "form csr", "absent"},
    {"ansi", "dl1", "\x1b[M"},
    {"cons25", "form hpa", "table"},
    {"cons25", "hpa 3", "\x1b[4`"},
    {"cons25", "bce", "1"},
    {"vt52", "cud1", "\x1b" "B"},
    {"vt52", "ed", "\x1b" "J"},
    {"vt52", "form vpa", "absent"},
    {"ansi", "attribute 1F", "\x1b[0;10m\x1b[1m\x1b[37m\x1b[44m"},
    {"ansi", "attribute 9F", "\x1b[0;10m\x1b[1m\x1b[5m\x1b[37m\x1b[44m"},
    {"ansi", "attribute 07", "\x1b[0;10m\x1b[39;49m"},
    {"ansi", "attribute 70", "\x1b[0;10m\x1b[30m\x1b[47m"},
    // Padding ($<2>, $<50>, $<5> in cup) taken out; no colours: bold for the
    // bright foreground, reverse for a background that is not black, blink for
    // bit 7.
    {"vt100", "cup 1 2", "\x1b[2;3H"},
    {"vt100", "form cup", "ansi"},
    {"vt100", "colors", "0"},
    {"vt100", "form setaf", "absent"},
    {"vt100", "setaf 1", ""},
    {"vt100", "op", ""},
    {"vt100", "clear", "\x1b[H\x1b[J"},
    {"vt100", "attribute 1F", "\x1b[m\x0f\x1b[1m\x1b[7m"},
    {"vt100", "attribute 9F", "\x1b[m\x0f\x1b[1m\x1b[5m\x1b[7m"},
    {"vt100", "attribute 07", "\x1b[m\x0f"},
    {"vt100", "attribute 70", "\x1b[m\x0f\x1b[7m"},
    // Addresses in characters, expanded per cell; no attributes at all, not even
    // a way to reset them.
    {"vt52", "form cup", "table"},
    {"vt52", "cup 1 2", "\x1bY!\""},
    {"vt52", "cup 24 79", "\x1bY8o"},
    {"vt52", "clear", "\x1bH\x1bJ"},
    {"vt52", "sgr0", ""},
    {"vt52", "attribute 1F", ""},
    {"vt52", "attribute 9F", ""},
    // Cursor addresses of 63 bytes at most, held whole.
    {"viewdata", "outcome", "loaded"},
    {"viewdata", "form cup", "table"},
    {"viewdata", "cup 1 1", "\x1e\n\t"},
    {"viewdata", "cup 23 39", "\x1e\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t"},
    // %-codes without parameters, expanded: the attributes' state kept in
    // static variables.
    {"ctrm", "outcome", "loaded"},
    {"ctrm", "op", "\x1b&bn\x1b&bB\x1b&bG\x1b&bR"},
    {"ctrm", "sgr0", "\x1b&d@"},
    {"ctrm", "bold", "\x1b&dH"},
    {"d220", "outcome", "loaded"},
    {"d220", "op", "\x1b[m"},
    // A % that is the terminal's own text, not the language: sent as it stands.
    {"otek4115", "cnorm", "\x1b%!0\x1bLBG8\x1b%!1\x1b[34;1H"},
    {"dumb", "outcome", "cannot address the cursor"},
    {"dumb", "clear", ""},
    {"dumb", "attribute 1F", ""},
};

// A name without an entry, or none, is an ANSI terminal of 8 colours.
const char* const unknown_terms[] = {nullptr, "", "no-such-terminal"};
const LoadedCase unknown_cases[] = {
    {nullptr, "outcome", "loaded"},
    {nullptr, "form cup", "ansi"},
    {nullptr, "cup 1 2", "\x1b[2;3H"},
    {nullptr, "am", "1"},
    {nullptr, "xenl", "1"},
    {nullptr, "colors", "8"},
    {nullptr, "setaf 1", "\x1b[31m"},
    {nullptr, "clear", "\x1b[H\x1b[2J"},
    {nullptr, "attribute 1F", "\x1b[m\x1b[1m\x1b[37m\x1b[44m"},
    {nullptr, "attribute 9F", "\x1b[m\x1b[1m\x1b[5m\x1b[37m\x1b[44m"},
    {nullptr, "attribute 07", "\x1b[m\x1b[39;49m"},
    {nullptr, "attribute 70", "\x1b[m\x1b[30m\x1b[47m"},
};

// The entry's file, as the run holds it in its static state.
TerminfoFile& terminfo_file() {
    static TerminfoFile file;
    return file;
}

std::string shown(const char* term) { return term == nullptr ? "TERM unset" : "TERM=" + std::string(term); }

// An environment variable for the test's while, put back after it.
class ScopedVariable {
public:
    // Kept as it is, and put back at the end whatever was set in between.
    explicit ScopedVariable(const char* name) : name_(name) {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        saved_ = had_ ? old : "";
    }
    // Set to value, or unset for nullptr.
    ScopedVariable(const char* name, const char* value) : ScopedVariable(name) {
        if (value == nullptr) {
            ::unsetenv(name);
        } else {
            ::setenv(name, value, 1);
        }
    }
    ~ScopedVariable() {
        if (had_) {
            ::setenv(name_, saved_.c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    bool had_ = false;
    std::string saved_;
};


TEST(TerminfoCaps, EachTerminalTypeLoadsWhatItsEntryHas) {
    const ScopedVariable colours_wanted("NO_COLOR", nullptr);
    for (const LoadedCase& c : loaded_cases) {
        SCOPED_TRACE(shown(c.term) + ", " + c.what);
        TerminalCaps caps;
        const CapsLoad load = load_terminal_caps(caps, terminfo_file(), c.term, 80, 25);
        EXPECT_EQ(::testing::PrintToString(loaded(caps, load, c.what)), ::testing::PrintToString(std::string(c.bytes)));
    }
}

TEST(TerminfoCaps, AnUnknownTypeLoadsTheAnsiForms) {
    const ScopedVariable colours_wanted("NO_COLOR", nullptr);
    for (const char* term : unknown_terms) {
        TerminalCaps caps;
        const CapsLoad load = load_terminal_caps(caps, terminfo_file(), term, 80, 25);
        for (const LoadedCase& c : unknown_cases) {
            SCOPED_TRACE(shown(term) + ", " + c.what);
            EXPECT_EQ(::testing::PrintToString(loaded(caps, load, c.what)),
                      ::testing::PrintToString(std::string(c.bytes)));
        }
    }
}

// NO_COLOR set and not empty: the terminal is drawn as one without colours, in
// its entry's own bold, reverse and blink, and no colour (setaf, setab, op) is
// ever sent; set but empty, it asks for nothing.
struct NoColourCase {
    const char* value;  // nullptr: unset
    LoadedCase loaded;
};

const NoColourCase no_colour_cases[] = {
    {"1", {"xterm-256color", "colors", "0"}},
    {"1", {"xterm-256color", "setaf 1", ""}},
    {"1", {"xterm-256color", "attribute 1F", "\x1b(B\x1b[m\x1b[1m\x1b[7m"}},
    {"1", {"xterm-256color", "attribute 9F", "\x1b(B\x1b[m\x1b[1m\x1b[5m\x1b[7m"}},
    {"1", {"xterm-256color", "attribute 07", "\x1b(B\x1b[m"}},
    {"1", {"xterm-256color", "attribute 70", "\x1b(B\x1b[m\x1b[7m"}},
    {"yes", {"linux", "attribute 1F", "\x1b[m\x0f\x1b[1m\x1b[7m"}},
    {"1", {"no-such-terminal", "attribute 1F", "\x1b[m\x1b[1m\x1b[7m"}},
    {"1", {nullptr, "attribute 9F", "\x1b[m\x1b[1m\x1b[5m\x1b[7m"}},
    // Without attributes of its own, nothing at all.
    {"1", {"vt52", "attribute 1F", ""}},
    {"", {"xterm-256color", "colors", "256"}},
    {"", {"xterm-256color", "attribute 1F", "\x1b(B\x1b[m\x1b[97m\x1b[44m"}},
    {nullptr, {"xterm-256color", "attribute 1F", "\x1b(B\x1b[m\x1b[97m\x1b[44m"}},
};

TEST(TerminfoCaps, NoColorSetAndNotEmptyDrawsWithoutColours) {
    for (const NoColourCase& c : no_colour_cases) {
        SCOPED_TRACE(std::string("NO_COLOR=") + (c.value == nullptr ? "(unset)" : c.value) + ", " +
                     shown(c.loaded.term) + ", " + c.loaded.what);
        const ScopedVariable no_colour("NO_COLOR", c.value);
        TerminalCaps caps;
        const CapsLoad load = load_terminal_caps(caps, terminfo_file(), c.loaded.term, 80, 25);
        EXPECT_EQ(::testing::PrintToString(loaded(caps, load, c.loaded.what)),
                  ::testing::PrintToString(std::string(c.loaded.bytes)));
    }
}

// Entries that the system's terminfo has (ncurses-term) but that setupterm
// rejects: hardcopy (tty33, lpr) or generic (unknown). None can address the
// cursor; only a name without an entry is drawn as ANSI.
TEST(TerminfoCaps, HardcopyAndGenericEntriesCannotAddressTheCursor) {
    TerminalCaps caps;
    for (const char* term : {"tty33", "lpr", "unknown"}) {
        EXPECT_EQ(outcome(load_terminal_caps(caps, terminfo_file(), term, 80, 25)), "cannot address the cursor")
            << term << " (is ncurses-term installed?)";
    }
    EXPECT_EQ(outcome(load_terminal_caps(caps, terminfo_file(), "no-such-terminal", 80, 25)), "loaded");
}

// Every entry that the system's terminfo has and that can address the cursor
// is drawn: the table holds what any real entry has, and the check of the
// parameters passes what real entries say.
TEST(TerminfoCaps, NoInstalledEntryThatHasCupIsRefused) {
    const ScopedVariable colours_wanted("NO_COLOR", nullptr);
    std::set<std::string> names;
    for (const char* folder : {"/usr/share/terminfo", "/lib/terminfo", "/etc/terminfo"}) {
        std::error_code error;
        for (const auto& file : std::filesystem::recursive_directory_iterator(folder, error)) {
            if (file.is_regular_file()) {
                names.insert(file.path().filename().string());
            }
        }
    }
    ASSERT_GT(names.size(), 1000U) << "is ncurses-term installed?";
    int drawn = 0;
    for (const std::string& name : names) {
        TerminalCaps caps;
        const std::string said = outcome(load_terminal_caps(caps, terminfo_file(), name.c_str(), 80, 25));
        drawn += said == "loaded" ? 1 : 0;
        EXPECT_TRUE(said == "loaded" || said == "cannot address the cursor") << name << ": " << said;
    }
    EXPECT_GT(drawn, 1000);
}

// A terminfo folder of the test's own, in TERMINFO while it lives.
class PrivateTerminfo : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pp::testing::compile_terminfo(folder_.path(), entries)) << "tic failed";
        ::setenv("TERMINFO", folder_.path().c_str(), 1);
    }

    static constexpr const char* entries =
        "primeprint-base|what every entry below has,\n"
        "\tam, xenl, cols#80, lines#25, colors#8,\n"
        "\tcup=\\E[%i%p1%d;%p2%dH, clear=\\E[H\\E[2J, sgr0=\\E[m, bold=\\E[1m,\n"
        "\tsetaf=\\E[3%p1%dm, setab=\\E[4%p1%dm,\n"
        "primeprint-generic|a generic type of the test's own,\n"
        "\tgn, cols#80, bel=^G, cr=\\r,\n"
        "primeprint-hardcopy|a printing terminal of the test's own,\n"
        "\thc, cols#80, bel=^G, cr=\\r,\n";

    // Put back as it was when the test ends, whatever the test set it to.
    const ScopedVariable terminfo_{"TERMINFO"};
    const pp::testing::TemporaryFolder folder_{"primeprint-terminfo"};
};

TEST_F(PrivateTerminfo, GenericAndHardcopyEntriesAreRefusedAndTheBaseIsDrawn) {
    TerminalCaps caps;
    for (const char* term : {"primeprint-generic", "primeprint-hardcopy"}) {
        EXPECT_EQ(outcome(load_terminal_caps(caps, terminfo_file(), term, 80, 25)), "cannot address the cursor") << term;
    }
    EXPECT_EQ(outcome(load_terminal_caps(caps, terminfo_file(), "primeprint-base", 80, 25)), "loaded");
}

// The compiled entry with the first of its string offsets set to offset: a
// file that looks whole but is damaged inside.
std::string with_first_string_at(std::string entry, int offset) {
    const auto field = [&](int i) {
        return static_cast<std::size_t>(static_cast<unsigned char>(entry[2 * i]) |
                                        (static_cast<unsigned char>(entry[2 * i + 1]) << 8));
    };
    std::size_t at = 12 + field(1) + field(2);
    at += at % 2 + field(3) * 2;
    entry[at] = static_cast<char>(offset & 0xFF);
    entry[at + 1] = static_cast<char>((offset >> 8) & 0xFF);
    return entry;
}

// A file that is empty, cut short, no entry at all or damaged inside is said
// as an entry that cannot be read, in the run's own words, never as one that
// cannot address the cursor. The whole file, under another name, is drawn.
TEST_F(PrivateTerminfo, AnEntryCutShortOrDamagedIsOneThatCannotBeRead) {
    const std::string base = pp::testing::read_file(folder_.path() + "/p/primeprint-base");
    ASSERT_GT(base.size(), 100U);
    const struct {
        const char* name;
        std::string bytes;
        const char* said;
    } files[] = {
        {"primeprint-empty", "", "cannot read its entry: not a whole compiled entry"},
        {"primeprint-header", base.substr(0, 12), "cannot read its entry: not a whole compiled entry"},
        {"primeprint-half", base.substr(0, base.size() / 2), "cannot read its entry: not a whole compiled entry"},
        {"primeprint-text", std::string(200, 'x'), "cannot read its entry: not a whole compiled entry"},
        {"primeprint-outside", with_first_string_at(base, 0x7000),
         "cannot read its entry: a string lies outside the string table"},
        {"primeprint-large", base + std::string(40000, '\0'), "cannot read its entry: larger than a compiled entry may be"},
        {"primeprint-whole", base, "loaded"},
    };
    TerminalCaps caps;
    for (const auto& file : files) {
        std::ofstream(folder_.path() + "/p/" + file.name, std::ios::binary) << file.bytes;
        EXPECT_EQ(outcome(load_terminal_caps(caps, terminfo_file(), file.name, 80, 25)), file.said) << file.name;
    }
}

// As ncurses does, a file that cannot be read does not end the search: a whole
// entry of the name in a later folder is the one drawn. Where there is none,
// the first file's reason is the one said.
TEST_F(PrivateTerminfo, TheSearchGoesOnPastAnEntryThatCannotBeRead) {
    const std::string base = pp::testing::read_file(folder_.path() + "/p/primeprint-base");
    const pp::testing::TemporaryFolder damaged{"primeprint-terminfo"};
    std::filesystem::create_directory(damaged.path() + "/p");
    std::ofstream(damaged.path() + "/p/primeprint-base", std::ios::binary) << base.substr(0, 20);
    const ScopedVariable first("TERMINFO", damaged.path().c_str());
    TerminalCaps caps;
    {
        const ScopedVariable later("TERMINFO_DIRS", folder_.path().c_str());
        EXPECT_EQ(outcome(load_terminal_caps(caps, terminfo_file(), "primeprint-base", 80, 25)), "loaded");
    }
    const ScopedVariable none_later("TERMINFO_DIRS", nullptr);
    EXPECT_EQ(outcome(load_terminal_caps(caps, terminfo_file(), "primeprint-base", 80, 25)),
              "cannot read its entry: not a whole compiled entry");
}

// A capability longer than its slot is named, so the terminal can be refused:
// never drawn with less than its entry, nor with an ANSI stand-in. One that
// fits is held whole.
struct LongCapability {
    const char* what;
    std::string source;    // capabilities over primeprint-base's
    const char* unusable;  // nullptr: held, as loaded() shows held
    const char* held = "";
    std::string bytes = "";
};

void PrintTo(const LongCapability& c, std::ostream* out) { *out << c.what; }

class TooLong : public PrivateTerminfo, public ::testing::WithParamInterface<LongCapability> {};

const LongCapability long_capabilities[] = {
    {"cup_of_4_kilobytes", "cup=" + std::string(4000, 'x') + "\\E[%i%p1%d;%p2%dH", "cup"},
    {"cup_just_past_the_longest_address", "cup=\\E[%i%p1%0130d;%p2%dH", "cup"},
    {"cup_longer_than_a_cursor_address_was", "cup=\\E[%i%p1%08d;%p2%08dH", nullptr, "cup 1 2",
     "\x1b[00000002;00000003H"},
    // Not xterm's form, though close to it: expanded, never taken for it.
    {"cup_with_its_parameters_swapped", "cup=\\E[%i%p2%d;%p1%dH", nullptr, "cup 1 2", "\x1b[3;2H"},
    {"sgr0_past_its_slot", "sgr0=" + std::string(33, 'm'), "sgr0"},
    {"sgr0_that_fills_its_slot", "sgr0=" + std::string(32, 'm'), nullptr, "sgr0", std::string(32, 'm')},
    {"setaf", "setaf=\\E[3%p1%d" + std::string(40, ';') + "m", "setaf"},
    {"setab", "setab=\\E[4%p1%d" + std::string(40, ';') + "m", "setab"},
    {"clear", "clear=" + std::string(40, 'c'), "clear"},
};

TEST_P(TooLong, IsNamedAndNothingStandsInForIt) {
    const LongCapability& c = GetParam();
    const pp::testing::TemporaryFolder own{"primeprint-terminfo"};
    ASSERT_TRUE(pp::testing::compile_terminfo(
        own.path(), std::string("primeprint-long|crafted,\n\t") + c.source + ", use=primeprint-base,\n" + entries));
    ::setenv("TERMINFO", own.path().c_str(), 1);
    TerminalCaps caps;
    const CapsLoad load = load_terminal_caps(caps, terminfo_file(), "primeprint-long", 80, 25);
    if (c.unusable == nullptr) {
        EXPECT_EQ(outcome(load), "loaded");
        EXPECT_EQ(loaded(caps, load, c.held), c.bytes);
    } else {
        EXPECT_EQ(outcome(load), std::string("cannot use ") + c.unusable);
    }
}

INSTANTIATE_TEST_SUITE_P(Capabilities, TooLong, ::testing::ValuesIn(long_capabilities),
                         [](const ::testing::TestParamInfo<LongCapability>& c) { return std::string(c.param.what); });

}  // namespace
}  // namespace pp::platform
