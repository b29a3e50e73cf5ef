// The built program when things go wrong around it: signals from outside, the
// suspend key in a shell with job control, a terminal resized under a listing,
// the interrupt key in every phase, hostile bytes at a prompt, and a printer that
// stalls or goes away.
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/e2e_steps.hpp"

namespace pp::e2e {
namespace {

// A listing that the test cuts short long before it could end.
constexpr std::int64_t endless_last = 2147483647;
// A listing that runs long enough to be caught under way, and ends: about a
// second, so that a storm of resizes falls inside it rather than on the final
// key wait's screen.
constexpr std::int64_t long_last = 30000000;

// The echo follows the prompt with nothing between them, so a blank before the typed text has to
// be part of the prompt string itself.
std::string typed_line(std::string_view prompt, std::string_view typed) {
    return std::string(prompt) + std::string(typed);
}

// What a run that ended abnormally must leave behind in every case.
void expect_terminal_given_back(const TmuxSession& session) {
    // Two empty readings would compare equal and prove nothing, so the mode string from before the
    // run must hold something before the comparison counts.
    EXPECT_FALSE(session.stty_before().empty());
    EXPECT_EQ(session.stty_after(), session.stty_before());
    EXPECT_TRUE(session.cursor_visible());
    EXPECT_EQ(session.standard_error(), "");
}

// ------------------------------------------------- signals from outside

enum class Phase { first_prompt, second_prompt, listing };

// The phase decides both how far the run is driven before the signal and how the printer's bytes
// are judged afterwards: exactly for the prompts, up to the last printed line for the listing.
struct SignalCase {
    const char* name;
    int signal;
    Phase phase;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.name; }

const SignalCase signal_cases[] = {
    {"sigterm_at_the_first_prompt", SIGTERM, Phase::first_prompt},
    {"sigterm_at_the_second_prompt", SIGTERM, Phase::second_prompt},
    {"sigterm_during_the_listing", SIGTERM, Phase::listing},
    {"sighup_at_the_first_prompt", SIGHUP, Phase::first_prompt},
    {"sighup_at_the_second_prompt", SIGHUP, Phase::second_prompt},
    {"sighup_during_the_listing", SIGHUP, Phase::listing},
};

class SignalTest : public ::testing::TestWithParam<SignalCase> {};

TEST_P(SignalTest, RunDiesByTheSignalWithTheTerminalBackAndWholeStatementsPrinted) {
    const SignalCase& c = GetParam();
    TmuxSession session;
    std::string expected;
    switch (c.phase) {
    case Phase::first_prompt:
        ASSERT_TRUE(reach_first_prompt(session));
        // The digits are typed without Enter. The line is still being edited when the signal
        // comes, so the printer is expected to hold the prompt alone.
        session.send_literal("12");
        ASSERT_TRUE(shows(session, row_is(1, typed_line(first_prompt, "12")), "the typed digits"));
        expected = first_prompt;
        break;
    case Phase::second_prompt:
        ASSERT_TRUE(reach_first_prompt(session));
        ASSERT_TRUE(answer(session, 1, first_prompt, "5", second_prompt));
        session.send_literal("1");
        ASSERT_TRUE(shows(session, row_is(2, typed_line(second_prompt, "1")), "the typed digit"));
        // The first answer was entered and so stands in the stream with its line end; the lone 1
        // after the second prompt was not entered and must be missing.
        expected = std::string(first_prompt) + "5\r\n" + std::string(second_prompt);
        break;
    case Phase::listing:
        ASSERT_TRUE(enter_range(session, "1", std::to_string(endless_last)));
        ASSERT_TRUE(listing_under_way(session));
        break;
    }
    ASSERT_EQ(::kill(session.program_pid(), c.signal), 0);
    ASSERT_TRUE(session.wait_for_exit()) << session.capture().dump();
    // The status follows the shell's convention for death by a signal: 128 + 15 = 143 for SIGTERM
    // and 128 + 1 = 129 for SIGHUP. A run that caught the signal and exited with a code of its own
    // would not match.
    EXPECT_EQ(session.exit_status(), 128 + c.signal);
    EXPECT_EQ(session.standard_output(), "");
    expect_terminal_given_back(session);

    const std::string printer = read_file(session.path("LPT1"));
    // Where the signal cuts the listing cannot be known beforehand, so the expected stream is
    // built to end at the last line the printer got. That alone would also accept a printer
    // holding only the dialogue, hence the size check after it.
    if (c.phase == Phase::listing) {
        EXPECT_TRUE(whole_statements_of(printer, stream_through_last_line(printer, 1, endless_last)));
        EXPECT_GT(printer.size(), dialogue_stream(1, endless_last).size());
    } else {
        EXPECT_TRUE(same_bytes(printer, expected));
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalTest, ::testing::ValuesIn(signal_cases), CaseName());

// ------------------------------------------------- the interrupt key

// Where the interrupt comes, and what the screen and the printer must then hold.
struct BreakCase {
    // Both steps are captureless lambdas stored as plain function pointers. They return void
    // because a fatal GoogleTest assertion leaves its function with a bare return.
    const char* name;
    void (*reach)(TmuxSession&);
    void (*expect)(const TmuxSession&, const Screen&, const std::string& printer);
};

void PrintTo(const BreakCase& c, std::ostream* out) { *out << c.name; }

const BreakCase break_cases[] = {
    {"at_the_title",
     [](TmuxSession& s) { ASSERT_TRUE(shows(s, key_prompt_shown, "the title's key-wait prompt")); },
     [](const TmuxSession& s, const Screen& screen, const std::string& printer) {
         // The notice's line end on the bottom row scrolls the title screen up one row.
         EXPECT_EQ(screen.text(9), std::string(29, ' ') + "Prime Number Generator (for printer)") << screen.dump();
         EXPECT_EQ(screen.text(25, 23, 24), key_prompt) << screen.dump();
         EXPECT_EQ(screen.text(24), break_notice) << screen.dump();
         EXPECT_EQ(s.cursor(), (Cursor{1, 25}));
         EXPECT_TRUE(same_bytes(printer, ""));
     }},
    {"typing_the_first_number",
     [](TmuxSession& s) {
         ASSERT_TRUE(reach_first_prompt(s));
         s.send_literal("12");
         ASSERT_TRUE(shows(s, row_is(1, typed_line(first_prompt, "12")), "the typed digits"));
     },
     [](const TmuxSession& s, const Screen& screen, const std::string& printer) {
         // The ^C lands right behind the typed digits on the prompt's own row, and its line end
         // puts the cursor at the start of row 2. No row below may hold text.
         EXPECT_EQ(screen.text(1), typed_line(first_prompt, "12^C")) << screen.dump();
         EXPECT_EQ(last_text_row(screen), 1) << screen.dump();
         EXPECT_EQ(s.cursor(), (Cursor{1, 2}));
         EXPECT_TRUE(same_bytes(printer, std::string(first_prompt)));
     }},
    {"during_the_listing",
     [](TmuxSession& s) {
         ASSERT_TRUE(enter_range(s, "1", std::to_string(endless_last)));
         ASSERT_TRUE(listing_under_way(s));
     },
     [](const TmuxSession& s, const Screen& screen, const std::string& printer) {
         // The value drawn last stands above the notice and never reached the printer.
         const int notice_row = last_text_row(screen);
         // On a screen that has not scrolled yet, the two prompts, the header and at least one
         // value stand above the notice, so row 5 is the highest place it can take.
         ASSERT_GE(notice_row, 5) << screen.dump();
         EXPECT_EQ(screen.text(notice_row), break_notice) << screen.dump();
         EXPECT_EQ(s.cursor(), (Cursor{1, notice_row + 1}));
         const std::string last_shown = screen.text(notice_row - 1);
         ASSERT_FALSE(last_shown.empty());
         // std::stoll throws on text that does not start with a number and ignores what follows
         // the digits, so the row must be digits throughout before it is converted below.
         ASSERT_TRUE(std::all_of(last_shown.begin(), last_shown.end(),
                                 [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }))
             << screen.dump();
         std::string expected = dialogue_stream(1, endless_last);
         // The upper end is one less than the value on the screen, which leaves that value out.
         // With 7 shown last, the primes up to 6 are added: 2, 3 and 5, each with its line end.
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
         // The range 1 to 10 lists 2, 3, 5 and 7. After two prompts and the header these take rows
         // 4 to 7 and the mark row 8; the notice's line end scrolls the mark up to row 7.
         EXPECT_EQ(screen.text(7), done_mark) << screen.dump();
         EXPECT_EQ(screen.text(25, 23, 24), key_prompt) << screen.dump();
         EXPECT_EQ(screen.text(24), break_notice) << screen.dump();
         EXPECT_EQ(s.cursor(), (Cursor{1, 25}));
         // The listing was complete before the key was pressed, so the printer must hold the full
         // stream, ending included, and nothing of the notice.
         EXPECT_TRUE(same_bytes(printer, printer_stream(1, 10)));
     }},
};

class BreakTest : public ::testing::TestWithParam<BreakCase> {};

TEST_P(BreakTest, InterruptKeyDrawsTheNoticeAndEndsTheRunWith255) {
    TmuxSession session;
    // A fatal assertion inside reach only leaves the lambda. This wrapper turns it into a stop of
    // the whole test, so the key is not sent in the wrong phase.
    ASSERT_NO_FATAL_FAILURE(GetParam().reach(session));
    session.send_key("C-c");
    ASSERT_TRUE(session.wait_for_exit()) << session.capture().dump();
    EXPECT_EQ(session.exit_status(), 255);
    EXPECT_EQ(session.standard_output(), "");
    expect_terminal_given_back(session);
    // Screen and printer file are both read after the exit, when the run can no longer draw or
    // print, so the two can be compared with each other.
    GetParam().expect(session, session.capture(), read_file(session.path("LPT1")));
}

INSTANTIATE_TEST_SUITE_P(Phases, BreakTest, ::testing::ValuesIn(break_cases), CaseName());

// ------------------------------------------------- the suspend key and fg

struct SuspendCase {
    const char* name;
    // The shell's argument vector, program name first. It has to be interactive, as job control
    // and fg depend on that.
    std::vector<std::string> shell;
    bool during_listing;
};

void PrintTo(const SuspendCase& c, std::ostream* out) { *out << c.name; }

// The two options keep startup files out, so the machine's own prompt, aliases or terminal
// settings cannot change what the test sees. This vector and the next must stay above the case
// table, which copies them: objects in one source file are initialised in the order of their
// definitions.
const std::vector<std::string> bash = {"bash", "--norc", "--noprofile", "-i"};
const std::vector<std::string> dash = {"dash", "-i"};

const SuspendCase suspend_cases[] = {
    {"bash_at_a_prompt", bash, false},
    {"bash_during_the_listing", bash, true},
    // dash does not set the terminal's modes again itself: whatever the program
    // leaves is what its commands see.
    {"dash_at_a_prompt", dash, false},
    {"dash_during_the_listing", dash, true},
};

class SuspendTest : public ::testing::TestWithParam<SuspendCase> {};

TEST_P(SuspendTest, FgBringsTheWholeScreenBackAndTheRunEndsNormally) {
    const SuspendCase& c = GetParam();
    TmuxSession session(SessionOptions{.interactive_shell = c.shell});
    ShellSteps shell(session);
    ASSERT_TRUE(shell.ready());
    // Taken before the program first touches the terminal. The same string is the yardstick twice:
    // while the run is suspended and after it has ended.
    const std::string modes = shell.terminal_modes();
    ASSERT_FALSE(modes.empty());
    shell.start_program();

    std::int64_t first = 1;
    std::int64_t last = long_last;
    if (c.during_listing) {
        ASSERT_TRUE(enter_range(session, "1", std::to_string(last)));
        ASSERT_TRUE(listing_under_way(session));
    } else {
        // The number 123 is typed in two halves, 12 before the suspend key and 3 after fg. Only if
        // the half-typed line survives does the header name 123 as the start.
        first = 123;
        last = 130;
        ASSERT_TRUE(reach_first_prompt(session));
        session.send_literal("12");
        ASSERT_TRUE(shows(session, row_is(1, typed_line(first_prompt, "12")), "the typed digits"));
    }
    session.send_key("C-z");
    ASSERT_TRUE(shows(session, [](const Screen& s) { return s.contains("Stopped"); }, "the shell's note"));
    ASSERT_TRUE(shell.ready());
    EXPECT_EQ(shell.terminal_modes(), modes) << "the suspended run did not give the terminal back";
    if (c.during_listing) {
        // The program is stopped at this point, so the file cannot grow while it is searched. A
        // finished listing would leave only the final key wait to resume.
        ASSERT_EQ(read_file(session.path("LPT1")).find(done_mark), std::string::npos)
            << "the listing had ended before the suspend key";
    }

    session.send_literal("fg");
    session.send_key("Enter");
    if (c.during_listing) {
        ASSERT_TRUE(shows(
            session,
            [](const Screen& s) {
                // A filled first row alone could be the shell's own output. The shell's note, its
                // prompt sign and the stty command must be gone too, which takes a redraw of the
                // whole screen.
                return !s.text(1).empty() && !s.contains("Stopped") && !s.contains("$") && !s.contains("stty");
            },
            "the listing again, with nothing of the shell's"));
        ASSERT_TRUE(at_final_key_wait(session));
        // The helper's result is compared with an empty string rather than tested as a flag, so a
        // failure prints the mismatches themselves.
        EXPECT_EQ(final_screen_mismatches(session.capture(), printer_stream(first, last)), "");
    } else {
        ASSERT_TRUE(shows(
            session,
            [](const Screen& s) { return s.text(1) == typed_line(first_prompt, "12") && last_text_row(s) == 1; },
            "the first prompt with the typed digits alone on the screen"));
        // The prompt takes 23 columns and the two digits columns 24 and 25, so the cursor belongs
        // in column 26.
        EXPECT_EQ(session.cursor(), (Cursor{26, 1}));
        // The prompt passed here includes the digits typed before the suspension, because that is
        // what the row already shows when the 3 is added.
        ASSERT_TRUE(answer(session, 1, typed_line(first_prompt, "12"), "3", second_prompt));
        ASSERT_TRUE(answer(session, 2, second_prompt, "130", "Primes between 123 and 130:"));
        ASSERT_TRUE(at_final_key_wait(session));
    }
    session.send_literal("x");
    ASSERT_TRUE(shell.ready());
    EXPECT_EQ(shell.last_status(), 0);
    EXPECT_EQ(shell.terminal_modes(), modes);
    // The printer's stream must read as if nothing had happened: a statement lost at the stop or
    // repeated after fg would show here.
    EXPECT_TRUE(same_bytes(read_file(session.path("LPT1")), printer_stream(first, last)));
}

INSTANTIATE_TEST_SUITE_P(Shells, SuspendTest, ::testing::ValuesIn(suspend_cases), CaseName());

// ------------------------------------------------- resizing

struct ResizeCase {
    const char* name;
    std::vector<Cursor> sizes;  // column = columns, row = rows
    // The number of resizes, not of sizes: the list is gone through again when it is shorter. The
    // storm's 150 resizes make 30 rounds over its five sizes.
    int count;
    // Let the listing draw between two resizes, or resize as fast as tmux can.
    bool spaced;
};

void PrintTo(const ResizeCase& c, std::ostream* out) { *out << c.name; }

const ResizeCase resize_cases[] = {
    {"a_few_resizes", {{60, 20}, {100, 30}, {20, 5}, {132, 50}, {80, 25}}, 5, true},
    {"a_storm_of_resizes", {{81, 25}, {79, 24}, {40, 12}, {120, 40}, {10, 3}}, 150, false},
};

class ResizeTest : public ::testing::TestWithParam<ResizeCase> {};

TEST_P(ResizeTest, ListingGoesOnWithoutALostLine) {
    const ResizeCase& c = GetParam();
    TmuxSession session;
    ASSERT_TRUE(enter_range(session, "1", std::to_string(long_last)));
    ASSERT_TRUE(listing_under_way(session));
    for (int i = 0; i < c.count; ++i) {
        // The remainder picks the size in turn: with five sizes, resize 7 takes entry 2, which is
        // 40 by 12 in the storm.
        const Cursor size = c.sizes[static_cast<std::size_t>(i) % c.sizes.size()];
        session.resize(size.column, size.row);
        if (c.spaced) {
            // The listing draws at the new size before the next resize.
            const std::string resized = session.capture().dump();
            // A listing that has ended draws nothing more, so the done mark also ends the wait;
            // otherwise an unchanged screen would hold the test until the bound and fail it.
            ASSERT_TRUE(session.wait_until(
                [&](const Screen& s) { return s.dump() != resized || s.contains(done_mark); }, long_bound))
                << session.capture().dump();
        }
    }
    // The storm's last size is 10 by 3, since 149 % 5 is 4. The final screen is compared at 80 by
    // 25, so that size has to be in place before the run is awaited.
    session.resize(80, 25);
    ASSERT_TRUE(at_final_key_wait(session));
    EXPECT_EQ(final_screen_mismatches(session.capture(), printer_stream(1, long_last)), "");
    ASSERT_TRUE(finish(session));
    EXPECT_TRUE(same_bytes(read_file(session.path("LPT1")), printer_stream(1, long_last)));
    EXPECT_EQ(session.stty_after(), session.stty_before());
}

INSTANTIATE_TEST_SUITE_P(Resizes, ResizeTest, ::testing::ValuesIn(resize_cases), CaseName());

// ------------------------------------------------- hostile input

// Bytes that a terminal's line discipline or the line editor would act on (the
// signal keys, flow control, the literal-next key, Enter, the erasing keys, Esc)
// and the blank (which would split the line into two numbers) are left out of the
// random bytes, so the line stays one token that ends the run with 106.
std::string random_bytes() {
    // The length is given because the set starts with a zero byte: built from the bare literal,
    // the string would end there and be empty, and nothing would be left out.
    const std::string left_out = std::string("\x00\x01\x03\x08\x0A\x0D\x11\x13\x16\x1A\x1B\x1C\x20\x7F", 14);
    // The seed is fixed and the standard defines this engine's output exactly, so each run types
    // the same 64 bytes and a failure can be repeated.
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

// The adjacent literals join into one string per case. One of them is split right before a c
// because a hexadecimal escape takes in all hex digits that follow, and c is one.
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
    // Each attempt types one q and waits up to a second. A q swallowed by an unfinished sequence
    // may be what completes it, so a later one gets through; after 20 tries the test gives up.
    for (int attempt = 0; attempt < 20; ++attempt) {
        const Cursor before = session.cursor();
        session.send_literal("q");
        const bool echoed = session.wait_until(
            [&](const Screen& s) {
                // The cursor is read apart from the screen passed in, so its row is checked
                // against that screen before the cell is looked up. In column 1 there is no cell
                // to its left: a q that wrapped the line is not recognised, and the next attempt
                // finds its own q in column 1.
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
    // The z makes sure the line cannot be read as a number whatever bytes follow, which is what
    // the error 106 at the end rests on. Seeing it echoed also shows that the prompt takes input.
    session.send_literal("z");
    ASSERT_TRUE(shows(session, row_is(1, typed_line(first_prompt, "z")), "the typed z"));
    session.send_literal(GetParam().bytes);
    // Once a later q is echoed, the bytes typed before it have been dealt with. A capture taken
    // without this wait could show the echo half drawn.
    ASSERT_TRUE(probe_until_echoed(session));

    const Screen screen = session.capture();
    const Cursor cursor = session.cursor();
    EXPECT_EQ(screen.text(1, 1, 23), first_prompt) << screen.dump();
    EXPECT_EQ(last_text_row(screen), cursor.row) << screen.dump();
    const std::u32string echo = cells_up_to(screen, 24, 1, cursor);
    EXPECT_TRUE(only_cp437_glyphs(echo)) << screen.dump();
    // Walks the cells row by row and stops right before the cursor: with the cursor in column 5 of
    // row 2, it checks the whole of row 1 and columns 1 to 4 of row 2. One attribute throughout,
    // prompt included, shows that no typed sequence changed the colours.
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
    // Neither the rejected line nor the error message may reach the printer, only the prompt that
    // was written before the typing.
    EXPECT_TRUE(same_bytes(read_file(session.path("LPT1")), std::string(first_prompt)));
    expect_terminal_given_back(session);
}

INSTANTIATE_TEST_SUITE_P(Inputs, HostileInputTest, ::testing::ValuesIn(hostile_cases), CaseName());

TEST(FullLine, CharactersPastTheHundredTwentySixthAreIgnored) {
    TmuxSession session;
    ASSERT_TRUE(reach_first_prompt(session));
    std::string line;
    for (int i = 0; i < 126; ++i) {
        line += "\u2591";
    }
    // The three surplus characters are a different glyph from the 126 before them, so one that was
    // kept could be told apart on the screen.
    session.send_literal(line + "\u2592\u2592\u2592");
    // 57 glyphs fill row 1 from column 24, the other 69 stand on row 2.
    ASSERT_TRUE(session.wait_until([&](const Screen&) { return session.cursor() == Cursor{70, 2}; }))
        << session.capture().dump();
    // Backspace takes the 126th glyph, not a 127th character, so none was kept.
    session.send_key("BSpace");
    ASSERT_TRUE(session.wait_until([&](const Screen&) { return session.cursor() == Cursor{69, 2}; }))
        << session.capture().dump();
    // The erased place takes one more character, which brings the cursor back to column 70: the
    // line is full again but still accepts input after an erasure.
    session.send_literal("q");
    ASSERT_TRUE(session.wait_until([&](const Screen&) { return session.cursor() == Cursor{70, 2}; }))
        << session.capture().dump();

    const Screen screen = session.capture();
    // Each shaded glyph is three bytes in UTF-8, so 57 glyphs are 171 bytes of the string.
    EXPECT_EQ(screen.text(1), std::string(first_prompt) + line.substr(0, 57 * 3)) << screen.dump();
    // Row 2 holds 68 glyphs and the q in the place of the erased one: 57 + 68 + 1 = 126 characters
    // in all.
    EXPECT_EQ(screen.text(2), line.substr(0, 68 * 3) + "q") << screen.dump();
    EXPECT_FALSE(screen.contains("\u2592")) << screen.dump();

    session.send_key("Enter");
    ASSERT_TRUE(session.wait_for_exit()) << session.capture().dump();
    EXPECT_EQ(session.exit_status(), 106);
    EXPECT_TRUE(same_bytes(read_file(session.path("LPT1")), std::string(first_prompt)));
}

// ------------------------------------------------- the printer

// Types the range; the screen need not show the header, as the program may be
// held in a printer write before it draws again.
::testing::AssertionResult start_listing(TmuxSession& session, std::int64_t last) {
    // A failed step is handed back as it is, so the caller's assertion prints the message of the
    // step that went wrong.
    if (auto reached = reach_first_prompt(session); !reached) {
        return reached;
    }
    if (auto answered = answer(session, 1, first_prompt, "1", second_prompt); !answered) {
        return answered;
    }
    return answer(session, 2, second_prompt, std::to_string(last), "");
}

// A FIFO of one page too full for any value's statement (at most 12 bytes), and
// the program asleep: it waits in a printer write.
::testing::AssertionResult waits_on_printer(const PrinterFifo& printer, pid_t pid) {
    const auto capacity = static_cast<std::size_t>(printer.capacity());
    const auto deadline = std::chrono::steady_clock::now() + default_bound;
    // Both conditions must hold at the same look. With a capacity of 4096 the first needs at least
    // 4085 bytes pending, which leaves room for 11 at most; the second rules out a program that is
    // still busy working out its next value.
    while (!(printer.pending() + 12 > capacity && process_state(pid) == 'S')) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return ::testing::AssertionFailure() << "the printer holds " << printer.pending() << " of " << capacity
                                                 << " bytes, the program is in state " << process_state(pid);
        }
        std::this_thread::sleep_for(5ms);
    }
    return ::testing::AssertionSuccess();
}

// The line of the stream that starts at offset: the statement that was written next.
std::string line_at(const std::string& stream, std::size_t offset) {
    // In "2\r\n3\r\n", offset 3 finds the line end at 4 and gives a length of 1, the line "3". If
    // no line end follows, the length becomes huge and substr returns the rest. An offset past the
    // end of the stream throws.
    return stream.substr(offset, stream.find("\r\n", offset) - offset);
}

TEST(Printer, StallsLoseAndReorderNoByte) {
    constexpr std::int64_t last = 300000;
    const std::string expected = printer_stream(1, last);
    PrinterFifo printer;
    // A small FIFO fills often: the program waits in many of its writes.
    printer.set_capacity(4096);
    // The capacity is read back instead of assumed, as the kernel may round a requested pipe size
    // up.
    const auto capacity = static_cast<std::size_t>(printer.capacity());
    // At 4096 bytes the stream must be longer than 32768, so six full FIFOs alone cannot use it
    // up.
    ASSERT_LT(capacity * 8, expected.size());
    TmuxSession session(SessionOptions{.environment = {printer.environment()}});
    ASSERT_TRUE(start_listing(session, last));
    const pid_t pid = session.program_pid();

    for (int stall = 0; stall < 6; ++stall) {
        printer.pause();
        ASSERT_TRUE(waits_on_printer(printer, pid)) << "stall " << stall;
        // A resize sends the waiting program a signal.
        session.resize(stall % 2 == 0 ? 81 : 80, 25);
        const auto deadline = std::chrono::steady_clock::now() + default_bound;
        printer.resume();
        const std::size_t before = printer.received_size();
        // A paused FIFO holds at most one capacity, so reading that much more after the resume
        // means the program has written again. Running out of time here fails nothing by itself;
        // the comparison of the whole stream at the end decides.
        while (printer.received_size() < before + capacity && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
        }
    }
    session.resize(80, 25);
    ASSERT_TRUE(at_final_key_wait(session));
    ASSERT_TRUE(finish(session));
    EXPECT_TRUE(same_bytes(printer.drain(), expected));
}

// A run held in a printer write that never completes can still be ended, and
// the printer then holds whole statements only.
struct StalledEndCase {
    const char* name;
    void (*end)(TmuxSession&);
    int status;
};

void PrintTo(const StalledEndCase& c, std::ostream* out) { *out << c.name; }

const StalledEndCase stalled_ends[] = {
    {"interrupt_key", [](TmuxSession& s) { s.send_key("C-c"); }, 255},
    {"sigterm", [](TmuxSession& s) { ::kill(s.program_pid(), SIGTERM); }, 128 + SIGTERM},
    {"sighup", [](TmuxSession& s) { ::kill(s.program_pid(), SIGHUP); }, 128 + SIGHUP},
};

class StalledPrinterEndTest : public ::testing::TestWithParam<StalledEndCase> {};

TEST_P(StalledPrinterEndTest, RunWaitingOnThePrinterEnds) {
    constexpr std::int64_t last = 300000;
    PrinterFifo printer;
    printer.set_capacity(4096);
    // The reader is paused before the program starts and is not resumed while it runs, so the FIFO
    // fills once and the write that finds it full stays blocked.
    printer.pause();
    TmuxSession session(SessionOptions{.environment = {printer.environment()}});
    ASSERT_TRUE(start_listing(session, last));
    ASSERT_TRUE(waits_on_printer(printer, session.program_pid()));

    GetParam().end(session);
    ASSERT_TRUE(session.wait_for_exit()) << session.capture().dump();
    EXPECT_EQ(session.exit_status(), GetParam().status);
    EXPECT_EQ(session.standard_output(), "");
    expect_terminal_given_back(session);
    // Whatever the FIFO still held is collected only after the exit, when no further statement can
    // be added. A statement cut off in the middle would then stand at the end.
    const std::string printed = printer.drain();
    EXPECT_TRUE(whole_statements_of(printed, stream_through_last_line(printed, 1, last)));
}

INSTANTIATE_TEST_SUITE_P(WaitingPrinter, StalledPrinterEndTest, ::testing::ValuesIn(stalled_ends), CaseName());

TEST(Printer, ReaderThatGoesAwayStopsTheRunWith160AtTheValueItFailedOn) {
    constexpr std::int64_t last = 3000000;
    const std::string expected = printer_stream(1, last);
    PrinterFifo printer;
    TmuxSession session(SessionOptions{.environment = {printer.environment()}});
    ASSERT_TRUE(start_listing(session, last));
    const auto deadline = std::chrono::steady_clock::now() + long_bound;
    while (printer.received_size() < 50000 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    // The loop above also ends when its time runs out, so the amount is checked again before the
    // test relies on it.
    ASSERT_GE(printer.received_size(), 50000u);

    // Held still, the program has written exactly what was read and what the FIFO
    // holds; its next printer statement finds no reader.
    const pid_t pid = session.program_pid();
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    // kill returns before the stop has necessarily taken effect. Counting bytes earlier could miss
    // a statement written in between, and the offset worked out below would then point at the
    // wrong value.
    ASSERT_TRUE(reaches_state(pid, 'T'));
    const std::size_t lost = printer.hang_up();
    const std::string received = printer.received();
    // What was read plus what was left unread in the FIFO is everything written, so this sum is
    // also the offset in the expected stream of the first statement that did not get out.
    const std::size_t written = received.size() + lost;
    ASSERT_EQ(::kill(pid, SIGCONT), 0);
    ASSERT_TRUE(session.wait_for_exit()) << session.capture().dump();
    EXPECT_EQ(session.exit_status(), 160);
    EXPECT_TRUE(std::regex_match(session.standard_output(),
                                 std::regex("Runtime error 160 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n")))
        << session.standard_output();
    EXPECT_TRUE(same_bytes(received, expected.substr(0, received.size())));

    const std::string failed = line_at(expected, written);
    // If the listing had already reached its end, the failing statement would be the done mark and
    // not a value, and the checks on the last two rows would say nothing about the listing.
    ASSERT_NE(failed, done_mark);
    const Screen screen = session.capture();
    const int row = last_text_row(screen);
    ASSERT_GT(row, 1) << screen.dump();
    // A value is drawn before its printer statement is written, so the one that failed is already
    // on the screen, as its last row of text.
    EXPECT_EQ(screen.text(row), failed) << screen.dump();
    // The offset stands right behind a line end, which starts two bytes earlier; searching back
    // from three bytes earlier skips it and finds the one before. In "2\r\n3\r\n5" with 6 bytes
    // written, the search from 3 finds 1, and adding 2 gives 3, the start of "3".
    const std::size_t previous_line = expected.rfind("\r\n", written - 3) + 2;
    EXPECT_EQ(screen.text(row - 1), line_at(expected, previous_line)) << screen.dump();
    expect_terminal_given_back(session);
}

}  // namespace
}  // namespace pp::e2e
