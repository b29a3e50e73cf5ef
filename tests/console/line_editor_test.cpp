// The line editor behind the console input: what each key does to the line and to
// the screen, the template of the previous line, and how the reading side uses it.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "console/console.hpp"
#include "console/line_editor.hpp"
#include "console/screen.hpp"
#include "platform/memory/memory_process.hpp"
#include "runtime/channel.hpp"
#include "runtime/channel_read.hpp"
#include "runtime/channel_write.hpp"
#include "runtime/io_result.hpp"
#include "tests/support/memory_run.hpp"

namespace pp::console {
namespace {

using platform::KeyCode;
using platform::make_key;
using Position = std::pair<int, int>;

// Keys as the PC keyboard gives them, scan codes included: only the character
// code may matter to the editor.
constexpr KeyCode enter = make_key(0x0D, 0x1C);
constexpr KeyCode backspace = make_key(0x08, 0x0E);
constexpr KeyCode escape = make_key(0x1B, 0x01);
constexpr KeyCode tab = make_key(0x09, 0x0F);
constexpr KeyCode ctrl_a = make_key(0x01, 0x1E);
constexpr KeyCode ctrl_b = make_key(0x02, 0x30);
constexpr KeyCode ctrl_c = make_key(0x03, 0x2E);
constexpr KeyCode ctrl_d = make_key(0x04, 0x20);
constexpr KeyCode ctrl_f = make_key(0x06, 0x21);
constexpr KeyCode ctrl_enter = make_key(0x0A, 0x1C);
constexpr KeyCode ctrl_s = make_key(0x13, 0x1F);
constexpr KeyCode ctrl_z = make_key(0x1A, 0x2C);
constexpr KeyCode ctrl_underscore = make_key(0x1F, 0x0C);
// Extended keys: their scan codes are printable characters ('H', ';', 'K', 'S', '-'),
// which must never reach the line.
constexpr KeyCode up = make_key(0, 0x48);
constexpr KeyCode f1 = make_key(0, 0x3B);
constexpr KeyCode left = make_key(0, 0x4B);
constexpr KeyCode del = make_key(0, 0x53);
constexpr KeyCode alt_x = make_key(0, 0x2D);

// One entry of a key script: typed text (one key per byte) or a single key.
struct Keys {
    Keys(const char* text) {
        for (const char* c = text; *c != 0; ++c) {
            codes.push_back(make_key(static_cast<std::uint8_t>(*c), 0));
        }
    }
    Keys(KeyCode key) : codes{key} {}
    std::vector<KeyCode> codes;
};

std::vector<KeyCode> script(std::initializer_list<Keys> parts) {
    std::vector<KeyCode> codes;
    for (const Keys& part : parts) {
        codes.insert(codes.end(), part.codes.begin(), part.codes.end());
    }
    return codes;
}

constexpr std::uint8_t prompt_attribute = 0x07;
constexpr std::uint8_t echo_attribute = 0x1F;

// Where the cursor stood each time the editor waited for a key.
std::vector<Position> wait_cursors;

class LineEditorTest : public ::testing::Test, protected testing::MemoryRun<> {
protected:
    explicit LineEditorTest(int columns = 80, int rows = 25) : MemoryRun(columns, rows) {}

    void SetUp() override {
        wait_cursors.clear();
        hardware.on_wait([](platform::MemoryConsole& h) {
            wait_cursors.emplace_back(h.display().cursor_column(), h.display().cursor_row());
        });
        attach_console(console, hardware, run);
        bind_console_channels(console, input, output);
        ASSERT_EQ(io_result, 0);
    }

    void type(const std::vector<KeyCode>& keys) {
        for (const KeyCode key : keys) {
            hardware.type_key(key);
        }
    }
    // A line typed and then discarded by the reading side, as after a number.
    void type_earlier_line(const char* text) {
        type(script({text, enter}));
        runtime::end_read_line(input);
        ASSERT_EQ(io_result, 0);
        ASSERT_EQ(input.position, input.buffer_end);
    }
    void write_prompt() {
        console.state.current_attribute = prompt_attribute;
        runtime::write_text(output, "?");
        runtime::end_write(output);
        console.state.current_attribute = echo_attribute;
    }
    std::string line() const {
        return {reinterpret_cast<const char*>(input.buffer.data()), input.buffer_end >= 2 ? input.buffer_end - 2 : 0};
    }
    Position cursor() { return {hardware.display().cursor_column(), hardware.display().cursor_row()}; }
    int echoed_cells(int row) {
        int count = 0;
        for (int column = 0; column < hardware.display().columns(); ++column) {
            count += hardware.display().cell(column, row).attribute == echo_attribute ? 1 : 0;
        }
        return count;
    }
    // The line just edited is complete: CR LF behind it and the reading side at its start.
    void expect_finished_line(const std::string& expected) {
        EXPECT_EQ(line(), expected);
        ASSERT_GE(input.buffer_end, 2u);
        EXPECT_EQ(input.buffer[input.buffer_end - 2], '\r');
        EXPECT_EQ(input.buffer[input.buffer_end - 1], '\n');
        EXPECT_EQ(input.position, 0u);
        EXPECT_EQ(console.state.pending_scan_code, 0) << "no scan code is left over";
    }

