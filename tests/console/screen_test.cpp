// The screen model: the attribute formulas, the cursor operations, the rules for one
// character (wrap and scroll included) and the drawing of the console output.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "console/console.hpp"
#include "console/console_device.hpp"
#include "console/screen.hpp"
#include "platform/memory/memory_process.hpp"
#include "runtime/channel.hpp"
#include "runtime/channel_write.hpp"
#include "runtime/io_result.hpp"
#include "tests/support/memory_run.hpp"

namespace pp::console {
namespace {

using Position = std::pair<int, int>;
using platform::Cell;

// A console on an in-memory display; 5x3 unless a test needs a real screen width.
class ScreenTest : public ::testing::Test, protected testing::MemoryRun<> {
protected:
    // On 5x3 a full row or a scroll takes only a few bytes, and every cell can be compared.
    explicit ScreenTest(int columns = 5, int rows = 3) : MemoryRun(columns, rows) {}

    void SetUp() override { attach_console(console, hardware, run); }

    platform::Display& display() { return hardware.display(); }
    Position cursor() { return {display().cursor_column(), display().cursor_row()}; }
    Cell cell(int column, int row) { return display().cell(column, row); }
    // Goes through put_screen_char one byte at a time, so these tests check the single-character
    // rules and not the drawing of whole runs.
    void put(std::string_view bytes) {
        for (const char byte : bytes) {
            put_screen_char(console, static_cast<std::uint8_t>(byte));
        }
    }
    // Every cell of the screen holds its own letter, in this attribute.
    void fill_with_letters(std::uint8_t attribute) {
        for (int row = 0; row < display().rows(); ++row) {
            for (int column = 0; column < display().columns(); ++column) {
                display().set_cell(column, row, Cell{letter(column, row), attribute});
            }
        }
    }
    // Numbers the cells row by row: column 2 of row 1 on a 5-column screen is 'A' + 5 + 2 = 'H'.
    // The 5x3 screen uses A to O; a much larger one would run past the letters and repeat bytes.
    std::uint8_t letter(int column, int row) {
        return static_cast<std::uint8_t>('A' + row * display().columns() + column);
    }
    // Bounds are counted from zero and both ends belong to the window, so (1, 1, 3, 2) is three
    // columns by two rows. The cursor is not moved and may be left outside the window.
    void set_window(std::uint8_t left, std::uint8_t top, std::uint8_t right, std::uint8_t bottom) {
        console.state.window_left = left;
        console.state.window_top = top;
        console.state.window_right = right;
        console.state.window_bottom = bottom;
    }

