// Whole runs on the in-memory platform: the printer stream, the screen and the
// ends of the run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.hpp"
#include "console/keyboard.hpp"
#include "tests/support/whole_run.hpp"

namespace pp::testing {
namespace {

struct RangeCase {
    const char* first;
    const char* last;
    std::string listing;  // what follows the header on the printer
};

class PrinterStream : public WholeRun, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(PrinterStream, HoldsTheDialogueAndTheListingByteForByte) {
    const RangeCase& c = GetParam();
    type_run(c.first, c.last);
    const auto end = run_to_end();
    EXPECT_EQ(end.status, 0);
    const std::string expected = std::string("Enter Starting Integer:") + c.first + "\r\n" +
                                 "Enter Ending Integer:" + c.last + "\r\n" + "Primes between " + c.first +
                                 " and " + c.last + ":\r\n" + c.listing;
    EXPECT_EQ(printed(), expected);
    EXPECT_EQ(process.standard_output, "");
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, PrinterStream,
    ::testing::Values(RangeCase{"1", "10", "2\r\n3\r\n5\r\n7\r\nDone!\r\n"},
                      RangeCase{"10", "1", ""},
                      RangeCase{"7", "7", "7\r\nDone!\r\n"},
                      RangeCase{"8", "8", "Done!\r\n"},
                      RangeCase{"0", "1", "Done!\r\n"},
                      RangeCase{"-5", "-10", ""},
                      RangeCase{"2147483640", "2147483647", "2147483647\r\nDone!\r\n"},
                      RangeCase{"90", "100", "97\r\nDone!\r\n"}));

TEST_F(WholeRun, OneToTenIsNinetySixBytesInOneWritePerStatement) {
    type_run("1", "10");
    run_to_end();
    EXPECT_EQ(printed().size(), 96u);
    const auto* file = files.file("LPT1");
    ASSERT_NE(file, nullptr);
    const std::vector<std::size_t> statements = {23, 3, 21, 4, 26, 3, 3, 3, 3, 7};
    EXPECT_EQ(file->writes, statements);
}

TEST_F(WholeRun, ThePrinterGetsTheValueReadNotTheCharactersTyped) {
    type_run("+007", "$1F");
    run_to_end();
    EXPECT_EQ(printed().substr(0, 51), "Enter Starting Integer:7\r\nEnter Ending Integer:31\r\n");
}

TEST_F(WholeRun, ATokenAfterTheFirstOnALineIsDiscarded) {
    type_run("5 20", "6");
    EXPECT_EQ(run_to_end().status, 0);
    EXPECT_EQ(printed(), "Enter Starting Integer:5\r\nEnter Ending Integer:6\r\nPrimes between 5 and 6:\r\n5\r\nDone!\r\n");
}

TEST_F(WholeRun, EnterAloneWaitsForTheNumberOnTheNextRow) {
    hardware.type_key(any_key);
    hardware.type_text("\r\r3\r5\r");
    hardware.type_key(any_key);
    hardware.on_wait([](platform::MemoryConsole& c) {
        if (c.keys_waiting() == 1) {  // the final key-wait
            EXPECT_EQ(c.row_text(0), "Enter Starting Integer:");
            EXPECT_EQ(c.row_text(1), "");
            EXPECT_EQ(c.row_text(2), "3");
            EXPECT_EQ(c.row_text(3), "Enter Ending Integer:5");
        }
    });
    EXPECT_EQ(run_to_end().status, 0);
    EXPECT_EQ(printed().substr(0, 26), "Enter Starting Integer:3\r\n");
}

TEST_F(WholeRun, TheScreenShowsTheDialogueAndTheListingThenIsClearedWhiteOnBlack) {
    type_run("1", "10");
    // Look at the screen at the final key-wait, before the last clear.
    hardware.on_wait([](platform::MemoryConsole& c) {
        if (c.keys_waiting() == 1) {
            EXPECT_EQ(c.row_text(0), "Enter Starting Integer:1");
            EXPECT_EQ(c.row_text(1), "Enter Ending Integer:10");
            EXPECT_EQ(c.row_text(2), "Primes between 1 and 10:");
            EXPECT_EQ(c.row_text(3), "2");
            EXPECT_EQ(c.row_text(6), "7");
            EXPECT_EQ(c.row_text(7), "Done!");
            EXPECT_EQ(c.row_text(23), std::string(24, ' ') + "Press any key when ready");
            EXPECT_EQ(c.display().cell(0, 0).attribute, 0x1F);
            EXPECT_EQ(c.display().cell(24, 23).attribute, 0x9F);
            EXPECT_EQ(c.display().cursor_column(), 0);
            EXPECT_EQ(c.display().cursor_row(), 24);
        }
    });
    EXPECT_EQ(run_to_end().status, 0);
    const auto& display = hardware.display();
    for (int row = 0; row < display.rows(); ++row) {
        for (int column = 0; column < display.columns(); ++column) {
            ASSERT_EQ(display.cell(column, row), (platform::Cell{0x20, 0x0F})) << column << "," << row;
        }
    }
    EXPECT_EQ(display.cursor_column(), 0);
    EXPECT_EQ(display.cursor_row(), 0);
    EXPECT_EQ(hardware.finishes(), 1);
}

TEST_F(WholeRun, TheTitleScreenIsWhiteOnBlueWithTheTitleAndTheBlinkingPrompt) {
    hardware.type_key(any_key);
    hardware.type_text("?\r");
    hardware.on_wait([](platform::MemoryConsole& c) {
        if (c.waits() == 1) {
            EXPECT_EQ(c.row_text(9), std::string(29, ' ') + "Prime Number Generator (for printer)");
            EXPECT_GT(c.row_text(10).size(), 29u);
            EXPECT_LT(c.row_text(10).size(), 80u);
            EXPECT_EQ(c.display().cell(0, 0).attribute, 0x1F);
            EXPECT_EQ(c.display().cell(79, 24).attribute, 0x1F);
            EXPECT_EQ(c.display().cell(30, 23).attribute, 0x9F);
        }
    });
    EXPECT_EQ(run_to_end().status, 106);
    EXPECT_EQ(hardware.row_text(0), "Enter Starting Integer:?");
}

TEST_F(WholeRun, LettersAtThePromptStopWith106AndAMessage) {
    hardware.type_key(any_key);
    hardware.type_text("abc\r");
    const auto end = run_to_end();
    EXPECT_EQ(end.status, 106);
    EXPECT_EQ(printed(), "Enter Starting Integer:");
    ASSERT_EQ(process.standard_output.size(), 33u);
    EXPECT_EQ(process.standard_output.substr(0, 18), "Runtime error 106 ");
    EXPECT_EQ(process.output_writes, 1);
}

TEST_F(WholeRun, ANegativeCandidateStopsWith207AfterTheHeader) {
    type_run("-5", "10");
    const auto end = run_to_end();
    EXPECT_EQ(end.status, 207);
    EXPECT_EQ(printed(), "Enter Starting Integer:-5\r\nEnter Ending Integer:10\r\nPrimes between -5 and 10:\r\n");
    EXPECT_EQ(process.standard_output.substr(0, 18), "Runtime error 207 ");
}

TEST_F(WholeRun, AFailedPrinterOpenStopsAtTheFirstStatementOnABlankBlueScreen) {
    files.fail_create(3);
    const auto end = run_to_end();
    EXPECT_EQ(end.status, 3);
    EXPECT_EQ(process.standard_output.substr(0, 18), "Runtime error 003 ");
    EXPECT_EQ(hardware.row_text(9), "");
    EXPECT_EQ(hardware.display().cell(40, 12).attribute, 0x1F);
    EXPECT_EQ(hardware.waits(), 0);
}

TEST_F(WholeRun, APrinterFaultStopsAtTheFirstPromptBeforeAnyNumberIsRead) {
    files.fail_writes_from(0, 159);
    type_run("1", "10");
    const auto end = run_to_end();
    EXPECT_EQ(end.status, 159);
    EXPECT_EQ(hardware.row_text(0), "Enter Starting Integer:");
    EXPECT_EQ(hardware.keys_waiting(), 6u);  // only the title's key was taken
}

TEST_F(WholeRun, APrinterFaultInTheListingLeavesItsValueOnTheScreen) {
    files.fail_writes_from(7, 160);  // the third listed value, 5
    type_run("1", "10");
    const auto end = run_to_end();
    EXPECT_EQ(end.status, 160);
    EXPECT_EQ(hardware.row_text(5), "5");
    EXPECT_EQ(printed(), "Enter Starting Integer:1\r\nEnter Ending Integer:10\r\nPrimes between 1 and 10:\r\n2\r\n3\r\n");
}

// The interrupt key pressed at some moment of a run: the run ends with 255 and no
// message, the notice drawn where the break was acted on, and the printer
// holding every statement that came before it, the one that was acted on not.
struct BreakCase {
    const char* name;
    const char* typed;  // after the title's key, one key per byte
    // The printer write, or the key wait, during which the key is pressed (-1:
    // not then). At a key wait the terminal also puts the Ctrl-Break code in the
    // type-ahead, and a key typed behind it is discarded.
    int at_write;
    int at_wait;
    int failing_write;  // the printer fails with 160 from this write on (-1: never)
    std::vector<std::pair<int, std::string>> rows;  // the screen's rows at the end
    std::pair<int, int> cursor;                     // column, row
    std::string printer;
};

void PrintTo(const BreakCase& c, std::ostream* out) { *out << c.name; }

const BreakCase break_cases[] = {
    // Pressed while 3 goes to the printer: acted on at the end of the next screen
    // statement, the one that shows 5, which is never printed.
    {"during_the_listing", "1\r10\rx", 6, -1, -1, {{4, "3"}, {5, "5"}, {6, "^C"}}, {0, 7},
     "Enter Starting Integer:1\r\nEnter Ending Integer:10\r\nPrimes between 1 and 10:\r\n2\r\n3\r\n"},
    {"while_typing", "12", -1, 4, -1, {{0, "Enter Starting Integer:12^C"}, {1, ""}}, {0, 1},
     "Enter Starting Integer:"},
    // The printer fails on the first number while the break is still pending: the
    // stop's close of the screen channel acts on the break.
    {"pending_at_an_error_stop", "1\r10\rx", 1, -1, 1, {{0, "Enter Starting Integer:1"}, {1, "^C"}}, {0, 2},
     "Enter Starting Integer:"},
    // Pressed while "Done!", the last printer statement, is written: acted on at
    // the end of the prompt that follows, with the cursor on the bottom row, so
    // the notice's line end scrolls the screen.
    {"pending_at_the_normal_end", "1\r2\rx", 6, -1, -1,
     {{3, "Done!"}, {22, "                        Press any key when ready"}, {23, "^C"}}, {0, 24},
     "Enter Starting Integer:1\r\nEnter Ending Integer:2\r\nPrimes between 1 and 2:\r\n2\r\nDone!\r\n"},
};

class BreakTest : public WholeRun, public ::testing::WithParamInterface<BreakCase> {};

TEST_P(BreakTest, EndsTheRunWith255WithoutAMessageAndPrintsNothingFromTheBreakOn) {
    const BreakCase& c = GetParam();
    hardware.type_key(any_key);
    hardware.type_text(c.typed);
    if (c.failing_write >= 0) {
        files.fail_writes_from(static_cast<std::size_t>(c.failing_write), 160);
    }
    files.on_write([this, &c](std::size_t index) {
        if (static_cast<int>(index) == c.at_write) {
            press_interrupt_key();
        }
    });
    hardware.on_wait([this, &c](platform::MemoryConsole& keys) {
        if (keys.waits() == c.at_wait) {
            press_interrupt_key();
            keys.type_key(platform::ctrl_break_key);
            keys.type_key(platform::make_key('9', 0x0A));
        }
    });
    const auto end = run_to_end();
    EXPECT_EQ(end.status, 255);
    EXPECT_EQ(end.signal, 0);
    EXPECT_EQ(process.standard_output, "");
    for (const auto& [row, text] : c.rows) {
        EXPECT_EQ(hardware.row_text(row), text) << "row " << row;
    }
    EXPECT_EQ(hardware.display().cursor_column(), c.cursor.first);
    EXPECT_EQ(hardware.display().cursor_row(), c.cursor.second);
    EXPECT_EQ(printed(), c.printer);
}

INSTANTIATE_TEST_SUITE_P(Moments, BreakTest, ::testing::ValuesIn(break_cases),
                         [](const ::testing::TestParamInfo<BreakCase>& c) { return std::string(c.param.name); });

// The start without a terminal takes the one stop sequence: a line on standard
// error, status 1, the dispositions put back, and nothing drawn or printed.
TEST_F(WholeRun, WithoutATerminalTheStopSaysWhyAndEndsWithOne) {
    hardware.refuse_start({platform::StartRefusal::Kind::no_terminal, "No such device or address"});
    const auto end = run_to_end();
    EXPECT_EQ(end.status, 1);
    EXPECT_EQ(end.signal, 0);
    EXPECT_EQ(process.standard_error, "primeprint: no terminal: No such device or address\n");
    EXPECT_EQ(process.standard_output, "");
    EXPECT_EQ(process.saves(), 1);
    EXPECT_EQ(process.restores(), 1);
    // Taken over before the console starts, so that no instant of start-up leaves
    // a Ctrl-C to its default action once the terminal's modes changed.
    EXPECT_NE(process.break_recorder, nullptr);
    EXPECT_EQ(files.file("LPT1"), nullptr);
    EXPECT_EQ(hardware.waits(), 0);
    EXPECT_EQ(hardware.row_text(0), "");
}

TEST_F(WholeRun, AnExtendedKeyAtTheKeyWaitDrawsThePromptTwiceAndEndsTheWait) {
    hardware.type_key(f1_key);
    hardware.type_text("2\r3\r");
    hardware.type_key(any_key);
    EXPECT_EQ(run_to_end().status, 0);
    EXPECT_EQ(hardware.waits(), 1 + 4 + 1);  // F1's scan code came without a wait
}

}  // namespace
}  // namespace pp::testing
