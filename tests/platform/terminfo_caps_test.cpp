// Loading terminfo into fixed storage, and the xterm stand-ins for what is missing.
#include "platform/linux/terminfo_caps.hpp"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace pp::platform