    std::uint16_t& io_result = run.io.io_result;
    Console console;
};

// For tests whose limits are those of an 80x25 screen, such as the largest coordinates that
// move_cursor accepts.
class WideScreenTest : public ScreenTest {
protected:
    WideScreenTest() : ScreenTest(80, 25) {}
};

class FortyColumnScreenTest : public ScreenTest {
protected:
    FortyColumnScreenTest() : ScreenTest(40, 25) {}
};

// --- Attributes -------------------------------------------------------------

struct AttributeCase {
    const char* name;
    // Points to set_text_colour or set_text_background, so both formulas share one table and one
    // test body.
    void (*operation)(Console&, std::uint8_t);
    std::uint8_t before;
    std::uint8_t argument;
    std::uint8_t after;
};

class AttributeTest : public ScreenTest, public ::testing::WithParamInterface<AttributeCase> {};

TEST_P(AttributeTest, FormulaGivesTheNewCurrentAttribute) {
    console.state.current_attribute = GetParam().before;
    GetParam().operation(console, GetParam().argument);
    EXPECT_EQ(console.state.current_attribute, GetParam().after);
}

// A colour keeps the background bits (0x70) of the old attribute, takes its own low four bits and
// sets blink (0x80) for any value of 16 or more: 16 on 0x4E gives 0x40 + 0x80 = 0xC0. A background
// keeps blink and foreground (0x8F) and puts its low three bits in the high nibble: 9 on 0x8E
// gives 0x8E + 0x10 = 0x9E.
const AttributeCase attribute_cases[] = {
    {"Colour143GivesWhiteBlinking", set_text_colour, 0x1F, 143, 0x9F},
    {"Colour31GivesWhiteBlinking", set_text_colour, 0x1F, 31, 0x9F},
    {"Colour15ClearsBlinkAfter143", set_text_colour, 0x9F, 15, 0x1F},
    {"Colour15ClearsBlinkOnBlack", set_text_colour, 0x8F, 15, 0x0F},
    {"Colour0KeepsTheBackground", set_text_colour, 0x9F, 0, 0x10},
    {"Colour16IsBlackBlinking", set_text_colour, 0x4E, 16, 0xC0},
    {"Colour255IsWhiteBlinking", set_text_colour, 0x00, 255, 0x8F},
    {"HighNibbleAloneIsBlinkingBlack", set_text_colour, 0x07, 0x70, 0x80},
    {"ColourKeepsTheBackground", set_text_colour, 0x47, 14, 0x4E},
    {"Background9Gives1", set_text_background, 0x0F, 9, 0x1F},
    {"Background9KeepsBlinkAndForeground", set_text_background, 0x8E, 9, 0x9E},
    {"Background7", set_text_background, 0x8E, 7, 0xFE},
    {"Background8ActsAs0", set_text_background, 0x9E, 8, 0x8E},
    {"Background255ActsAs7", set_text_background, 0x0F, 255, 0x7F},
    {"Background0", set_text_background, 0xFF, 0, 0x8F},
};

INSTANTIATE_TEST_SUITE_P(Formulas, AttributeTest, ::testing::ValuesIn(attribute_cases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(ScreenTest, NormalAttributeIsTheCellUnderTheCursorWithoutBlink) {
    display().set_cursor(2, 1);
    display().set_cell(2, 1, Cell{'x', 0x9E});
    // SetUp has already attached the console, before this cell was set. Attaching again makes it
    // read the cell at the cursor, and 0x9E without its blink bit is 0x1E.
    attach_console(console, hardware, run);
    EXPECT_EQ(console.state.normal_attribute, 0x1E);
    EXPECT_EQ(console.state.current_attribute, 0x1E);

    // The two calls take the attribute from 0x1E to 0x9F and then to 0xCF, so blink, background
    // and foreground all differ before the restore has to bring them back.
    set_text_colour(console, 143);
    set_text_background(console, 4);
    restore_normal_attribute(console);
    EXPECT_EQ(console.state.current_attribute, 0x1E);
    EXPECT_EQ(cursor(), (Position{2, 1})) << "start-up leaves the cursor where it is";
}

// --- Clearing and placing the cursor ----------------------------------------

TEST_F(ScreenTest, ClearWindowBlanksEveryCellInTheCurrentAttribute) {
    fill_with_letters(0x07);
    display().set_cursor(3, 2);
    // Differs from the 0x07 of the letters, so a cell that was blanked but kept its old attribute
    // would fail.
    console.state.current_attribute = 0x1F;
    clear_window(console);
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 5; ++column) {
            EXPECT_EQ(cell(column, row), (Cell{0x20, 0x1F})) << column << "," << row;
        }
    }
    // The cursor goes to the top left corner as part of clearing; it started at (3, 2).
    EXPECT_EQ(cursor(), (Position{0, 0}));
}

TEST_F(ScreenTest, ClearWindowStaysInsideTheWindow) {
    fill_with_letters(0x07);
    set_window(1, 1, 3, 2);
    console.state.current_attribute = 0x4E;
    clear_window(console);
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 5; ++column) {
            // No test against the lower bound is needed, because the window's bottom, row 2, is
            // also the last row of the screen.
            const bool inside = column >= 1 && column <= 3 && row >= 1;
            EXPECT_EQ(cell(column, row), (inside ? Cell{0x20, 0x4E} : Cell{letter(column, row), 0x07}))
                << column << "," << row;
        }
    }
    // The cursor goes to the window's own corner, not to that of the screen.
    EXPECT_EQ(cursor(), (Position{1, 1}));
}

