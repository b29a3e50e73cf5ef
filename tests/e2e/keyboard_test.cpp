// The keyboard of the built program in a real terminal: a run typed key by key,
// the forms of a typed number, the line editor's keys and its limit, the key-wait
// prompt, keys typed ahead during the listing, and hostile bytes at a prompt.
#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/e2e_steps.hpp"

namespace pp::e2e {
namespace {

// The printer file grows statement by statement; waits until it holds this.
::testing::AssertionResult printer_holds(const TmuxSession& session, const std::string& expected) {
    const auto deadline = std::chrono::steady_clock::now() + default_bound;
    std::string printer = read_file(session.path("LPT1"));
    while (printer != expected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
        printer = read_file(session.path("LPT1"));
    }
    return same_bytes(printer, expected);
}

// The dialogue and the listing are written white on blue (1Fh); the rest of the
// screen keeps the blinking white on blue (9Fh) that the clear after the first
// key-wait used, as does the key-wait prompt itself; its blanks show without
// blink.
std::string cells_not_in_run_colours(const Screen& screen, const std::vector<std::string>& rows) {
    std::string wrong;
    for (int row = 1; row <= screen.rows(); ++row) {
        const std::size_t written = row <= static_cast<int>(rows.size()) ? rows[static_cast<std::size_t>(row - 1)].size() : 0;
        for (int column = 1; column <= screen.columns(); ++column) {
            const int model = static_cast<std::size_t>(column) <= written ? 0x1F : 0x9F;
            const int expected = shown_attribute(screen.cell(column, row).character, model);
            const int attribute = pc_attribute(screen.cell(column, row));
            if (attribute != expected) {
                wrong += " " + std::to_string(column) + "," + std::to_string(row) + "=" + std::to_string(attribute);
            }
        }
    }
    return wrong;
}

TEST(TypedRun, EveryKeyByItselfGivesTheScreenAndThePrinterStream) {
    TmuxSession session;
    ASSERT_TRUE(reach_first_prompt(session));
    // The prompt is on the printer while the number is still being typed.
    ASSERT_TRUE(printer_holds(session, std::string(first_prompt)));
    ASSERT_TRUE(answer(session, 1, first_prompt, "1", second_prompt));
    ASSERT_TRUE(printer_holds(session, std::string(first_prompt) + "1\r\n" + std::string(second_prompt)));
    session.send_literal("1");
    ASSERT_TRUE(shows(session, row_is(2, std::string(second_prompt) + "1"), "the first digit"));
    ASSERT_TRUE(answer(session, 2, std::string(second_prompt) + "1", "0", "Primes between 1 and 10:"));
    ASSERT_TRUE(at_final_key_wait(session));

    const std::vector<std::string> rows = {"Enter Starting Integer:1", "Enter Ending Integer:10",
                                           "Primes between 1 and 10:", "2", "3", "5", "7", "Done!"};
    const Screen screen = session.capture_every_cell();
    for (int row = 1; row <= 25; ++row) {
        const std::string expected = row <= 8 ? rows[static_cast<std::size_t>(row - 1)]
                                     : row == 24 ? std::string(24, ' ') + std::string(key_prompt)
                                                 : "";
        EXPECT_EQ(screen.text(row), expected) << "row " << row << "\n" << screen.dump();
    }
    EXPECT_EQ(cells_not_in_run_colours(screen, rows), "");
    // A blank that the clear after the first key-wait made in 9Fh shows as plain
    // white on blue: no terminal draws it as a second, brighter shade.
    EXPECT_FALSE(screen.cell(40, 12).blink);
    EXPECT_EQ(screen.cell(40, 12).background, 4);
    EXPECT_EQ(session.cursor(), (Cursor{1, 25}));

    const std::string expected = printer_stream(1, 10);
    EXPECT_EQ(expected.size(), 96u);
    EXPECT_TRUE(printer_holds(session, expected));
    ASSERT_TRUE(finish(session));
    EXPECT_EQ(session.standard_output(), "");
    EXPECT_TRUE(same_bytes(read_file(session.path("LPT1")), expected));
}

// Lines typed one after another at a prompt; the first that holds a number ends the
// read, each empty or blank one only moves the read to the next row.
struct ContinuedReadCase {
    const char* name;
    std::vector<std::string> first_lines;
    std::vector<std::string> last_lines;
    std::vector<std::string> rows;  // rows 1 on, up to the header
};

void PrintTo(const ContinuedReadCase& c, std::ostream* out) { *out << c.name; }

const ContinuedReadCase continued_reads[] = {
    {"enter_alone_at_the_first_prompt",
     {"", "5"},
     {"7"},
     {"Enter Starting Integer:", "5", "Enter Ending Integer:7", "Primes between 5 and 7:"}},
    {"enter_alone_then_blanks_at_the_second_prompt",
     {"5"},
     {"", "   ", "7"},
     {"Enter Starting Integer:5", "Enter Ending Integer:", "", "7", "Primes between 5 and 7:"}},
};

// Types one line where the cursor stands and waits until Enter has taken the
// cursor off that row.
::testing::AssertionResult type_line(TmuxSession& session, const std::string& line) {
    const Cursor start = session.cursor();
    if (!line.empty()) {
        session.send_literal(line);
    }
    const Cursor echoed{start.column + static_cast<int>(line.size()), start.row};
    if (!session.wait_until([&](const Screen&) { return session.cursor() == echoed; })) {
        return ::testing::AssertionFailure() << "the echo of \"" << line << "\" did not end at column "
                                             << echoed.column << ":\n"
                                             << session.capture().dump();
    }
    session.send_key("Enter");
    if (!session.wait_until([&](const Screen&) { return session.cursor().row > start.row; })) {
        return ::testing::AssertionFailure() << "Enter did not move the cursor below row " << start.row << ":\n"
                                             << session.capture().dump();
    }
    return ::testing::AssertionSuccess();
}

class ContinuedReadTest : public ::testing::TestWithParam<ContinuedReadCase> {};

TEST_P(ContinuedReadTest, ReadGoesOnOnTheNextRowAndThePromptIsPrintedOnce) {
    const ContinuedReadCase& c = GetParam();
    TmuxSession session;
    ASSERT_TRUE(reach_first_prompt(session));
    for (const std::string& line : c.first_lines) {
        const int row = session.cursor().row;
        ASSERT_TRUE(type_line(session, line));
        if (line.empty()) {
            // No new prompt: the read waits at the start of the next row.
            EXPECT_EQ(session.cursor(), (Cursor{1, row + 1}));
            EXPECT_TRUE(printer_holds(session, std::string(first_prompt)));
        }
    }
    ASSERT_TRUE(shows(session, [](const Screen& s) { return s.contains(second_prompt); }, "the second prompt"));
    for (const std::string& line : c.last_lines) {
        ASSERT_TRUE(type_line(session, line));
    }
    ASSERT_TRUE(at_final_key_wait(session));
    const Screen screen = session.capture();
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
        EXPECT_EQ(screen.text(static_cast<int>(i + 1)), c.rows[i]) << screen.dump();
    }
    EXPECT_TRUE(printer_holds(session, printer_stream(5, 7)));
    EXPECT_TRUE(finish(session));
}

INSTANTIATE_TEST_SUITE_P(Lines, ContinuedReadTest, ::testing::ValuesIn(continued_reads),
                         CaseName());

// What is typed is echoed as typed; the printer and the header get the value.
struct NumberFormCase {
    const char* name;
    const char* first_typed;
    const char* last_typed;
    std::int64_t first;
    std::int64_t last;
};

void PrintTo(const NumberFormCase& c, std::ostream* out) { *out << c.name; }

const NumberFormCase number_forms[] = {
    {"sign_and_leading_zeros", "+007", "+0011", 7, 11},
    {"hexadecimal_after_a_dollar_sign", "$1F", "$25", 31, 37},
    {"lower_case_hexadecimal", "$1f", "$1F", 31, 31},
    {"lowest_value_in_decimal", "10", "-2147483648", 10, -2147483648},
    {"negative_hexadecimal", "1", "-$1F", 1, -31},
};

class NumberFormTest : public ::testing::TestWithParam<NumberFormCase> {};

TEST_P(NumberFormTest, ValueIsPrintedInPlainDecimal) {
    const NumberFormCase& c = GetParam();
    TmuxSession session;
    ASSERT_TRUE(enter_range(session, c.first_typed, c.last_typed));
    const std::string header = "Primes between " + std::to_string(c.first) + " and " + std::to_string(c.last) + ":";
    ASSERT_TRUE(shows(session, [&](const Screen& s) { return s.text(3) == header && key_prompt_shown(s); },
                      "the header \"" + header + "\" and the final key-wait"));
    const Screen screen = session.capture();
    std::vector<std::string> rows;
    for (const std::int64_t prime : primes_between(c.first, c.last)) {
        rows.push_back(std::to_string(prime));
    }
    if (c.first <= c.last) {
        rows.emplace_back(done_mark);
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(screen.text(static_cast<int>(i + 4)), rows[i]) << screen.dump();
    }
    EXPECT_EQ(screen.text(static_cast<int>(rows.size() + 4)), "") << screen.dump();
    EXPECT_TRUE(printer_holds(session, printer_stream(c.first, c.last)));
    EXPECT_TRUE(finish(session));
}

INSTANTIATE_TEST_SUITE_P(Forms, NumberFormTest, ::testing::ValuesIn(number_forms),
                         CaseName());

// One key (a tmux key name) or text, and the line's echo once it has been taken.
struct EditStep {
    const char* key;
    const char* text;
    const char* echo;
};

struct EditCase {
    const char* name;
    std::vector<EditStep> first;
    std::vector<EditStep> last;
    std::int64_t first_value;
    std::int64_t last_value;
};

void PrintTo(const EditCase& c, std::ostream* out) { *out << c.name; }

EditStep text(const char* typed, const char* echo) { return {nullptr, typed, echo}; }
EditStep key(const char* name, const char* echo) { return {name, nullptr, echo}; }

const EditCase edit_cases[] = {
    {"backspace_erases_one_character",
     {key("BSpace", ""), text("12", "12"), key("BSpace", "1"), text("3", "13")},
     {text("17", "17")},
     13,
     17},
    {"ctrl_h_and_ctrl_s_erase_one_character",
     {text("456", "456"), key("C-h", "45"), key("C-s", "4"), text("1", "41")},
     {text("43", "43")},
     41,
     43},
    {"esc_erases_the_line",
     {text("999", "999"), key("Escape", ""), text("5", "5")},
     {text("7", "7")},
     5,
     7},
    {"ctrl_a_erases_the_line", {text("88", "88"), key("C-a", ""), text("2", "2")}, {text("3", "3")}, 2, 3},
    {"ctrl_f_recalls_the_previous_line", {text("120", "120")}, {key("C-f", "120")}, 120, 120},
    {"ctrl_f_copies_the_rest_of_the_previous_line",
     {text("120", "120")},
     {text("9", "9"), key("C-f", "920")},
     120,
     920},
    {"ctrl_d_copies_one_character",
     {text("120", "120")},
     {text("9", "9"), key("C-d", "92"), key("C-d", "920")},
     120,
     920},
    {"nothing_to_copy_at_the_first_read",
     {key("C-f", ""), key("C-d", ""), text("3", "3")},
     {text("5", "5")},
     3,
     5},
    {"function_and_cursor_keys_and_tab_are_ignored",
     {text("1", "1"), key("Left", "1"), key("Up", "1"), key("Home", "1"), key("DC", "1"), key("F5", "1"),
      key("Tab", "1"), text("2", "12")},
     {text("13", "13")},
     12,
     13},
};

::testing::AssertionResult edit(TmuxSession& session, int row, std::string_view prompt,
                                const std::vector<EditStep>& steps) {
    for (const EditStep& step : steps) {
        if (step.key != nullptr) {
            session.send_key(step.key);
        } else {
            session.send_literal(step.text);
        }
        const std::string echoed = std::string(prompt) + step.echo;
        const Cursor cursor{static_cast<int>(echoed.size()) + 1, row};
        // Waiting for each echo also keeps an Esc apart from the key after it.
        if (!session.wait_until([&](const Screen& s) { return s.text(row) == echoed && session.cursor() == cursor; })) {
            return ::testing::AssertionFailure() << "after " << (step.key != nullptr ? step.key : step.text)
                                                 << " the row is not \"" << echoed << "\" with the cursor at column "
                                                 << cursor.column << ":\n"
                                                 << session.capture().dump();
        }
    }
    session.send_key("Enter");
    return ::testing::AssertionSuccess();
}

class LineEditorTest : public ::testing::TestWithParam<EditCase> {};

TEST_P(LineEditorTest, KeysEditTheLineAndTheValueIsWhatTheLineHolds) {
    const EditCase& c = GetParam();
    TmuxSession session;
    ASSERT_TRUE(reach_first_prompt(session));
    ASSERT_TRUE(edit(session, 1, first_prompt, c.first));
    ASSERT_TRUE(shows(session, row_is(2, std::string(second_prompt)), "the second prompt"));
    ASSERT_TRUE(edit(session, 2, second_prompt, c.last));
    ASSERT_TRUE(at_final_key_wait(session));
    EXPECT_TRUE(printer_holds(session, printer_stream(c.first_value, c.last_value)));
    EXPECT_TRUE(finish(session));
}

INSTANTIATE_TEST_SUITE_P(Keys, LineEditorTest, ::testing::ValuesIn(edit_cases),
                         CaseName());

// Any one key ends a key-wait, an extended one as well; nothing of it reaches the
// line typed next.
class KeyWaitTest : public ::testing::TestWithParam<const char*> {};

TEST_P(KeyWaitTest, OneKeyEndsEachWaitAndLeavesNothingBehind) {
    TmuxSession session;
    ASSERT_TRUE(shows(session, key_prompt_shown, "the title's key-wait prompt"));
    session.send_key(GetParam());
    ASSERT_TRUE(shows(session, row_is(1, std::string(first_prompt)), "the first prompt"));
    EXPECT_EQ(session.cursor(), (Cursor{24, 1}));
    ASSERT_TRUE(answer(session, 1, first_prompt, "7", second_prompt));
    ASSERT_TRUE(answer(session, 2, second_prompt, "7", "Primes between 7 and 7:"));
    ASSERT_TRUE(at_final_key_wait(session));
    session.send_key(GetParam());
    ASSERT_TRUE(session.wait_for_exit()) << session.capture().dump();
    EXPECT_EQ(session.exit_status(), 0);
    EXPECT_EQ(last_text_row(session.capture()), 0) << session.capture().dump();
    EXPECT_TRUE(printer_holds(session, printer_stream(7, 7)));
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyWaitTest,
                         ::testing::Values("F1", "F12", "Up", "NPage", "Home", "S-F3", "C-Right", "M-x", "C-Space",
                                           "Space", "Enter", "Escape", "q"),
                         key_test_name);

// A key typed while the listing runs waits in the type-ahead and answers the final
// key-wait. The listing is held by a printer that does not read, so the key is
// certainly typed before the listing ends.
class TypeAheadTest : public ::testing::TestWithParam<const char*> {};

TEST_P(TypeAheadTest, KeyTypedDuringTheListingEndsTheFinalWait) {
    constexpr std::int64_t last = 300000;
    const std::string expected = printer_stream(1, last);
    PrinterFifo printer;
    printer.pause();
    TmuxSession session(SessionOptions{.environment = {printer.environment()}});
    ASSERT_TRUE(reach_first_prompt(session));
    ASSERT_TRUE(answer(session, 1, first_prompt, "1", second_prompt));
    // The screen need not show the header yet: the program may be held in a
    // printer write before it draws again.
    ASSERT_TRUE(answer(session, 2, second_prompt, std::to_string(last), ""));
    const std::size_t listing_started = dialogue_stream(1, last).size() + 3;  // and "2" CR LF
    ASSERT_LT(static_cast<std::size_t>(printer.capacity()), expected.size() / 2);
    const auto deadline = std::chrono::steady_clock::now() + default_bound;
    while (printer.pending() < listing_started && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_GE(printer.pending(), listing_started);

    session.send_key(GetParam());
    printer.resume();
    ASSERT_TRUE(session.wait_for_exit(long_bound)) << session.capture().dump();
    EXPECT_EQ(session.exit_status(), 0);
    EXPECT_EQ(last_text_row(session.capture()), 0) << session.capture().dump();
    EXPECT_TRUE(same_bytes(printer.drain(), expected));
}

INSTANTIATE_TEST_SUITE_P(Keys, TypeAheadTest, ::testing::Values("x", "F1"),
                         key_test_name);

// ------------------------------------------------- hostile input

// Bytes that a terminal's line discipline or the line editor would act on (the
// signal keys, flow control, the literal-next key, Enter, the erasing keys, Esc)
// and the blank (which would split the line into two numbers) are left out of the
// random bytes, so the line stays one token that ends the run with 106.
std::string random_bytes() {
    const std::string left_out = std::string("\x00\x01\x03\x08\x0A\x0D\x11\x13\x16\x1A\x1B\x1C\x20\x7F", 14);
    std::mt19937 engine(20240611);
    std::string bytes;
    while (bytes.size() < 64) {
        const char byte = static_cast<char>(engine() % 256);
        if (left_out.find(byte) == std::string::npos) {
            bytes.push_back(byte);
        }
    }
    return bytes;
}

struct HostileCase {
    const char* name;
    std::string bytes;
};

void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.name; }

const HostileCase hostile_cases[] = {
    {"random_bytes", random_bytes()},
    {"broken_and_foreign_escape_sequences",
     "\x1b[" "\x1b[99999999999999999999~" "\x1b[1;2;3;4;5;6;7;8;9A" "\x1b]0;pwned\x07" "\x1b]2;pwned\x1b\\"
     "\x1bP+q544e\x1b\\" "\x1b[?1049h" "\x1b[2J" "\x1b[31;1m" "\x1b""c" "\x1b[200~paste\x1b[201~" "\x1b[[Z"
     "\x1bO" "\x1b[1;99X" "\x1b[\x1b[B" "\x1b[?25l" "\x1b[6n" "\x1b[12;"},
    {"bytes_that_are_not_utf8",
     "\xff\xfe\xc3\x28\xa0\xa1\xe2\x28\xa1\xe2\x82\x28\xf0\x28\x8c\xbc\xf0\x90\x28\xbc\xc0\xaf\xe0\x80\xaf"
     "\xed\xa0\x80\xf8\x88\x80\x80\x80\xfc\x84\x80\x80\x80\x80\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xe2\x96\x91\xc3"},
};

// Types q until one shows right before the cursor: a q that comes within an
// unfinished sequence is taken by it.
::testing::AssertionResult probe_until_echoed(TmuxSession& session) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        const Cursor before = session.cursor();
        session.send_literal("q");
        const bool echoed = session.wait_until(
            [&](const Screen& s) {
                const Cursor now = session.cursor();
                return now != before && now.column > 1 && now.row <= s.rows() &&
                       s.cell(now.column - 1, now.row).character == U'q';
            },
            1s);
        if (echoed) {
            return ::testing::AssertionSuccess();
        }
    }
    return ::testing::AssertionFailure() << "no typed q was echoed:\n" << session.capture().dump();
}

