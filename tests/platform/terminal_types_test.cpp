// What each kind of terminal is sent: its own capabilities from terminfo and
// nothing that its entry lacks; the ANSI colours where its type is unknown; its
// own attributes where it has no colours. What each type loads is the table of
// tests/platform/terminfo_caps_test.cpp.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/frame_renderer.hpp"
#include "platform/linux/terminal/terminfo_caps.hpp"
#include "tests/platform/test_expansions.hpp"

namespace pp::platform {
namespace {

std::string shown(const char* term) { return term == nullptr ? "TERM unset" : "TERM=" + std::string(term); }

// A whole repaint of a small screen in the title's attributes, with a bell: the
// bytes a terminal gets for everything the view ever sends.
std::string repaint_on(const char* term) {
    // The colours that a user's NO_COLOR would take away are what is tested.
    ::unsetenv("NO_COLOR");
    TerminalCaps caps;
    TerminfoFile file;
    EXPECT_EQ(load_terminal_caps(caps, file, term, 10, 3).outcome, CapsLoad::Outcome::loaded);
    auto display = std::make_unique<Display>();
    display->set_size(10, 3);
    for (int column = 0; column < 10; ++column) {
        display->set_cell(column, 0, Cell{'T', 0x1F});
        display->set_cell(column, 1, Cell{'P', 0x9F});
        display->set_cell(column, 2, Cell{' ', 0x07});
    }
    display->set_cursor(0, 2);
    auto frame = std::make_unique<TerminalFrame>();
    std::vector<char> out(1 << 16);
    const RenderResult result = render_frame(
        *frame, *display, caps, RenderRequest{.size = {10, 3}, .repaint_all = true, .ring_bell = true}, out);
    EXPECT_TRUE(result.complete);
    return std::string(out.data(), result.length);
}

struct SentBytesCase {
    const char* term;
    std::vector<std::string> present;  // the entry's own sequences
    std::vector<std::string> absent;   // what its entry lacks
};

const SentBytesCase sent_bytes_cases[] = {
    // vt52 knows its clear, its cursor down and its character addressing, and
    // no CSI sequence at all.
    {"vt52", {"\x1bH\x1bJ", "\x1b" "B", "\x1bY\" ", "\a"}, {"\x1b["}},
    // A row down: its cud1, a newline, and cr, which stand for the address.
    {"vt100", {"\x1b[H\x1b[J", "\x1b[1m", "\x1b[5m", "\x1b[7m", "\n\r"},
     {"\x1b[37m", "\x1b[44m", "\x1b[40m", "\x1b[97m", "\x1b[?25", "$<"}},
    {"xterm-256color", {"\x1b[?25l", "\x1b[97m", "\x1b[44m", "\x1b[?12l\x1b[?25h"}, {"\x1b[7m"}},
    {"no-such-terminal", {"\x1b[?25l", "\x1b[1m", "\x1b[37m", "\x1b[44m", "\x1b[?25h"}, {"\x1b[7m"}},
};

TEST(TerminalTypes, NoByteForACapabilityTheEntryLacks) {
    for (const SentBytesCase& c : sent_bytes_cases) {
        SCOPED_TRACE(shown(c.term));
        const std::string bytes = repaint_on(c.term);
        for (const std::string& sequence : c.present) {
            EXPECT_NE(bytes.find(sequence), std::string::npos) << ::testing::PrintToString(sequence);
        }
        for (const std::string& sequence : c.absent) {
            EXPECT_EQ(bytes.find(sequence), std::string::npos) << ::testing::PrintToString(sequence);
        }
    }
}

TEST(TerminalTypes, Vt52GetsOnlyItsClearItsHomeItsAddressesItsCursorDownTheBellAndText) {
    std::string bytes = repaint_on("vt52");
    std::string rest;
    for (std::size_t i = 0; i < bytes.size();) {
        if (bytes.compare(i, 4, "\x1bH\x1bJ") == 0) {
            i += 4;
        } else if (bytes.compare(i, 2, "\x1bH") == 0) {
            i += 2;
        } else if (bytes.compare(i, 2, "\x1bY") == 0 && i + 4 <= bytes.size()) {
            i += 4;
        } else if (bytes.compare(i, 2, "\x1b" "B") == 0) {
            i += 2;
        } else {
            rest += bytes[i++];
        }
    }
    // From the cursor's row up; the blank row is what the clear left.
    EXPECT_EQ(rest, "PPPPPPPPPPTTTTTTTTTT\a");
}

// Synthetic monochrome entries, each missing one attribute: every other one is
// still used, the missing one costs nothing, and without sgr0 none is turned on.
struct MonochromeCase {
    const char* name;
    bool sgr0;
    bool bold;
    bool blink;
    bool reverse;
    const char* title;   // 0x1F
    const char* prompt;  // 0x9F
    const char* grey;    // 0x08, dark grey on black
    const char* paper;   // 0x70
};

const MonochromeCase monochrome_cases[] = {
    {"all", true, true, true, true, "<0><b><r>", "<0><b><k><r>", "<0><b>", "<0><r>"},
    {"no bold", true, false, true, true, "<0><r>", "<0><k><r>", "<0>", "<0><r>"},
    {"no blink", true, true, false, true, "<0><b><r>", "<0><b><r>", "<0><b>", "<0><r>"},
    {"no reverse", true, true, true, false, "<0><b>", "<0><b><k>", "<0><b>", "<0>"},
    {"no sgr0", false, true, true, true, "", "", "", ""},
};

TEST(TerminalTypes, WithoutColoursEachAttributeIsUsedOnlyWhereTheEntryHasIt) {
    for (const MonochromeCase& c : monochrome_cases) {
        SCOPED_TRACE(c.name);
        TerminalCaps caps;
        caps.number("colors") = 0;
        if (c.sgr0) {
            caps.string("sgr0").assign("<0>");
        }
        if (c.bold) {
            caps.string("bold").assign("<b>");
        }
        if (c.blink) {
            caps.string("blink").assign("<k>");
        }
        if (c.reverse) {
            caps.string("rev").assign("<r>");
        }
        build_attribute_strings(caps);
        EXPECT_EQ(caps.attribute[0x1F].view(), c.title);
        EXPECT_EQ(caps.attribute[0x9F].view(), c.prompt);
        EXPECT_EQ(caps.attribute[0x08].view(), c.grey);
        EXPECT_EQ(caps.attribute[0x70].view(), c.paper);
        EXPECT_EQ(caps.attribute[0x07].view(), c.sgr0 ? "<0>" : "");
    }
}

// Colours can be set without sgr0, but a bold or a blink could never be taken back.
TEST(TerminalTypes, ColoursWithoutSgr0AreSentWithoutBoldOrBlink) {
    TerminalCaps caps;
    caps.number("colors") = 8;
    caps.string("bold").assign("<b>");
    caps.string("blink").assign("<k>");
    set_expansions<1>(caps.expansion("setaf"), {0}, {8}, [](auto p) { return "<f" + std::to_string(p[0]) + ">"; });
    set_expansions<1>(caps.expansion("setab"), {0}, {8}, [](auto p) { return "<g" + std::to_string(p[0]) + ">"; });
    build_attribute_strings(caps);
    EXPECT_EQ(caps.attribute[0x9F].view(), "<f7><g4>");
}

// Without clear the cursor's place after a repaint is not known: the first cell
// is addressed, not taken to be at home.
TEST(TerminalTypes, RepaintWithoutClearAddressesTheFirstCell) {
    TerminalCaps caps;
    caps.number("colors") = 0;
    caps.string("sgr0").assign("<0>");
    build_attribute_strings(caps);
    auto display = std::make_unique<Display>();
    display->set_size(2, 1);
    display->set_cell(0, 0, Cell{'a', 0x07});
    display->set_cell(1, 0, Cell{'b', 0x07});
    auto frame = std::make_unique<TerminalFrame>();
    std::vector<char> out(1 << 12);
    const RenderResult result =
        render_frame(*frame, *display, caps, RenderRequest{.size = {2, 1}, .repaint_all = true}, out);
    EXPECT_EQ(std::string(out.data(), result.length), "<0>\x1b[1;1H<0>ab\x1b[1;1H");
}

}  // namespace
}  // namespace pp::platform