// The arguments count from 1 and the reached position from 0: (30, 10) leads to (29, 9).
struct MoveCase {
    std::uint8_t column;
    std::uint8_t row;
    std::optional<Position> reached;  // nothing: the cursor stays
};

class MoveCursorTest : public WideScreenTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(MoveCursorTest, InsideTheWindowMovesOutsideChangesNothing) {
    // No case in the table reaches (3, 4), so a refused move cannot be mistaken for one that was
    // carried out.
    display().set_cursor(3, 4);
    move_cursor(console, GetParam().column, GetParam().row);
    EXPECT_EQ(cursor(), GetParam().reached.value_or(Position{3, 4}));
}

// 0 and 81 lie just outside the columns 1 to 80, as 0 and 26 do for the rows 1 to 25. One bad
// coordinate cancels the whole move: (81, 5) changes neither the column nor the row, and nothing
// is clamped to the edge.
INSTANTIATE_TEST_SUITE_P(Positions, MoveCursorTest,
                         ::testing::Values(MoveCase{1, 1, Position{0, 0}}, MoveCase{80, 25, Position{79, 24}},
                                           MoveCase{80, 1, Position{79, 0}}, MoveCase{1, 25, Position{0, 24}},
                                           MoveCase{30, 10, Position{29, 9}}, MoveCase{0, 5, std::nullopt},
                                           MoveCase{81, 5, std::nullopt}, MoveCase{10, 26, std::nullopt},
                                           MoveCase{10, 0, std::nullopt}, MoveCase{0, 0, std::nullopt},
                                           MoveCase{81, 26, std::nullopt}, MoveCase{255, 255, std::nullopt}));

TEST_F(WideScreenTest, MoveCursorIsRelativeToTheWindow) {
    // This window is ten columns wide and five rows high, so (10, 5) is its last cell, (19, 9) on
    // the screen. Column 11 and row 6 are on the screen but outside the window, and are refused as
    // well.
    set_window(10, 5, 19, 9);
    move_cursor(console, 1, 1);
    EXPECT_EQ(cursor(), (Position{10, 5}));
    move_cursor(console, 10, 5);
    EXPECT_EQ(cursor(), (Position{19, 9}));
    move_cursor(console, 11, 1);
    move_cursor(console, 1, 6);
    EXPECT_EQ(cursor(), (Position{19, 9}));
}

// --- The rules for one character --------------------------------------------

TEST_F(ScreenTest, BackspaceAtTheLeftEdgeDoesNothing) {
    fill_with_letters(0x07);
    display().set_cursor(0, 1);
    put("\b");
    EXPECT_EQ(cursor(), (Position{0, 1}));
    EXPECT_EQ(cell(0, 1), (Cell{letter(0, 1), 0x07}));
    // The last cell of the row above is where a backspace that wrapped backwards would have gone.
    EXPECT_EQ(cell(4, 0), (Cell{letter(4, 0), 0x07}));
}

// After "ab" the cursor is at column 2; the backspace takes it to column 1, onto the 'b', which
// stays. Erasing a character therefore takes a space drawn over it.
TEST_F(ScreenTest, BackspaceMovesLeftWithoutErasing) {
    display().set_cursor(0, 1);
    put("ab\b");
    EXPECT_EQ(cursor(), (Position{1, 1}));
    EXPECT_EQ(cell(1, 1).code, 'b');
}