class HostileInputTest : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileInputTest, EchoIsGlyphsOnlyAndTheRunEndsWith106) {
    TmuxSession session;
    ASSERT_TRUE(reach_first_prompt(session));
    session.send_literal("z");
    ASSERT_TRUE(shows(session, row_is(1, typed_line(first_prompt, "z")), "the typed z"));
    session.send_literal(GetParam().bytes);
    ASSERT_TRUE(probe_until_echoed(session));

    const Screen screen = session.capture();
    const Cursor cursor = session.cursor();
    EXPECT_EQ(screen.text(1, 1, 23), first_prompt) << screen.dump();
    EXPECT_EQ(last_text_row(screen), cursor.row) << screen.dump();
    const std::u32string echo = cells_up_to(screen, 24, 1, cursor);
    EXPECT_TRUE(only_cp437_glyphs(echo)) << screen.dump();
    for (int column = 1, row = 1; row < cursor.row || column < cursor.column;) {
        EXPECT_EQ(pc_attribute(screen.cell(column, row)), 0x1F) << "cell " << column << "," << row;
        if (++column > screen.columns()) {
            column = 1;
            ++row;
        }
    }
    EXPECT_TRUE(session.cursor_visible());

    session.send_key("Enter");
    ASSERT_TRUE(session.wait_for_exit()) << session.capture().dump();
    EXPECT_EQ(session.exit_status(), 106);
    EXPECT_TRUE(std::regex_match(session.standard_output(),
                                 std::regex("Runtime error 106 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n")))
        << session.standard_output();
    EXPECT_TRUE(same_bytes(read_file(session.path("LPT1")), std::string(first_prompt)));
    expect_terminal_given_back(session);
}

