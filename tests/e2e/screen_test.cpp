// The built program in tmux: what the screen shows and in which colours, cell by
// cell: the title screen on several terminal types, a listing that scrolls, the
// echo of typed glyphs, and the screen that the final key leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/e2e_steps.hpp"

namespace pp::e2e {
namespace {

// Lists every cell whose character or attribute is not the expected one.
template <typename ExpectedChar, typename ExpectedAttribute>
std::string mismatches(const Screen& screen, ExpectedChar expected_char, ExpectedAttribute expected_attribute) {
    std::ostringstream out;
    int shown = 0;
    for (int row = 1; row <= screen.rows(); ++row) {
        for (int column = 1; column <= screen.columns(); ++column) {
            const ScreenCell& cell = screen.cell(column, row);
            const char32_t want_char = expected_char(column, row);
            const int want_attribute =
                shown_attribute(want_char != 0 ? want_char : cell.character, expected_attribute(column, row));
            const int attribute = pc_attribute(cell);
            if ((want_char != 0 && cell.character != want_char) || attribute != want_attribute) {
                if (shown++ < 10) {
                    out << "cell " << column << "," << row << ": U+" << std::hex << static_cast<unsigned>(cell.character)
                        << " attribute " << attribute << ", expected U+" << static_cast<unsigned>(want_char)
                        << " attribute " << want_attribute << std::dec << "\n";
                }
            }
        }
    }
    if (shown > 10) {
        out << "and " << shown - 10 << " more\n";
    }
    return out.str();
}

// The character that text puts at column of a row that holds it from start on, or a blank.
char32_t text_at(std::string_view text, int start, int column) {
    const int offset = column - start;
    return offset >= 0 && offset < static_cast<int>(text.size()) ? static_cast<unsigned char>(text[offset]) : U' ';
}

// The title screen as the program draws it for several colour terminal types that
// tmux can stand for: its own (256 colours: white is colour 15), one of 8 colours
// (white is bold light grey), an unknown one (all xterm sequences), and one whose
// cursor wraps at once (ansi: am without xenl), where the bottom-right cell is
// never drawn so that the screen does not scroll. vt100, whose capabilities carry
// padding and which has no colours, is in terminal_types_test.cpp.
struct TerminalCase {
    const char* name;
    const char* term;
    bool bottom_right_drawn;
};

void PrintTo(const TerminalCase& terminal, std::ostream* out) { *out << terminal.name; }

class TitleScreenTest : public ::testing::TestWithParam<TerminalCase> {};

TEST_P(TitleScreenTest, EveryCellHasItsCharacterAndColours) {
    TmuxSession session(SessionOptions{.term = GetParam().term});
    ASSERT_TRUE(shows(session, key_prompt_shown, "the title's key-wait prompt"));
    const Screen screen = session.capture_every_cell();

    const std::string credit_row = screen.text(11);
    ASSERT_GT(credit_row.size(), 29u) << screen.dump();
    EXPECT_EQ(credit_row.substr(0, 29), std::string(29, ' '));
    EXPECT_NE(credit_row[29], ' ');
    const std::string credit = credit_row.substr(29);

    const auto expected_char = [&](int column, int row) -> char32_t {
        switch (row) {
        case 10:
            return text_at(title, 30, column);
        case 11:
            return text_at(credit, 30, column);
        case 24:
            return text_at(key_prompt, 25, column);
        default:
            return U' ';
        }
    };
    const bool corner_drawn = GetParam().bottom_right_drawn;
    const auto expected_attribute = [&](int column, int row) {
        if (column == 80 && row == 25 && !corner_drawn) {
            return -1;
        }
        return row == 24 && column >= 25 && column <= 48 ? 0x9F : 0x1F;
    };
    EXPECT_EQ(mismatches(screen, expected_char, expected_attribute), "") << screen.dump();
    EXPECT_EQ(session.cursor(), (Cursor{1, 25}));
}

const TerminalCase terminal_cases[] = {
    {"tmux_default", "", true},
    {"screen", "screen", true},
    {"unknown", "no-such-terminal", true},
    {"ansi", "ansi", false},
};

INSTANTIATE_TEST_SUITE_P(Terminals, TitleScreenTest, ::testing::ValuesIn(terminal_cases),
                         [](const ::testing::TestParamInfo<TerminalCase>& terminal) {
                             return std::string(terminal.param.name);
                         });

// On tmux's own type, which has csr, and on ansi, which has neither csr nor
// bce (its rows drawn anew or deleted with dl, its moves with cuu1 and hpa,
// its bottom-right cell never drawn), in a real terminal.
class Listing : public ::testing::TestWithParam<TerminalCase> {};

TEST_P(Listing, LongListingScrollsAndEndsWithTheKeyPromptOverTheLastRows) {
    TmuxSession session(SessionOptions{.term = GetParam().term});
    ASSERT_TRUE(enter_range(session, "1", "200"));
    ASSERT_TRUE(shows(
        session, [](const Screen& screen) { return screen.text(1, 24, 5) == done_mark && key_prompt_shown(screen); },
        "\"Done!\" on row 24 under the key-wait prompt"));

    // The dialogue, the header, the primes and "Done!", one line each.
    const std::vector<std::string> lines = stream_lines(printer_stream(1, 200));
    ASSERT_GT(lines.size(), 25u);
    // The last 24 lines stand on rows 1-24; row 25 is the blank row of the last line end.
    const std::size_t first_shown = lines.size() - 24;
    const Screen screen = session.capture_every_cell();
    const auto expected_char = [&](int column, int row) -> char32_t {
        if (row == 24 && column >= 25) {
            return text_at(key_prompt, 25, column);
        }
        return row <= 24 ? text_at(lines[first_shown + static_cast<std::size_t>(row - 1)], 1, column) : U' ';
    };
    // Every row left of the first clear has scrolled away: all is white on blue.
    const bool corner_drawn = GetParam().bottom_right_drawn;
    const auto expected_attribute = [&](int column, int row) {
        if (column == 80 && row == 25 && !corner_drawn) {
            return -1;
        }
        return row == 24 && column >= 25 && column <= 48 ? 0x9F : 0x1F;
    };
    EXPECT_EQ(mismatches(screen, expected_char, expected_attribute), "") << screen.dump();
    EXPECT_EQ(session.cursor(), (Cursor{1, 25}));

    ASSERT_TRUE(finish(session));
    EXPECT_TRUE(same_bytes(read_file(session.path("LPT1")), printer_stream(1, 200)));
}

INSTANTIATE_TEST_SUITE_P(Terminals, Listing,
                         ::testing::Values(TerminalCase{"tmux_default", "", true}, TerminalCase{"ansi", "ansi", false}),
                         [](const ::testing::TestParamInfo<TerminalCase>& terminal) {
                             return std::string(terminal.param.name);
                         });

TEST(Glyphs, TypedCharactersAreEchoedAsTheirGlyphs) {
    TmuxSession session;
    ASSERT_TRUE(reach_first_prompt(session));
    session.send_literal("\u00E9\u2591");
    ASSERT_TRUE(shows(session, row_is(1, typed_line(first_prompt, "\u00E9\u2591")), "the typed glyphs"));
    const Screen screen = session.capture();
    EXPECT_EQ(screen.cell(24, 1).character, U'\u00E9');
    EXPECT_EQ(screen.cell(25, 1).character, U'\u2591');
    EXPECT_EQ(pc_attribute(screen.cell(25, 1)), 0x1F);
    EXPECT_EQ(session.cursor(), (Cursor{26, 1}));

    session.send_key("Enter");
    ASSERT_TRUE(session.wait_for_exit());
    EXPECT_EQ(session.exit_status(), 106);
    EXPECT_NE(session.standard_output().find("Runtime error 106 at "), std::string::npos)
        << session.standard_output();
}

// The final clear to white on black hands the terminal back in its own colours:
// no cell has an explicit colour, so a light-themed terminal shows its light
// screen and the shell's prompt on it. On a colour terminal of 256 colours and
// one of 8, and on one without colours (vt100), which has only its own.
class FinalScreen : public ::testing::TestWithParam<const char*> {};

TEST_P(FinalScreen, FinalKeyLeavesEveryCellInTheTerminalsOwnColours) {
    TmuxSession session(SessionOptions{.term = GetParam()});
    ASSERT_TRUE(enter_range(session, "10", "1"));
    ASSERT_TRUE(shows(
        session,
        [](const Screen& screen) { return screen.text(3) == "Primes between 10 and 1:" && key_prompt_shown(screen); },
        "the header of an empty range and the final key-wait"));
    // Before the final key the screen is blue: the dialogue is drawn in colours.
    EXPECT_EQ(pc_attribute(session.capture_every_cell().cell(1, 1)), std::string(GetParam()) == "vt100" ? -1 : 0x1F);
    session.send_literal("x");
    ASSERT_TRUE(session.wait_for_exit());
    EXPECT_EQ(session.exit_status(), 0);

    const Screen screen = session.capture_every_cell();
    int wrong = 0;
    for (int row = 1; row <= screen.rows(); ++row) {
        for (int column = 1; column <= screen.columns(); ++column) {
            const ScreenCell& cell = screen.cell(column, row);
            if (cell.character != U' ' || cell.foreground != -1 || cell.background != -1 || cell.reverse ||
                cell.blink) {
                if (wrong++ < 5) {
                    ADD_FAILURE() << "cell " << column << "," << row << ": U+" << std::hex
                                  << static_cast<unsigned>(cell.character) << std::dec << " colours "
                                  << cell.foreground << "/" << cell.background << " reverse " << cell.reverse
                                  << " blink " << cell.blink;
                }
            }
        }
    }
    EXPECT_EQ(wrong, 0) << screen.dump();
    EXPECT_EQ(session.cursor(), (Cursor{1, 1}));
}

INSTANTIATE_TEST_SUITE_P(Terminals, FinalScreen, ::testing::Values("xterm-256color", "screen", "vt100"),
                         [](const ::testing::TestParamInfo<const char*>& term) {
                             std::string name = term.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace
}  // namespace pp::e2e