// Each byte does half of a line end: "\r" changes only the column and "\n" only the row. The empty
// rows show that neither is drawn as a glyph.
TEST_F(ScreenTest, CarriageReturnKeepsTheRowLineFeedKeepsTheColumn) {
    display().set_cursor(3, 0);
    put("\r");
    EXPECT_EQ(cursor(), (Position{0, 0}));
    display().set_cursor(3, 0);
    put("\n");
    EXPECT_EQ(cursor(), (Position{3, 1}));
    EXPECT_EQ(hardware.row_text(0), "");
    EXPECT_EQ(hardware.row_text(1), "");
}

TEST_F(ScreenTest, BellSoundsAndLeavesTheCursor) {
    display().set_cursor(2, 1);
    put("\a");
    EXPECT_EQ(display().bells(), 1);
    EXPECT_EQ(cursor(), (Position{2, 1}));
    // The cell under the cursor is still the untouched default, so the bell byte was not drawn.
    EXPECT_EQ(cell(2, 1), Cell{});
}

class GlyphTest : public ScreenTest, public ::testing::WithParamInterface<std::uint8_t> {};

// The bytes that act are 7, 8, 10 and 13. Tab and escape have no special meaning here: each fills
// one cell and moves the cursor by one.
TEST_P(GlyphTest, EveryOtherByteIsDrawnAsAGlyph) {
    console.state.current_attribute = 0x1E;
    display().set_cursor(1, 1);
    put_screen_char(console, GetParam());
    EXPECT_EQ(cell(1, 1), (Cell{GetParam(), 0x1E}));
    EXPECT_EQ(cursor(), (Position{2, 1}));
    EXPECT_EQ(display().bells(), 0);
}

INSTANTIATE_TEST_SUITE_P(Bytes, GlyphTest,
                         ::testing::Values(0x00, 0x01, 0x06, 0x09, 0x0B, 0x0C, 0x1A, 0x1B, 0x20, 0x41, 0x7F,
                                           0x80, 0xB0, 0xFF));

// The fifth character moves the cursor to the next row at once, without waiting for a sixth. The
// tests of full rows below follow from this.
TEST_F(ScreenTest, WrapIsImmediate) {
    put("abcde");
    EXPECT_EQ(hardware.row_text(0), "abcde");
    EXPECT_EQ(cursor(), (Position{0, 1}));
}

// The wrap has already moved the cursor to row 1, so CR LF goes on to row 2 and row 1 stays empty.
TEST_F(ScreenTest, LineOfWindowWidthThenCrLfLeavesAnEmptyRow) {
    put("abcde\r\n");
    EXPECT_EQ(cursor(), (Position{0, 2}));
    EXPECT_EQ(hardware.row_text(1), "");
}

// The wrap behind 'z' has no row left to go to, so the screen scrolls with the fifth character,
// before any further output.
TEST_F(ScreenTest, FullBottomRowHasAlreadyScrolled) {
    display().set_cursor(0, 2);
    put("vwxyz");
    EXPECT_EQ(hardware.row_text(1), "vwxyz");
    EXPECT_EQ(hardware.row_text(2), "");
    EXPECT_EQ(cursor(), (Position{0, 2}));
}

// The rows that move up keep both letters and attribute 0x1F; only the new bottom row takes the
// current 0x4E. The cursor keeps column 2, because a line feed does not return to the left edge.
TEST_F(ScreenTest, ScrollBringsInARowInTheCurrentAttribute) {
    fill_with_letters(0x1F);
    console.state.current_attribute = 0x4E;
    display().set_cursor(2, 2);
    put("\n");
    EXPECT_EQ(cursor(), (Position{2, 2}));
    for (int column = 0; column < 5; ++column) {
        EXPECT_EQ(cell(column, 0), (Cell{letter(column, 1), 0x1F}));
        EXPECT_EQ(cell(column, 1), (Cell{letter(column, 2), 0x1F}));
        EXPECT_EQ(cell(column, 2), (Cell{0x20, 0x4E}));
    }
}

