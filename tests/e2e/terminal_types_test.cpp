// Terminal types in tmux: one that cannot address the cursor is refused before
// anything changes, one without colours is drawn in its own attributes.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/e2e_steps.hpp"

namespace pp::e2e {
namespace {

TEST(TerminalTypes, ATerminalThatCannotAddressTheCursorIsRefusedBeforeAnythingChanges) {
    TmuxSession session(SessionOptions{.term = "dumb"});
    expect_refused_before_anything_changed(session, "primeprint: terminal type 'dumb' cannot address the cursor\n");
}

// An entry whose cup is 4 KB, from a terminfo folder of the test's own: refused
// with a word, never drawn with the ANSI cursor address in its place.
TEST(TerminalTypes, ATerminalWithACapabilityTooLongToHoldIsRefusedBeforeAnythingChanges) {
    const TemporaryFolder terminfo{"primeprint-terminfo"};
    const std::string entry = "primeprint-long-cup|a cup of 4 KB,\n"
                              "\tam, xenl, cols#80, lines#25, colors#8, clear=\\E[H\\E[2J,\n"
                              "\tcup=" + std::string(4000, 'x') + "\\E[%i%p1%d;%p2%dH,\n";
    ASSERT_TRUE(pp::testing::compile_terminfo(terminfo.path(), entry));
    TmuxSession session(
        SessionOptions{.term = "primeprint-long-cup", .environment = {"TERMINFO=" + terminfo.path()}});
    expect_refused_before_anything_changed(
        session, "primeprint: terminal type 'primeprint-long-cup' has a capability too long to use: cup\n");
}

// vt100 has bold, reverse and blink but no colours: the title's bright white on
// blue is bold and reverse, the blinking prompt's words blink as well, and no
// colour is ever set.
TEST(TerminalTypes, ATerminalWithoutColoursShowsTheTitleInItsOwnAttributes) {
    TmuxSession session(SessionOptions{.term = "vt100"});
    ASSERT_TRUE(session.wait_for_text("Press any key when ready")) << session.capture().dump();
    const Screen screen = session.capture_every_cell();
    EXPECT_EQ(screen.text(10), std::string(29, ' ') + "Prime Number Generator (for printer)") << screen.dump();
    EXPECT_EQ(screen.text(24), std::string(24, ' ') + "Press any key when ready") << screen.dump();
    int wrong = 0;
    for (int row = 1; row <= screen.rows(); ++row) {
        for (int column = 1; column <= screen.columns(); ++column) {
            const ScreenCell& cell = screen.cell(column, row);
            // The prompt's words blink; its blanks, like every blank, do not.
            const bool prompt = row == 24 && column >= 25 && column <= 48 && cell.character != U' ';
            if (!cell.bold || !cell.reverse || cell.blink != prompt || cell.foreground != -1 ||
                cell.background != -1) {
                if (wrong++ < 5) {
                    ADD_FAILURE() << "cell " << column << "," << row << ": bold " << cell.bold << " reverse "
                                  << cell.reverse << " blink " << cell.blink << " colours " << cell.foreground
                                  << "/" << cell.background;
                }
            }
        }
    }
    EXPECT_EQ(wrong, 0);
    session.send_literal("x");
    EXPECT_TRUE(session.wait_for_text("Enter Starting Integer:")) << session.capture().dump();
}

}  // namespace
}  // namespace pp::e2e
