// Loading terminfo into fixed storage, and the xterm stand-ins for what is missing.
#include "platform/linux/terminfo_caps.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/test_files.hpp"

namespace pp::platform {
namespace {

// From the terminfo entries that every Debian system has (ncurses-base).
TEST(TerminfoCaps, KnownTerminalsLoadAndTheRestFallsBackToXterm) {
    TerminalCaps caps;
    ASSERT_TRUE(load_terminal_caps(caps, -1, "tmux-256color", 80, 25));
    EXPECT_EQ(caps.colors, 256);
    EXPECT_EQ(caps.setaf[15].view(), "\x1b[97m");
    EXPECT_EQ(caps.attribute[0x1F].view(), "\x1b[m\x0f\x1b[97m\x1b[44m");
    EXPECT_TRUE(caps.ansi_cup);
    EXPECT_FALSE(caps.bottom_right_scrolls);

    // vt100's strings carry padding, which only tputs understands.
    ASSERT_TRUE(load_terminal_caps(caps, -1, "vt100", 80, 25));
    EXPECT_EQ(caps.string("sgr0").view(), "\x1b[m\x0f");
    EXPECT_EQ(caps.string("clear").view(), "\x1b[H\x1b[J");
    EXPECT_TRUE(caps.ansi_cup);
    // and it has no colours: none is sent, its own attributes stand for them.
    EXPECT_EQ(caps.colors, 0);
    EXPECT_TRUE(caps.setaf[1].empty());

    ASSERT_TRUE(load_terminal_caps(caps, -1, "ansi", 80, 25));
    EXPECT_TRUE(caps.bottom_right_scrolls);

    // vt52 addresses the cursor with characters: its form is expanded per cell.
    ASSERT_TRUE(load_terminal_caps(caps, -1, "vt52", 80, 25));
    EXPECT_FALSE(caps.ansi_cup);
    char address[max_cursor_address];
    EXPECT_EQ(std::string(address, static_cast<std::size_t>(format_cursor_address(caps, 2, 1, address))),
              "\x1bY!\"");

    for (const char* unknown : {"no-such-terminal", ""}) {
        ASSERT_TRUE(load_terminal_caps(caps, -1, unknown, 80, 25));
        EXPECT_EQ(caps.string("sgr0").view(), "\x1b[m") << unknown;
        EXPECT_EQ(caps.colors, 8) << unknown;
        EXPECT_TRUE(caps.ansi_cup) << unknown;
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