// The window covers columns 1 to 3 of all three rows. "xyz" fills its bottom row, which wraps and
// scrolls: GHI moves to row 0, xyz to row 1, and row 2 becomes blank between K and O. Columns 0
// and 4 must keep their letters throughout.
TEST_F(ScreenTest, RulesWorkInsideANarrowerWindow) {
    fill_with_letters(0x07);
    set_window(1, 0, 3, 2);
    display().set_cursor(1, 2);
    put("\b");
    EXPECT_EQ(cursor(), (Position{1, 2}));
    put("xyz");
    // Wrapped at the window's right edge and scrolled inside the window only.
    EXPECT_EQ(cursor(), (Position{1, 2}));
    EXPECT_EQ(hardware.row_text(0), "AGHIE");
    EXPECT_EQ(hardware.row_text(1), "FxyzJ");
    EXPECT_EQ(hardware.row_text(2), "K   O");
    EXPECT_EQ(cell(2, 2), (Cell{0x20, console.state.current_attribute}));
    EXPECT_EQ(cell(4, 2).code, letter(4, 2));
    display().set_cursor(3, 1);
    // A carriage return goes to the window's left column, 1, and not to column 0 of the screen.
    put("\r");
    EXPECT_EQ(cursor(), (Position{1, 1}));
}

TEST_F(FortyColumnScreenTest, FortyColumnsWrapAtColumn40) {
    // Attaching takes the window from the size of the display: the last column is 39 and the last
    // row 24.
    EXPECT_EQ(console.state.window_right, 39);
    EXPECT_EQ(console.state.window_bottom, 24);
    put(std::string(41, 'x'));
    EXPECT_EQ(cell(39, 0).code, 'x');
    EXPECT_EQ(cell(0, 1).code, 'x');
    // The fortieth character fills column 39 and wraps; the forty-first is drawn at the start of
    // row 1 and leaves the cursor at column 1.
    EXPECT_EQ(cursor(), (Position{1, 1}));
}

TEST_F(WideScreenTest, EightyCharactersOnTheBottomRowScrollOnce) {
    display().set_cursor(0, 24);
    put(std::string(80, 'x'));
    // A second scroll would have moved the text on to row 22.
    EXPECT_EQ(hardware.row_text(23), std::string(80, 'x'));
    EXPECT_EQ(hardware.row_text(24), "");
    EXPECT_EQ(cursor(), (Position{0, 24}));
}

// A statement's bytes are drawn as a whole; the screen must end up exactly as if
// each byte had been put on its own.
struct TextRunCase {
    const char* name;
    std::uint8_t window_left, window_top, window_right, window_bottom;
    // May lie outside the window; some cases start to its left or right on purpose.
    Position start;
    // A std::string with its own length, since a case may hold zero bytes that would end a C
    // string.
    std::string bytes;
};

// One case traced: "abcdefghijklm" from (3, 1) puts two letters on row 1, five on row 2, scrolls,
// puts five more, scrolls again and leaves 'm' alone on the bottom row with the cursor at (1, 2).
const TextRunCase text_run_cases[] = {
    {"a listed line at the bottom row", 0, 0, 4, 2, {0, 2}, "123\r\n"},
    {"a run that ends on the right edge wraps there", 0, 0, 4, 2, {2, 0}, "abc"},
    {"a run that stops short of the right edge does not", 0, 0, 4, 2, {0, 1}, "abcd"},
    {"a run longer than two rows scrolls", 0, 0, 4, 2, {3, 1}, "abcdefghijklm"},
    {"control bytes inside a run", 0, 0, 4, 2, {1, 0}, "ab\bc\rd\ne\af"},
    {"a run inside a narrower window", 1, 0, 3, 2, {1, 2}, "xyzuvw\r\nq"},
    {"the cursor right of the window", 0, 0, 2, 2, {4, 0}, "xy"},
    {"the cursor left of the window", 2, 0, 3, 2, {0, 1}, "abcd"},
    {"bytes 0 and 255 are glyphs", 0, 0, 4, 2, {0, 0}, std::string("\0\xff\0", 3)},
    {"line ends only", 0, 0, 4, 2, {0, 0}, "\r\n\r\n\r\n\r\n"},
    // A listed line (glyphs, then CR LF) is drawn in one step where it fits.
    {"a listed line that ends one short of the right edge", 0, 0, 4, 2, {0, 1}, "abcd\r\n"},
    {"a listed line that reaches the right edge wraps first", 0, 0, 4, 2, {1, 1}, "abcd\r\n"},
    {"a listed line with a control byte in it", 0, 0, 4, 2, {0, 2}, "1\a2\r\n"},
    {"a listed line in a narrower window", 1, 0, 3, 2, {1, 2}, "xy\r\n"},
    {"a listed line with the cursor right of the window", 0, 0, 2, 2, {4, 0}, "x\r\n"},
    {"an empty line", 0, 0, 4, 2, {3, 2}, "\r\n"},
};

