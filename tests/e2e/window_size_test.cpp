// The window's size at start-up in tmux: one smaller than 80 columns or 24 rows
// is refused before anything changes, with the size in words as the terminal
// reports it; the classic 80x24 and a large window run to the end.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/e2e_steps.hpp"

namespace pp::e2e {
namespace {

struct WindowCase {
    std::string name;
    int columns;
    int rows;
};

class SmallWindow : public ::testing::TestWithParam<WindowCase> {};

TEST_P(SmallWindow, IsRefusedWithItsSizeBeforeAnythingChanges) {
    const WindowCase& c = GetParam();
    TmuxSession session(SessionOptions{.columns = c.columns, .rows = c.rows});
    expect_refused_before_anything_changed(session, "primeprint: the terminal has " + std::to_string(c.columns) +
                                                        " columns and " + std::to_string(c.rows) +
                                                        " rows; it needs at least 80 and 24\n");
}

INSTANTIATE_TEST_SUITE_P(Sizes, SmallWindow,
                         ::testing::Values(WindowCase{"Sixty_by_twenty", 60, 20},
                                           WindowCase{"One_column_short", 79, 25},
                                           WindowCase{"One_row_short", 80, 23},
                                           // Beyond what the model holds (256): the size as reported.
                                           WindowCase{"One_column_short_of_300_rows", 79, 300},
                                           WindowCase{"300_columns_one_row_short", 300, 23}),
                         CaseName{});

// A type that cannot show the screen at all is what the user needs to hear about
// first: a larger window would not help it.
TEST(WindowSize, ATerminalTypeThatCannotAddressTheCursorIsSaidBeforeTheSize) {
    TmuxSession session(SessionOptions{.columns = 60, .rows = 20, .term = "dumb"});
    expect_refused_before_anything_changed(session, "primeprint: terminal type 'dumb' cannot address the cursor\n");
}

class LargeEnoughWindow : public ::testing::TestWithParam<WindowCase> {};

// The key-wait prompt stands on row 24 and its line end takes the cursor below
// it: on a window of exactly 24 rows that scrolls the screen up one row, so the
// title screen shows one row higher than on 25 and the listing one row more.
TEST_P(LargeEnoughWindow, RunsToTheEnd) {
    const WindowCase& c = GetParam();
    const int shift = c.rows == 24 ? 1 : 0;
    const int prompt_row = 24 - shift;
    const auto prompt_shown = [prompt_row](const Screen& s) { return s.text(25, prompt_row, 24) == key_prompt; };
    TmuxSession session(SessionOptions{.columns = c.columns, .rows = c.rows});
    ASSERT_TRUE(shows(session, prompt_shown, "the title's key-wait prompt"));
    const Screen title_screen = session.capture();
    EXPECT_EQ(title_screen.text(10 - shift), std::string(29, ' ') + std::string(title)) << title_screen.dump();
    session.send_literal("x");
    ASSERT_TRUE(shows(session, row_is(1, std::string(first_prompt)), "the first prompt"));
    ASSERT_TRUE(answer(session, 1, first_prompt, "1", second_prompt));
    ASSERT_TRUE(answer(session, 2, second_prompt, "100", ""));
    // Three lines of dialogue, 25 primes and "Done!": 29 lines.
    const int done_row = c.rows == 24 ? 24 - 1 - shift : 29;
    ASSERT_TRUE(shows(
        session, [&](const Screen& s) { return s.text(done_row) == done_mark && prompt_shown(s); },
        "\"Done!\" and the final key-wait prompt"));
    ASSERT_TRUE(finish(session));
    expect_terminal_given_back(session);
    EXPECT_TRUE(same_bytes(read_file(session.path("LPT1")), printer_stream(1, 100)));
}

INSTANTIATE_TEST_SUITE_P(Sizes, LargeEnoughWindow,
                         ::testing::Values(WindowCase{"Classic_80_by_24", 80, 24},
                                           WindowCase{"Large_132_by_43", 132, 43}),
                         CaseName{});

}  // namespace
}  // namespace pp::e2e
