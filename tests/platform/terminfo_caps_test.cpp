// Loading terminfo into fixed storage: what each terminal type's entry gives,
// padding taken out, nothing for what the entry lacks, and the ANSI forms where
// the type has no entry.
#include "platform/linux/terminfo_caps.hpp"

#include <gtest/gtest.h>

#include <string>

namespace pp::platform {
namespace {

// A terminal type's capabilities as loaded, and its attribute strings for the
// title (1Fh), the blinking prompt (9Fh), the final screen (07h) and black on
// light grey (70h).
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
     "\x1b[m\x1b[1m\x1b[5m\x1b[37m\x1b[44m", "\x1b[m\x1b[37m\x1b[40m", "\x1b[m\x1b[30m\x1b[47m"},
    {"", true, true, "\x1b[2;3H", false, 8, "\x1b[31m", "\x1b[H\x1b[2J", "\x1b[m\x1b[1m\x1b[37m\x1b[44m",
     "\x1b[m\x1b[1m\x1b[5m\x1b[37m\x1b[44m", "\x1b[m\x1b[37m\x1b[40m", "\x1b[m\x1b[30m\x1b[47m"},
    {"no-such-terminal", true, true, "\x1b[2;3H", false, 8, "\x1b[31m", "\x1b[H\x1b[2J",
     "\x1b[m\x1b[1m\x1b[37m\x1b[44m", "\x1b[m\x1b[1m\x1b[5m\x1b[37m\x1b[44m", "\x1b[m\x1b[37m\x1b[40m",
     "\x1b[m\x1b[30m\x1b[47m"},
    {"xterm-256color", true, true, "\x1b[2;3H", false, 256, "\x1b[31m", "\x1b[H\x1b[2J",
     "\x1b(B\x1b[m\x1b[97m\x1b[44m", "\x1b(B\x1b[m\x1b[5m\x1b[97m\x1b[44m", "\x1b(B\x1b[m\x1b[37m\x1b[40m",
     "\x1b(B\x1b[m\x1b[30m\x1b[47m"},
    {"tmux-256color", true, true, "\x1b[2;3H", false, 256, "\x1b[31m", "\x1b[H\x1b[J", "\x1b[m\x0f\x1b[97m\x1b[44m",
     "\x1b[m\x0f\x1b[5m\x1b[97m\x1b[44m", "\x1b[m\x0f\x1b[37m\x1b[40m", "\x1b[m\x0f\x1b[30m\x1b[47m"},
    {"linux", true, true, "\x1b[2;3H", false, 8, "\x1b[31m", "\x1b[H\x1b[J", "\x1b[m\x0f\x1b[1m\x1b[37m\x1b[44m",
     "\x1b[m\x0f\x1b[1m\x1b[5m\x1b[37m\x1b[44m", "\x1b[m\x0f\x1b[37m\x1b[40m", "\x1b[m\x0f\x1b[30m\x1b[47m"},
    {"ansi", true, true, "\x1b[2;3H", true, 8, "\x1b[31m", "\x1b[H\x1b[J", "\x1b[0;10m\x1b[1m\x1b[37m\x1b[44m",
     "\x1b[0;10m\x1b[1m\x1b[5m\x1b[37m\x1b[44m", "\x1b[0;10m\x1b[37m\x1b[40m", "\x1b[0;10m\x1b[30m\x1b[47m"},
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

}  // namespace
}  // namespace pp::platform