class TextRunTest : public ScreenTest, public ::testing::WithParamInterface<TextRunCase> {};

TEST_P(TextRunTest, DrawsAsEachByteOnItsOwnWould) {
    const TextRunCase& c = GetParam();
    // A second console with a display of its own draws the same bytes one at a time and serves as
    // the expected result, so the table needs no pictures of the screen.
    platform::MemoryConsole byte_hardware(5, 3);
    Console byte_console;
    attach_console(byte_console, byte_hardware, run);
    for (Console* each : {&console, &byte_console}) {
        // Dots in 0x07 differ from anything drawn below in 0x1E, so a blank that was drawn or
        // scrolled in can be told from a cell nobody touched.
        each->display().fill(0, 0, 4, 2, Cell{'.', 0x07});
        // Set after attaching, which gives the window the full size of the display.
        each->state.window_left = c.window_left;
        each->state.window_top = c.window_top;
        each->state.window_right = c.window_right;
        each->state.window_bottom = c.window_bottom;
        each->state.current_attribute = 0x1E;
        each->display().set_cursor(c.start.first, c.start.second);
    }
    put_screen_text(console, reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size());
    for (const char byte : c.bytes) {
        put_screen_char(byte_console, static_cast<std::uint8_t>(byte));
    }
    const platform::Display& by_byte = byte_console.display();
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 5; ++column) {
            EXPECT_EQ(cell(column, row), by_byte.cell(column, row)) << "column " << column << ", row " << row;
        }
    }
    EXPECT_EQ(cursor(), (Position{by_byte.cursor_column(), by_byte.cursor_row()}));
    // Bells leave no mark in the cells, so a run that swallowed or repeated one would otherwise
    // pass.
    EXPECT_EQ(display().bells(), by_byte.bells());
}

INSTANTIATE_TEST_SUITE_P(Runs, TextRunTest, ::testing::ValuesIn(text_run_cases), [](const auto& test) {
    std::string name;
    // Googletest accepts only letters, digits and underscores in these names, so spaces and commas
    // become '_'. Two case names must therefore differ in more than their punctuation. The cast is
    // needed because std::isalnum is undefined for a negative char.
    for (const char* p = test.param.name; *p != '\0'; ++p) {
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    }
    return name;
});

