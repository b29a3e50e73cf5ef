// How a run of the built program in tmux comes to its end, and what every end
// leaves behind: the status the shell sees, the terminal's modes as they were
// found, the cursor visible, and the printer holding whole statements. The
// normal end, crash and quit, and the interrupt key in every phase of the run;
// the signals sent from outside are tests/child/signal_end_test.cpp's.
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>

#include "tests/e2e/e2e_steps.hpp"

namespace pp::e2e {
namespace {

// ------------------------------------------------- ends that leave no trace

// How a run is brought to its end, and the status that the shell then sees.
struct EndCase {
    const char* name;
    void (*end)(TmuxSession&);
    int status;
};

void PrintTo(const EndCase& end, std::ostream* out) { *out << end.name; }

const EndCase end_cases[] = {
    {"normal_end",
     [](TmuxSession& s) {
         ASSERT_TRUE(enter_range(s, "7", "7"));
         ASSERT_TRUE(at_final_key_wait(s));
         s.send_literal("x");
     },
     0},
    {"crash_signal",
     [](TmuxSession& s) {
         ASSERT_TRUE(reach_first_prompt(s));
         ASSERT_EQ(::kill(s.program_pid(), SIGSEGV), 0);
     },
     128 + SIGSEGV},
    {"quit_key",
     [](TmuxSession& s) {
         ASSERT_TRUE(reach_first_prompt(s));
         s.send_key("C-\\");
     },
     128 + SIGQUIT},
};

class RunEndTest : public ::testing::TestWithParam<EndCase> {};

TEST_P(RunEndTest, TerminalModesAreAsTheyWereFound) {
    TmuxSession session;
    ASSERT_NO_FATAL_FAILURE(GetParam().end(session));
    ASSERT_TRUE(session.wait_for_exit()) << session.capture().dump();
    EXPECT_EQ(session.exit_status(), GetParam().status);
    expect_terminal_given_back(session);
}

INSTANTIATE_TEST_SUITE_P(Ends, RunEndTest, ::testing::ValuesIn(end_cases), CaseName());

// ------------------------------------------------- the interrupt key

// The notice right after the typed text on row, in the colours of the text, and
// the cursor at the start of the row below.
void expect_notice_after_typed_text(const TmuxSession& s, const Screen& screen, int row, const std::string& text) {
    EXPECT_EQ(screen.text(row), text) << screen.dump();
    EXPECT_EQ(last_text_row(screen), row) << screen.dump();
    const int caret = static_cast<int>(text.size()) - 1;
    EXPECT_EQ(pc_attribute(screen.cell(caret, row)), 0x1F);
    EXPECT_EQ(pc_attribute(screen.cell(caret + 1, row)), 0x1F);
    EXPECT_EQ(s.cursor(), (Cursor{1, row + 1}));
}

// Types text where the cursor stands and waits until the cursor has moved past it.
::testing::AssertionResult type_and_wait_for_the_cursor(TmuxSession& s, const std::string& text, Cursor after) {
    s.send_literal(text);
    if (s.wait_until([&](const Screen&) { return s.cursor() == after; })) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the cursor never reached " << after.column << "," << after.row << ":\n"
                                         << s.capture().dump();
}

// Where the interrupt comes, and what the screen and the printer must then hold.
struct BreakCase {
    const char* name;
    void (*reach)(TmuxSession&);
    void (*expect)(const TmuxSession&, const Screen&, const std::string& printer);
};

void PrintTo(const BreakCase& c, std::ostream* out) { *out << c.name; }

// 21 + 70 characters fill row 2 and 11 of row 3.
const std::string wrapping_digits(70, '1');

const BreakCase break_cases[] = {
    {"at_the_title",
     [](TmuxSession& s) { ASSERT_TRUE(shows(s, key_prompt_shown, "the title's key-wait prompt")); },
     [](const TmuxSession& s, const Screen& screen, const std::string& printer) {
         // The notice's line end on the bottom row scrolls the title screen up one row.
         EXPECT_EQ(screen.text(9), std::string(29, ' ') + std::string(title)) << screen.dump();
         EXPECT_EQ(screen.text(25, 23, 24), key_prompt) << screen.dump();
         EXPECT_EQ(screen.text(24), break_notice) << screen.dump();
         EXPECT_EQ(s.cursor(), (Cursor{1, 25}));
         EXPECT_TRUE(same_bytes(printer, ""));
     }},
    {"typing_the_first_number",
     [](TmuxSession& s) {
         ASSERT_TRUE(reach_first_prompt(s));
         ASSERT_TRUE(type_and_wait_for_the_cursor(s, "12", Cursor{26, 1}));
     },
     [](const TmuxSession& s, const Screen& screen, const std::string& printer) {
         expect_notice_after_typed_text(s, screen, 1, typed_line(first_prompt, "12^C"));
         EXPECT_TRUE(same_bytes(printer, std::string(first_prompt)));
     }},
    {"typing_after_a_line_that_wrapped",
     [](TmuxSession& s) {
         ASSERT_TRUE(reach_first_prompt(s));
         ASSERT_TRUE(answer(s, 1, first_prompt, "5", second_prompt));
         ASSERT_TRUE(type_and_wait_for_the_cursor(s, wrapping_digits, Cursor{12, 3}));
     },
     [](const TmuxSession& s, const Screen& screen, const std::string& printer) {
         expect_notice_after_typed_text(s, screen, 3, "11111111111^C");
         EXPECT_TRUE(same_bytes(printer, std::string(first_prompt) + "5\r\n" + std::string(second_prompt)));
     }},
    {"during_the_listing",
     [](TmuxSession& s) {
         ASSERT_TRUE(enter_range(s, "1", std::to_string(endless_last)));
         ASSERT_TRUE(listing_under_way(s));
     },
     [](const TmuxSession& s, const Screen& screen, const std::string& printer) {
         // The value drawn last stands above the notice and never reached the printer.
         const int notice_row = last_text_row(screen);
         ASSERT_GE(notice_row, 5) << screen.dump();
         EXPECT_EQ(screen.text(notice_row), break_notice) << screen.dump();
         EXPECT_EQ(s.cursor(), (Cursor{1, notice_row + 1}));
         const std::string last_shown = screen.text(notice_row - 1);
         ASSERT_FALSE(last_shown.empty());
         ASSERT_TRUE(std::all_of(last_shown.begin(), last_shown.end(),
                                 [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }))
             << screen.dump();
         std::string expected = dialogue_stream(1, endless_last);
         for (const std::int64_t prime : primes_between(1, std::stoll(last_shown) - 1)) {
             expected += std::to_string(prime) + "\r\n";
         }
         EXPECT_TRUE(same_bytes(printer, expected)) << "last value on the screen: " << last_shown;
     }},
    {"at_the_final_key_wait",
     [](TmuxSession& s) {
         ASSERT_TRUE(enter_range(s, "1", "10"));
         ASSERT_TRUE(at_final_key_wait(s));
     },
     [](const TmuxSession& s, const Screen& screen, const std::string& printer) {
         EXPECT_EQ(screen.text(7), done_mark) << screen.dump();
         EXPECT_EQ(screen.text(25, 23, 24), key_prompt) << screen.dump();
         EXPECT_EQ(screen.text(24), break_notice) << screen.dump();
         EXPECT_EQ(s.cursor(), (Cursor{1, 25}));
         EXPECT_TRUE(same_bytes(printer, printer_stream(1, 10)));
     }},
};

class BreakTest : public ::testing::TestWithParam<BreakCase> {};

TEST_P(BreakTest, InterruptKeyDrawsTheNoticeAndEndsTheRunWith255) {
    TmuxSession session;
    ASSERT_NO_FATAL_FAILURE(GetParam().reach(session));
    session.send_key("C-c");
    ASSERT_TRUE(session.wait_for_exit()) << session.capture().dump();
    EXPECT_EQ(session.exit_status(), 255);
    EXPECT_EQ(session.standard_output(), "");
    expect_terminal_given_back(session);
    GetParam().expect(session, session.capture(), read_file(session.path("LPT1")));
}

INSTANTIATE_TEST_SUITE_P(Phases, BreakTest, ::testing::ValuesIn(break_cases), CaseName());

}  // namespace
}  // namespace pp::e2e
