// Terminal types in tmux: one that cannot address the cursor, or whose entry
// has a capability the run cannot use, is refused before anything changes; one
// without colours is drawn in its own attributes.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/e2e_steps.hpp"

namespace pp::e2e {
namespace {

TEST(TerminalTypes, ATerminalThatCannotAddressTheCursorIsRefusedBeforeAnythingChanges) {
    TmuxSession session(SessionOptions{.term = "dumb"});
    expect_refused_before_anything_changed(session, "primeprint: terminal type 'dumb' cannot address the cursor\n");
}

// Entries crafted as an adversary would, from a terminfo folder of the test's
// own: each refused with the capability it cannot use, never drawn with an ANSI
// stand-in, and never handed to tparm (which takes a %s parameter for a pointer
// and a %p9 from past its arguments: a crash before anything is drawn).
struct CraftedEntry {
    const char* name;
    std::string capability;  // over the base's
    const char* refused;     // the capability the refusal names
};

void PrintTo(const CraftedEntry& c, std::ostream* out) { *out << c.name; }

const CraftedEntry crafted_entries[] = {
    {"cup_of_4_kilobytes", "cup=" + std::string(4000, 'x') + "\\E[%i%p1%d;%p2%dH", "cup"},
    {"cup_with_a_string_parameter", "cup=\\E[%p1%s;%p2%dH", "cup"},
    {"setaf_with_a_string_parameter", "setaf=\\E[3%p1%sm", "setaf"},
    {"cup_with_a_ninth_parameter", "cup=\\E[%p9%d;%p2%dH", "cup"},
};

class CraftedTerminal : public ::testing::TestWithParam<CraftedEntry> {};

TEST_P(CraftedTerminal, IsRefusedWithTheCapabilityBeforeAnythingChanges) {
    const CraftedEntry& c = GetParam();
    const TemporaryFolder terminfo{"primeprint-terminfo"};
    const std::string entry = "primeprint-crafted|an entry with one capability crafted,\n"
                              "\t" + c.capability + ", use=primeprint-base,\n"
                              "primeprint-base|what a terminal needs,\n"
                              "\tam, xenl, cols#80, lines#25, colors#8, clear=\\E[H\\E[2J, sgr0=\\E[m,\n"
                              "\tcup=\\E[%i%p1%d;%p2%dH, setaf=\\E[3%p1%dm, setab=\\E[4%p1%dm,\n";
    ASSERT_TRUE(pp::testing::compile_terminfo(terminfo.path(), entry));
    TmuxSession session(SessionOptions{.term = "primeprint-crafted", .environment = {"TERMINFO=" + terminfo.path()}});
    expect_refused_before_anything_changed(session, std::string("primeprint: terminal type 'primeprint-crafted' has a "
                                                                "capability it cannot use: ") +
                                                        c.refused + "\n");
}

INSTANTIATE_TEST_SUITE_P(Entries, CraftedTerminal, ::testing::ValuesIn(crafted_entries),
                         [](const ::testing::TestParamInfo<CraftedEntry>& c) { return std::string(c.param.name); });

// vt100 has bold, reverse and blink but no colours, and NO_COLOR asks for a
// colour terminal to be drawn so: the title's bright white on blue is bold and
// reverse, the blinking prompt's words blink as well, and no colour is ever
// set.
struct MonochromeCase {
    const char* name;
    SessionOptions options;
};

void PrintTo(const MonochromeCase& c, std::ostream* out) { *out << c.name; }

const MonochromeCase monochrome_cases[] = {
    {"vt100", {.term = "vt100"}},
    {"no_color_on_xterm_256color", {.term = "xterm-256color", .environment = {"NO_COLOR=1"}}},
};

class Monochrome : public ::testing::TestWithParam<MonochromeCase> {};

TEST_P(Monochrome, TheTitleIsShownInTheTerminalsOwnAttributes) {
    TmuxSession session(GetParam().options);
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

INSTANTIATE_TEST_SUITE_P(Terminals, Monochrome, ::testing::ValuesIn(monochrome_cases),
                         [](const ::testing::TestParamInfo<MonochromeCase>& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace pp::e2e