// A listed line's glyphs are checked a word at a time where there are four to
// eight of them: every length up to the full width, started so that it ends
// well before, one short of and at the right edge, with a byte below 32 (that
// acts, or a glyph that the rules take one by one) at each place or none, draws
// as the bytes one by one would, at the bottom row and above it.
TEST(ListedLine, EveryLengthAndEveryPlaceOfAControlByteDrawsAsEachByteWould) {
    constexpr int width = 80;
    // The fixture base is used here as a plain object, as this test has no fixture; both consoles
    // share its run, but each has its own hardware.
    testing::MemoryRun<> run(width, 3);
    Console lines;
    Console bytes;
    platform::MemoryConsole byte_hardware(width, 3);
    attach_console(lines, run.hardware, run.run);
    attach_console(bytes, byte_hardware, run.run);
    for (int glyphs = 0; glyphs <= width; ++glyphs) {
        // With 75 glyphs the starts are 0, 4 and 5: from 4 the text stops in column 78 and the
        // cursor rests on the last column, from 5 it fills that column and wraps before the CR LF.
        for (const int start : {0, width - glyphs - 1, width - glyphs}) {
            // Only the full width gets here: 80 glyphs cannot end one short of the edge, so that
            // start would be -1.
            if (start < 0) {
                continue;
            }
            // -1 stands for no control byte; the two values of below then draw the same text.
            for (int control = -1; control < glyphs; ++control) {
                // 0x07 rings the bell and takes no cell, which shifts the rest of the line by one;
                // 0x1F is drawn as a glyph although it is below 32.
                for (const std::uint8_t below : {std::uint8_t{0x07}, std::uint8_t{0x1F}}) {
                    std::string text(static_cast<std::size_t>(glyphs), ' ');
                    // The pattern repeats space, 0xFF and a digit, as in place 2 giving '2' and
                    // place 5 giving '5', so glyphs that end up in the wrong column are likely to
                    // show.
                    for (int i = 0; i < glyphs; ++i) {
                        // 32 itself and the largest byte are glyphs of the one-step path.
                        text[static_cast<std::size_t>(i)] = static_cast<char>(i % 3 == 0 ? 0x20 : i % 3 == 1 ? 0xFF : '0' + i % 10);
                    }
                    if (control >= 0) {
                        text[static_cast<std::size_t>(control)] = static_cast<char>(below);
                    }
                    text += "\r\n";
                    // From row 1 a line that does not wrap only moves down, while from row 2, the
                    // bottom, its line feed has to scroll.
                    for (const int row : {1, 2}) {
                        // Both screens are reset for each text, or the scrolled remains of earlier
                        // ones would build up. The bell counts are not reset; they grow alike on
                        // both sides, so comparing the totals is enough.
                        for (Console* each : {&lines, &bytes}) {
                            each->display().fill(0, 0, width - 1, 2, Cell{'.', 0x07});
                            each->state.current_attribute = 0x1E;
                            each->display().set_cursor(start, row);
                        }
                        put_screen_text(lines, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
                        for (const char byte : text) {
                            put_screen_char(bytes, static_cast<std::uint8_t>(byte));
                        }
                        const platform::Display& by_line = lines.display();
                        const platform::Display& by_byte = bytes.display();
                        // Called only when an assertion fails, so the message costs nothing in the
                        // many rounds that pass. int{below} prints the byte as a number rather
                        // than as a raw control character.
                        const auto where = [&] {
                            return ::testing::Message() << glyphs << " glyphs from column " << start << " of row "
                                                        << row << ", byte " << int{below} << " at " << control;
                        };
                        // ASSERT ends the test at the first difference; with this many
                        // combinations, going on would bury it under repeated failures.
                        ASSERT_EQ(by_line.cursor_column(), by_byte.cursor_column()) << where();
                        ASSERT_EQ(by_line.cursor_row(), by_byte.cursor_row()) << where();
                        ASSERT_EQ(by_line.bells(), by_byte.bells()) << where();
                        for (int r = 0; r < 3; ++r) {
                            for (int column = 0; column < width; ++column) {
                                ASSERT_EQ(by_line.cell(column, r), by_byte.cell(column, r))
                                    << where() << ": column " << column << ", row " << r;
                            }
                        }
                    }
                }
            }
        }
    }
}

// --- Drawing the console output ---------------------------------------------

class ConsoleOutputTest : public FortyColumnScreenTest {
protected:
    void SetUp() override {
        // The console has to be attached, by the base class, before its channels are bound. The
        // mode checks then stop a test early if binding did not open output for writing and input
        // for reading.
        FortyColumnScreenTest::SetUp();
        bind_console_channels(console, input, output);
        ASSERT_EQ(output.mode, runtime::ChannelMode::writing);
        ASSERT_EQ(input.mode, runtime::ChannelMode::reading);
    }

    runtime::TextChannel input{run.io, run.integer_text};
    runtime::TextChannel output{run.io, run.integer_text};
};

TEST_F(ConsoleOutputTest, TextReachesTheScreenAtTheStatementEnd) {
    runtime::write_text(output, "Hi ");
    runtime::write_integer(output, 42);
    // Both items are still in the channel's buffer; the screen and the cursor change only at
    // end_write.
    EXPECT_EQ(hardware.row_text(0), "");
    EXPECT_EQ(cursor(), (Position{0, 0}));
    runtime::end_write(output);
    EXPECT_EQ(hardware.row_text(0), "Hi 42");
    EXPECT_EQ(cursor(), (Position{5, 0}));
    // The buffer is empty again after drawing, so the next statement does not repeat this text.
    EXPECT_EQ(output.position, 0u);
}

// The model changes first; then the hardware hears of it once per statement end
// (and once per full buffer), so that the terminal can keep pace with a listing.
TEST_F(ConsoleOutputTest, TheHardwareHearsOfEachDrawnStatement) {
    runtime::write_text(output, "ab");
    runtime::write_integer(output, 7);
    EXPECT_EQ(hardware.outputs_drawn(), 0) << "items alone are not drawn";
    runtime::end_write(output);
    EXPECT_EQ(hardware.outputs_drawn(), 1);
    runtime::end_write_line(output);
    EXPECT_EQ(hardware.outputs_drawn(), 2) << "an empty statement end still reaches the hardware";
    // The buffer was emptied by the statement end before, so 130 characters fill its 128 bytes
    // once and leave two. That is one more drawing, although the statement has not ended.
    runtime::write_text(output, std::string(130, 'x'));
    EXPECT_EQ(hardware.outputs_drawn(), 3) << "a full buffer is drawn in the middle of the statement";
}

TEST_F(ConsoleOutputTest, LineEndMovesToTheNextRow) {
    // The tab goes through the channel unchanged and takes one cell as a glyph; it does not move
    // to a tab stop.
    runtime::write_text(output, "a\tb");
    runtime::end_write_line(output);
    EXPECT_EQ(hardware.row_text(0), "a\tb");
    EXPECT_EQ(cursor(), (Position{0, 1}));
}

TEST_F(ConsoleOutputTest, TextTakesTheAttributeInForceWhenItIsDrawn) {
    console.state.current_attribute = 0x1F;
    runtime::write_text(output, "A");
    // The colour changes while "A" is still buffered. Its cell gets 0x14, the old background with
    // foreground 4, and not the 0x1F that was current when it was written.
    set_text_colour(console, 4);
    runtime::end_write(output);
    EXPECT_EQ(cell(0, 0), (Cell{'A', 0x14}));
}

TEST_F(ConsoleOutputTest, FullBufferIsDrawnInTheMiddleOfTheStatement) {
    runtime::write_text(output, std::string(130, 'x'));
    // 128 = 3 * 40 + 8, so the first buffer fills three rows and eight cells of the fourth. The
    // last two characters wait for the statement end, which brings the cursor to column 10.
    EXPECT_EQ(cursor(), (Position{8, 3})) << "128 characters drawn";
    runtime::end_write(output);
    EXPECT_EQ(cursor(), (Position{10, 3}));
    EXPECT_EQ(io_result, 0);
}

TEST_F(ConsoleOutputTest, ClosingDrawsWhatIsLeft) {
    runtime::write_text(output, "xy");
    // No statement end comes before this, so closing the channel has to draw the two buffered
    // characters itself or they would be lost.
    runtime::close_channel(output);
    EXPECT_EQ(hardware.row_text(0), "xy");
    EXPECT_EQ(io_result, 0);
}

}  // namespace
}  // namespace pp::console