INSTANTIATE_TEST_SUITE_P(Inputs, HostileInputTest, ::testing::ValuesIn(hostile_cases), CaseName());

// A terminal reply or a pasted title string (OSC) in the middle of a number is
// swallowed whole: the Esc that opens it erases nothing, and none of its bytes
// are typed.
TEST(ControlString, AnOscStringTypedAtAPromptLeavesTheLineAsTyped) {
    TmuxSession session;
    ASSERT_TRUE(reach_first_prompt(session));
    session.send_literal("1\x1b]0;HACK\x07" "0");
    session.send_key("Enter");
    ASSERT_TRUE(shows(session, row_is(2, std::string(second_prompt)), "the second prompt"));
    const Screen screen = session.capture();
    EXPECT_EQ(screen.text(1), typed_line(first_prompt, "10")) << screen.dump();
}

TEST(FullLine, CharactersPastTheHundredTwentySixthAreIgnored) {
    TmuxSession session;
    ASSERT_TRUE(reach_first_prompt(session));
    std::string line;
    for (int i = 0; i < 126; ++i) {
        line += "\u2591";
    }
    session.send_literal(line + "\u2592\u2592\u2592");
    // 57 glyphs fill row 1 from column 24, the other 69 stand on row 2.
    ASSERT_TRUE(session.wait_until([&](const Screen&) { return session.cursor() == Cursor{70, 2}; }))
        << session.capture().dump();
    // Backspace takes the 126th glyph, not a 127th character, so none was kept.
    session.send_key("BSpace");
    ASSERT_TRUE(session.wait_until([&](const Screen&) { return session.cursor() == Cursor{69, 2}; }))
        << session.capture().dump();
    session.send_literal("q");
    ASSERT_TRUE(session.wait_until([&](const Screen&) { return session.cursor() == Cursor{70, 2}; }))
        << session.capture().dump();

    const Screen screen = session.capture();
    EXPECT_EQ(screen.text(1), std::string(first_prompt) + line.substr(0, 57 * 3)) << screen.dump();
    EXPECT_EQ(screen.text(2), line.substr(0, 68 * 3) + "q") << screen.dump();
    EXPECT_FALSE(screen.contains("\u2592")) << screen.dump();

    session.send_key("Enter");
    ASSERT_TRUE(session.wait_for_exit()) << session.capture().dump();
    EXPECT_EQ(session.exit_status(), 106);
    EXPECT_TRUE(same_bytes(read_file(session.path("LPT1")), std::string(first_prompt)));
}

}  // namespace
}  // namespace pp::e2e