    std::uint16_t& io_result = run.io.io_result;
    Console console;
    runtime::TextChannel input{run.io, run.integer_text};
    runtime::TextChannel output{run.io, run.integer_text};
};

// --- Keys and their effect --------------------------------------------------

struct EditCase {
    const char* name;
    std::vector<const char*> earlier_lines;
    std::vector<KeyCode> keys;  // Enter included
    std::string line;
    std::string echo;       // the row behind the prompt, trailing blanks removed
    int echoed_cells;       // cells of the row drawn by the echo
    int cursor_at_enter;    // the cursor's column when Enter was read
};

class EditLineTest : public LineEditorTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(EditLineTest, KeysGiveTheLineAndItsEcho) {
    const EditCase& c = GetParam();
    for (const char* earlier : c.earlier_lines) {
        type_earlier_line(earlier);
    }
    write_prompt();
    const int row = cursor().second;
    type(c.keys);
    ASSERT_EQ(input.position, input.buffer_end);

    EXPECT_EQ(edit_line(input), 0);
    expect_finished_line(c.line);
    EXPECT_EQ(hardware.row_text(row), "?" + c.echo);
    EXPECT_EQ(echoed_cells(row), c.echoed_cells);
    EXPECT_EQ(hardware.display().cell(0, row), (platform::Cell{'?', prompt_attribute}));
    ASSERT_FALSE(wait_cursors.empty());
    EXPECT_EQ(wait_cursors.back(), (Position{c.cursor_at_enter, row}));
    EXPECT_EQ(cursor(), (Position{0, row + 1}));
    EXPECT_EQ(hardware.keys_waiting(), 0u);
    EXPECT_EQ(hardware.display().bells(), 0);
}

const EditCase edit_cases[] = {
    {"Digits", {}, script({"120", enter}), "120", "120", 3, 4},
    {"CopyKeysWithoutTemplateDoNothing", {}, script({ctrl_d, ctrl_f, enter}), "", "", 0, 1},
    {"CopyKeysWithoutTemplateThenDigit", {}, script({ctrl_f, ctrl_d, "7", enter}), "7", "7", 1, 2},
    {"CtrlFRetypesThePreviousLine", {"120"}, script({ctrl_f, enter}), "120", "120", 3, 4},
    {"NineThenCtrlF", {"120"}, script({"9", ctrl_f, enter}), "920", "920", 3, 4},
    {"NineThenCtrlDTwice", {"120"}, script({"9", ctrl_d, ctrl_d, enter}), "920", "920", 3, 4},
    {"CtrlDCopiesOne", {"120"}, script({ctrl_d, enter}), "1", "1", 1, 2},
    {"CopyStopsAtTheTemplatesEnd", {"120"}, script({ctrl_f, ctrl_d, ctrl_f, enter}), "120", "120", 3, 4},
    {"TemplateIsTheWholePreviousLine", {"12 abc"}, script({ctrl_f, enter}), "12 abc", "12 abc", 6, 7},
    {"TemplateIsOnlyThePreviousLine", {"12345", "9"}, script({ctrl_f, enter}), "9", "9", 1, 2},
    // The fifth byte still holds the 5 of the older line; the template ends before it.
    {"TemplateEndsWhereThePreviousLineEnded", {"12345", "9"}, script({"abcd", ctrl_f, enter}), "abcd",
     "abcd", 4, 5},
    {"ErasedCharacterIsCopiedBack", {}, script({"abc", backspace, ctrl_d, enter}), "abc", "abc", 3, 4},
    {"BackspaceOnAnEmptyLineEchoesNothing", {}, script({backspace, ctrl_s, enter}), "", "", 0, 1},
    {"BackspaceErasesOne", {}, script({"abcde", backspace, backspace, "x", enter}), "abcx", "abcx", 5, 5},
    {"CtrlSErasesOne", {}, script({"ab", ctrl_s, enter}), "a", "a", 2, 2},
    {"EscapeAfterFiveEmptiesTheLine", {}, script({"abcde", escape, enter}), "", "", 5, 1},
    {"CtrlAEmptiesTheLine", {}, script({"ab", ctrl_a, "x", enter}), "x", "x", 2, 2},
    // Typing overwrites the template in place, and erasing leaves the typed bytes.
    {"EscapeThenCopyRetypesWhatWasTyped", {"120"}, script({"77", escape, ctrl_f, enter}), "770", "770", 3, 4},
    {"IgnoredKeysEchoNothing",
     {},
     script({up, f1, left, del, alt_x, tab, ctrl_b, ctrl_c, ctrl_enter, ctrl_z, ctrl_underscore, "7", enter}),
     "7",
     "7",
     1,
     2},
    {"ExtendedKeyLast", {}, script({"5", up, enter}), "5", "5", 1, 2},
    {"EveryCodeFrom20hUpIsTyped", {}, script({" \x7f\xff\x80", enter}), " \x7f\xff\x80", " \x7f\xff\x80", 4, 5},
};

INSTANTIATE_TEST_SUITE_P(Keys, EditLineTest, ::testing::ValuesIn(edit_cases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(LineEditorTest, The127thPrintableKeyIsIgnored) {
    write_prompt();
    type(script({std::string(127, 'a').c_str(), enter}));
    EXPECT_EQ(edit_line(input), 0);
    expect_finished_line(std::string(126, 'a'));
    EXPECT_EQ(input.buffer_end, 128u);
    // 79 characters behind the prompt, 47 on the next row; the ignored key draws nothing.
    EXPECT_EQ(wait_cursors.back(), (Position{47, 1}));
    EXPECT_EQ(hardware.display().bells(), 0);
    EXPECT_EQ(cursor(), (Position{0, 2}));
}

TEST_F(LineEditorTest, FullLineStillErases) {
    type(script({std::string(130, 'a').c_str(), backspace, "b", enter}));
    edit_line(input);
    expect_finished_line(std::string(125, 'a') + "b");
}

// --- The reading side -------------------------------------------------------

TEST_F(LineEditorTest, EmptyAndBlankLinesMakeTheReaderAskForAnotherLine) {
    write_prompt();
    type(script({enter, "  ", enter, "42", enter}));
    EXPECT_EQ(runtime::read_integer(input), 42);
    runtime::end_read_line(input);
    EXPECT_EQ(io_result, 0);
    EXPECT_EQ(hardware.row_text(0), "?");
    EXPECT_EQ(echoed_cells(1), 2) << "the blanks were echoed";
    EXPECT_EQ(hardware.row_text(2), "42");
    EXPECT_EQ(cursor(), (Position{0, 3}));
    EXPECT_EQ(hardware.waits(), 7);
}

TEST_F(LineEditorTest, SecondNumberCopiedFromTheFirst) {
    type(script({"120", enter, ctrl_f, enter, "9", ctrl_f, enter}));
    for (const std::int32_t expected : {120, 120, 920}) {
        EXPECT_EQ(runtime::read_integer(input), expected);
        runtime::end_read_line(input);
    }
    EXPECT_EQ(io_result, 0);
    EXPECT_EQ(hardware.row_text(1), "120");
    EXPECT_EQ(hardware.row_text(2), "920");
}

TEST_F(LineEditorTest, EchoTakesTheCurrentAttributeOfEachLine) {
    console.state.current_attribute = 0x4E;
    type(script({"1", enter}));
    runtime::read_integer(input);
    runtime::end_read_line(input);
    console.state.current_attribute = 0x9F;
    type(script({"2", enter}));
    runtime::read_integer(input);
    EXPECT_EQ(hardware.display().cell(0, 0), (platform::Cell{'1', 0x4E}));
    EXPECT_EQ(hardware.display().cell(0, 1), (platform::Cell{'2', 0x9F}));
}

// --- A line that wraps on a narrow screen -----------------------------------

class NarrowLineEditorTest : public LineEditorTest {
protected:
    NarrowLineEditorTest() : LineEditorTest(5, 3) {}
};

// A backspace in the leftmost column does not move, so erasing across the wrap
// draws each space in the leftmost cell of the lower row and leaves the upper row.
TEST_F(NarrowLineEditorTest, ErasingBackAcrossTheWrap) {
    console.state.current_attribute = echo_attribute;
    type(script({"abcdefg", backspace, backspace, backspace, backspace, enter}));
    edit_line(input);
    expect_finished_line("abc");
    EXPECT_EQ(hardware.row_text(0), "abcde");
    EXPECT_EQ(hardware.display().cell(0, 1), (platform::Cell{' ', echo_attribute}));
    EXPECT_EQ(hardware.display().cell(1, 1), (platform::Cell{' ', echo_attribute}));
    EXPECT_EQ(wait_cursors.back(), (Position{0, 1}));
    EXPECT_EQ(cursor(), (Position{0, 2}));
}

TEST_F(NarrowLineEditorTest, TypingAfterErasingAcrossTheWrapDrawsOnTheLowerRow) {
    type(script({"abcdefg", backspace, backspace, backspace, backspace, "XY", enter}));
    edit_line(input);
    expect_finished_line("abcXY");
    EXPECT_EQ(hardware.row_text(0), "abcde");
    EXPECT_EQ(hardware.row_text(1), "XY");
    EXPECT_EQ(wait_cursors.back(), (Position{2, 1}));
}

TEST_F(NarrowLineEditorTest, EnterOnTheBottomRowScrolls) {
    hardware.display().set_cursor(0, 2);
    type(script({"12", enter}));
    edit_line(input);
    EXPECT_EQ(hardware.row_text(1), "12");
    EXPECT_EQ(hardware.row_text(2), "");
    EXPECT_EQ(cursor(), (Position{0, 2}));
}

}  // namespace
}  // namespace pp::console
