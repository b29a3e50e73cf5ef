// Loading terminfo into fixed storage: what each terminal type's entry gives,
// padding taken out, nothing for what the entry lacks, and the ANSI forms where
// the type has no entry.
#include "platform/linux/terminfo_caps.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/test_files.hpp"

namespace pp::platform {
namespace {

// A terminal type's capabilities as loaded, and its attribute strings for the
// title (1Fh), the blinking prompt (9Fh), light grey on black (07h: the
// terminal's own colours, through op) and black on light grey (70h).
struct TerminalTypeCase {
    const char* term;  // nullptr: TERM unset
    bool addressable;
    // cup in xterm's form, or expanded per cell; and the address of column 2,
    // row 1 (0-based) as sent. Checked only where the cursor can be addressed.
    bool ansi_cup;
    const char* address;
    bool bottom_right_scrolls;  // am without xenl
    int colors;
    const char* red;  // setaf 1
    const char* clear;
    const char* title;
    const char* prompt;
    const char* plain;
    const char* inverse;
};

// From the terminfo entries that every Debian system has (ncurses-base).
const TerminalTypeCase terminal_type_cases[] = {
    {nullptr, true, true, "\x1b[2;3H", false, 8, "\x1b[31m", "\x1b[H\x1b[2J", "\x1b[m\x1b[1m\x1b[37m\x1b[44m",
     "\x1b[m\x1b[1m\x1b[5m\x1b[37m\x1b[44m", "\x1b[m\x1b[39;49m", "\x1b[m\x1b[30m\x1b[47m"},
    {"", true, true, "\x1b[2;3H", false, 8, "\x1b[31m", "\x1b[H\x1b[2J", "\x1b[m\x1b[1m\x1b[37m\x1b[44m",
     "\x1b[m\x1b[1m\x1b[5m\x1b[37m\x1b[44m", "\x1b[m\x1b[39;49m", "\x1b[m\x1b[30m\x1b[47m"},
    {"no-such-terminal", true, true, "\x1b[2;3H", false, 8, "\x1b[31m", "\x1b[H\x1b[2J",
     "\x1b[m\x1b[1m\x1b[37m\x1b[44m", "\x1b[m\x1b[1m\x1b[5m\x1b[37m\x1b[44m", "\x1b[m\x1b[39;49m",
     "\x1b[m\x1b[30m\x1b[47m"},
    {"xterm-256color", true, true, "\x1b[2;3H", false, 256, "\x1b[31m", "\x1b[H\x1b[2J",
     "\x1b(B\x1b[m\x1b[97m\x1b[44m", "\x1b(B\x1b[m\x1b[5m\x1b[97m\x1b[44m", "\x1b(B\x1b[m\x1b[39;49m",
     "\x1b(B\x1b[m\x1b[30m\x1b[47m"},
    {"tmux-256color", true, true, "\x1b[2;3H", false, 256, "\x1b[31m", "\x1b[H\x1b[J", "\x1b[m\x0f\x1b[97m\x1b[44m",
     "\x1b[m\x0f\x1b[5m\x1b[97m\x1b[44m", "\x1b[m\x0f\x1b[39;49m", "\x1b[m\x0f\x1b[30m\x1b[47m"},
    {"linux", true, true, "\x1b[2;3H", false, 8, "\x1b[31m", "\x1b[H\x1b[J", "\x1b[m\x0f\x1b[1m\x1b[37m\x1b[44m",
     "\x1b[m\x0f\x1b[1m\x1b[5m\x1b[37m\x1b[44m", "\x1b[m\x0f\x1b[39;49m", "\x1b[m\x0f\x1b[30m\x1b[47m"},
    {"ansi", true, true, "\x1b[2;3H", true, 8, "\x1b[31m", "\x1b[H\x1b[J", "\x1b[0;10m\x1b[1m\x1b[37m\x1b[44m",
     "\x1b[0;10m\x1b[1m\x1b[5m\x1b[37m\x1b[44m", "\x1b[0;10m\x1b[39;49m", "\x1b[0;10m\x1b[30m\x1b[47m"},
    // Padding ($<2>, $<50>, $<5> in cup) taken out; no colours: bold for the
    // bright foreground, reverse for a background that is not black, blink for
    // bit 7.
    {"vt100", true, true, "\x1b[2;3H", false, 0, "", "\x1b[H\x1b[J", "\x1b[m\x0f\x1b[1m\x1b[7m",
     "\x1b[m\x0f\x1b[1m\x1b[5m\x1b[7m", "\x1b[m\x0f", "\x1b[m\x0f\x1b[7m"},
    // Addresses in characters, expanded per cell; no attributes at all, not even
    // a way to reset them.
    {"vt52", true, false, "\x1bY!\"", false, 0, "", "\x1bH\x1bJ", "", "", "", ""},
    {"dumb", false, true, "", true, 0, "", "", "", "", "", ""},
};

std::string shown(const char* term) { return term == nullptr ? "TERM unset" : "TERM=" + std::string(term); }

TEST(TerminfoCaps, EachTerminalTypeLoadsWhatItsEntryHasAndAnUnknownOneTheAnsiForms) {
    for (const TerminalTypeCase& c : terminal_type_cases) {
        SCOPED_TRACE(shown(c.term));
        TerminalCaps caps;
        ASSERT_TRUE(load_terminal_caps(caps, -1, c.term, 80, 25));
        EXPECT_EQ(caps.cursor_addressable, c.addressable);
        if (c.addressable) {
            EXPECT_EQ(caps.ansi_cup, c.ansi_cup);
            char address[max_cursor_address];
            const int length = format_cursor_address(caps, 2, 1, address);
            EXPECT_EQ(std::string(address, static_cast<std::size_t>(length)), c.address);
        }
        EXPECT_EQ(caps.bottom_right_scrolls, c.bottom_right_scrolls);
        EXPECT_EQ(caps.colors, c.colors);
        EXPECT_EQ(caps.setaf[1].view(), c.red);
        EXPECT_EQ(caps.string("clear").view(), c.clear);
        EXPECT_EQ(caps.attribute[0x1F].view(), c.title);
        EXPECT_EQ(caps.attribute[0x9F].view(), c.prompt);
        EXPECT_EQ(caps.attribute[0x07].view(), c.plain);
        EXPECT_EQ(caps.attribute[0x70].view(), c.inverse);
    }
}

// Entries that the system's terminfo has (ncurses-term) but that setupterm
// rejects: hardcopy (tty33, lpr) or generic (unknown). None can address the
// cursor; only a name without an entry is drawn as ANSI.
TEST(TerminfoCaps, HardcopyAndGenericEntriesCannotAddressTheCursor) {
    TerminalCaps caps;
    for (const char* term : {"tty33", "lpr", "unknown"}) {
        ASSERT_TRUE(load_terminal_caps(caps, -1, term, 80, 25));
        EXPECT_FALSE(caps.cursor_addressable) << term << " (is ncurses-term installed?)";
    }
    ASSERT_TRUE(load_terminal_caps(caps, -1, "no-such-terminal", 80, 25));
    EXPECT_TRUE(caps.cursor_addressable);
}

// A terminfo folder of the test's own, in TERMINFO while it lives.
class PrivateTerminfo : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("TERMINFO");
        had_ = old != nullptr;
        saved_ = had_ ? old : "";
        ASSERT_TRUE(pp::testing::compile_terminfo(folder_.path(), entries)) << "tic failed";
        ::setenv("TERMINFO", folder_.path().c_str(), 1);
    }
    void TearDown() override {
        if (had_) {
            ::setenv("TERMINFO", saved_.c_str(), 1);
        } else {
            ::unsetenv("TERMINFO");
        }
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

    const pp::testing::TemporaryFolder folder_{"primeprint-terminfo"};
    bool had_ = false;
    std::string saved_;
};

TEST_F(PrivateTerminfo, GenericAndHardcopyEntriesAreRefusedAndTheBaseIsDrawn) {
    TerminalCaps caps;
    for (const char* term : {"primeprint-generic", "primeprint-hardcopy"}) {
        ASSERT_TRUE(load_terminal_caps(caps, -1, term, 80, 25));
        EXPECT_FALSE(caps.cursor_addressable) << term;
    }
    ASSERT_TRUE(load_terminal_caps(caps, -1, "primeprint-base", 80, 25));
    EXPECT_TRUE(caps.cursor_addressable);
    EXPECT_EQ(caps.unheld, nullptr);
}

// A capability longer than its slot is named, so the terminal can be refused:
// never drawn with less than its entry, nor with an ANSI stand-in.
struct LongCapability {
    const char* what;
    std::string source;  // capabilities over primeprint-base's
    const char* unheld;  // nullptr: held
};

void PrintTo(const LongCapability& c, std::ostream* out) { *out << c.what; }

class TooLong : public PrivateTerminfo, public ::testing::WithParamInterface<LongCapability> {};

const LongCapability long_capabilities[] = {
    {"cup_of_4_kilobytes", "cup=" + std::string(4000, 'x') + "\\E[%i%p1%d;%p2%dH", "cup"},
    {"cup_just_past_a_cursor_address", "cup=\\E[%i%p1%08d;%p2%08dH", "cup"},
    {"sgr0_past_its_slot", "sgr0=" + std::string(33, 'm'), "sgr0"},
    {"sgr0_that_fills_its_slot", "sgr0=" + std::string(32, 'm'), nullptr},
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
    ASSERT_TRUE(load_terminal_caps(caps, -1, "primeprint-long", 80, 25));
    if (c.unheld == nullptr) {
        EXPECT_EQ(caps.unheld, nullptr) << caps.unheld;
        EXPECT_EQ(caps.string("sgr0").view(), std::string(32, 'm'));
    } else {
        ASSERT_NE(caps.unheld, nullptr);
        EXPECT_STREQ(caps.unheld, c.unheld);
    }
}

INSTANTIATE_TEST_SUITE_P(Capabilities, TooLong, ::testing::ValuesIn(long_capabilities),
                         [](const ::testing::TestParamInfo<LongCapability>& c) { return std::string(c.param.what); });

}  // namespace
}  // namespace pp::platform
