// The terminal view's frame diff: with capabilities spelled as readable markers
// and a small terminal that plays them back, and on the entries of real terminal
// types played back on a terminal model, where after every frame each cell must
// look as the model's cell does.
#include "platform/frame_renderer.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/cp437.hpp"
#include "platform/linux/terminal/terminfo_caps.hpp"
#include "tests/platform/terminal_model.hpp"
#include "tests/platform/test_expansions.hpp"

namespace pp::platform {
namespace {

// Markers instead of escape sequences: every byte of a frame is printable unless a
// glyph put a control byte there, and the expected frames read as text.
TerminalCaps marker_caps(int colors) {
    TerminalCaps caps;
    // Only what is set here: every other parameterised capability absent.
    for (Expansions& held : caps.expansions) {
        held.form = Expansions::Form::absent;
    }
    caps.string("sgr0").assign("<0>");
    caps.string("bold").assign("<b>");
    caps.string("blink").assign("<k>");
    caps.string("civis").assign("<h>");
    caps.string("cnorm").assign("<v>");
    caps.string("clear").assign("<C>");
    caps.string("bel").assign("<B>");
    caps.string("op").assign("<d>");
    caps.number("colors") = colors;
    set_expansions<1>(caps.expansion("setaf"), {0}, {16}, [](auto p) { return "<f" + std::to_string(p[0]) + ">"; });
    set_expansions<1>(caps.expansion("setab"), {0}, {8}, [](auto p) { return "<g" + std::to_string(p[0]) + ">"; });
    // cup's parameters are the row, then the column.
    set_expansions<2>(caps.expansion("cup"), {0, 0}, {32, 32}, [](auto p) {
        return "{" + std::to_string(p[1]) + "," + std::to_string(p[0]) + "}";
    });
    set_expansions<2>(caps.expansion("csr"), {0, 0}, {32, 32}, [](auto p) {
        return "<r" + std::to_string(p[0]) + "-" + std::to_string(p[1]) + ">";
    });
    build_attribute_strings(caps);
    return caps;
}

// Plays the markers back onto a grid, as a terminal with xenl would: after the
// last column the cursor's place is undefined until it is addressed again.
class MarkerTerminal {
public:
    // An attribute of -1 marks a cell that nothing has been drawn on. Real attributes are 0 to
    // 255, so a test can tell an untouched cell from a drawn blank.
    MarkerTerminal(int columns, int rows, int colors)
        : columns_(columns), rows_(rows), colors_(colors),
          glyphs_(static_cast<std::size_t>(columns * rows), U' '),
          attributes_(static_cast<std::size_t>(columns * rows), -1) {}

    // An opening bracket starts a marker, and anything else is taken as a glyph. A model that is
    // played back therefore must not hold the characters < and {, and a marker must lie whole
    // within one call: a missing closing bracket fails the test and ends the playback.
    void play(std::string_view bytes) {
        std::size_t i = 0;
        while (i < bytes.size()) {
            if (bytes[i] == '<' || bytes[i] == '{') {
                const std::size_t end = bytes.find(bytes[i] == '<' ? '>' : '}', i);
                ASSERT_NE(end, std::string_view::npos);
                control(bytes.substr(i, end + 1 - i));
                i = end + 1;
            } else {
                i += put_utf8(bytes.substr(i));
            }
        }
    }

    char32_t glyph(int column, int row) const { return glyphs_[index(column, row)]; }
    int attribute(int column, int row) const { return attributes_[index(column, row)]; }
    int cursor_column() const { return column_; }
    int cursor_row() const { return row_; }
    bool cursor_visible() const { return visible_; }
    int bells() const { return bells_; }
    int glyphs_written() const { return written_; }

private:
    // Cells are stored row by row: with 20 columns, column 3 of row 2 is at 2 * 20 + 3 = 43.
    std::size_t index(int column, int row) const { return static_cast<std::size_t>(row * columns_ + column); }

    void control(std::string_view marker) {
        if (marker[0] == '{') {
            const auto comma = marker.find(',');
            column_ = std::stoi(std::string(marker.substr(1, comma - 1)));
            row_ = std::stoi(std::string(marker.substr(comma + 1)));
            cursor_defined_ = true;
            return;
        }
        const std::string_view name = marker.substr(1, marker.size() - 2);
        if (name == "0") {
            foreground_ = background_ = -1;
            bold_ = blink_ = false;
        } else if (name == "d") {
            foreground_ = background_ = -1;
        } else if (name == "b") {
            bold_ = true;
        } else if (name == "k") {
            blink_ = true;
        } else if (name == "h") {
            visible_ = false;
        } else if (name == "v") {
            visible_ = true;
        } else if (name == "B") {
            ++bells_;
        } else if (name[0] == 'r') {
            // The scroll region set, the cursor home, as most terminals take it.
            column_ = row_ = 0;
            cursor_defined_ = true;
        } else if (name == "C") {
            std::fill(glyphs_.begin(), glyphs_.end(), U' ');
            std::fill(attributes_.begin(), attributes_.end(), -1);
            column_ = row_ = 0;
            cursor_defined_ = true;
        } else if (name[0] == 'f') {
            foreground_ = std::stoi(std::string(name.substr(1)));
        } else if (name[0] == 'g') {
            background_ = std::stoi(std::string(name.substr(1)));
        } else {
            ADD_FAILURE() << "unknown marker " << marker;
        }
    }

    std::size_t put_utf8(std::string_view bytes) {
        const auto lead = static_cast<unsigned char>(bytes[0]);
        // The lead byte tells the length and, masked, gives the top bits. For E2 96 88 the length
        // is 3 and the mask 0F leaves 2; six bits from each following byte then give 96h and at
        // last 2588h, the full block.
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t value = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            value = (value << 6) | (static_cast<unsigned char>(bytes[k]) & 0x3F);
        }
        EXPECT_TRUE(cursor_defined_) << "a glyph written with the cursor past the last column";
        EXPECT_TRUE(column_ < columns_ && row_ < rows_) << "a glyph outside the terminal";
        // The two expectations above report a fault but do not stop. The same conditions are
        // tested again so that a misplaced glyph cannot index outside the grid.
        if (cursor_defined_ && column_ < columns_ && row_ < rows_) {
            glyphs_[index(column_, row_)] = value;
            attributes_[index(column_, row_)] = pc_attribute();
            ++written_;
        }
        // After the last column the place is undefined rather than the start of the next row. With
        // 5 columns the fifth glyph brings column_ to 5, and another glyph fails the test until an
        // address or a clear comes.
        if (++column_ >= columns_) {
            cursor_defined_ = false;
        }
        return length;
    }

    // The ANSI colour numbers back in the PC's order, by a table of the
    // terminal's own: a fault in the renderer's table must show as a wrong colour.
    // The terminal's own colours stand for PC black behind and light grey in
    // front (white when bold).
    int pc_attribute() const {
        static constexpr int pc_colour_of_ansi[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
        // A number outside the table gives -1. No cell's attribute is -1, so such a cell differs
        // from the model when the two are compared.
        if (foreground_ > 15 || background_ > 7) {
            return -1;
        }
        int foreground = foreground_ < 0 ? 7 : pc_colour_of_ansi[foreground_];
        // Bold makes a colour bright when the terminal has fewer than 16 colours or shows its own
        // foreground. So <b><f7><g4> on 8 colours and <f15><g4> on 256 both come back as 1Fh: 7 |
        // 8 in front, and ANSI 4, which is PC 1, behind.
        if (bold_ && (colors_ < 16 || foreground_ < 0)) {
            foreground |= 8;
        }
        const int background = background_ < 0 ? 0 : pc_colour_of_ansi[background_];
        return foreground | (background << 4) | (blink_ ? 0x80 : 0);
    }

    int columns_;
    int rows_;
    int colors_;
    std::vector<char32_t> glyphs_;
    std::vector<int> attributes_;
    int column_ = 0;
    int row_ = 0;
    bool cursor_defined_ = true;
    bool visible_ = true;
    // A colour of -1 is the terminal's own, as after a reset; pc_attribute() reads it as 7 in
    // front and 0 behind.
    int foreground_ = -1;
    int background_ = -1;
    bool bold_ = false;
    bool blink_ = false;
    int bells_ = 0;
    int written_ = 0;
};

// The fixture keeps one display and one frame for a whole test. The frame carries what was sent
// from one render to the next, so the order of the calls matters: the text a render gives depends
// on those before it.
class FrameRendererTest : public ::testing::Test {
protected:
    FrameRendererTest() { display->set_size(5, 3); }

    std::string render(RenderRequest request) {
        const RenderResult result = render_frame(*frame, *display, caps, request, buffer);
        // The fixture's buffer is large enough to take each of its updates in one call. An
        // incomplete result here would mean that the returned text is only the first part of the
        // update.
        EXPECT_TRUE(result.complete);
        return std::string(buffer.data(), result.length);
    }
    std::string render() { return render(RenderRequest{.size = {5, 3}}); }
    std::string repaint() { return render(RenderRequest{.size = {5, 3}, .repaint_all = true}); }

    std::unique_ptr<Display> display = std::make_unique<Display>();
    // Putting a new TerminalFrame here makes the next render a first frame, with a clear and every
    // cell drawn. Several tests do so to start again without a new fixture.
    std::unique_ptr<TerminalFrame> frame = std::make_unique<TerminalFrame>();
    TerminalCaps caps = marker_caps(256);
    std::vector<char> buffer = std::vector<char>(1 << 16);
};

TEST_F(FrameRendererTest, FirstFrameClearsAndDrawsEveryCell) {
    display->set_cell(1, 0, Cell{'A', 0x1F});
    display->set_cursor(3, 2);
    EXPECT_EQ(repaint(), "<r0-2><0><d><C><h> <0><f15><g4>A{3,2}<v>");
}

TEST_F(FrameRendererTest, NothingChangedSendsNothing) {
    repaint();
    EXPECT_EQ(render(), "");
}

TEST_F(FrameRendererTest, OneChangedCellSendsOnlyThatCell) {
    repaint();
    display->set_cell(2, 1, Cell{'X', 0x07});
    // No attribute is sent, since the repaint left the terminal in 07h already. The cursor is
    // hidden while the cell is drawn and then returned to the model's place, 0,0.
    EXPECT_EQ(render(), "<h>{2,1}X{0,0}<v>");
}

TEST_F(FrameRendererTest, CursorMoveAloneSendsOnlyTheAddress) {
    repaint();
    display->set_cursor(4, 1);
    // With no cell to draw there is nothing to hide the cursor for, so the hide and show markers
    // are missing as well.
    EXPECT_EQ(render(), "{4,1}");
}

// Each move as a marker whose length says what it costs; the address is the
// dearest of them, so that a move up or down and one along the row together
// may stand for it.
struct MoveCase {
    const char* what;
    int from_column, from_row, to_column, to_row;
    const char* sent;
};

constexpr MoveCase move_cases[] = {
    {"one left", 12, 1, 11, 1, "<l>"},
    {"to the first column", 12, 1, 0, 1, "<c>"},
    {"two left: cub, shorter than hpa", 12, 1, 10, 1, "<L2>"},
    {"far left: hpa, shorter than cub", 25, 1, 2, 1, "<H2>"},
    {"nine right, beyond a gap drawn again: cuf", 5, 1, 14, 1, "<R9>"},
    {"a row up", 3, 5, 3, 4, "<u>"},
    {"a row down", 3, 4, 3, 5, "<d>"},
    {"two rows up: cuu, shorter than vpa", 3, 14, 3, 12, "<U2>"},
    {"far up: vpa, shorter than cuu", 3, 11, 3, 1, "<V1>"},
    {"two rows down: cud", 3, 9, 3, 11, "<D2>"},
    {"home", 3, 5, 0, 0, "<^>"},
    {"a row up and one left", 12, 5, 11, 4, "<u><l>"},
    {"far in both: the address", 25, 14, 2, 1, "<at2,1>"},
};

TEST_F(FrameRendererTest, TheCursorTakesTheShortestMoveTheEntryHas) {
    caps.string("cr").assign("<c>");
    caps.string("cub1").assign("<l>");
    caps.string("cuu1").assign("<u>");
    caps.string("cud1").assign("<d>");
    caps.string("home").assign("<^>");
    const auto one_number = [](const char* name) {
        return [name](auto p) { return "<" + std::string(name) + std::to_string(p[0]) + ">"; };
    };
    set_expansions<1>(caps.expansion("hpa"), {0}, {30}, one_number("H"));
    set_expansions<1>(caps.expansion("vpa"), {0}, {15}, one_number("V"));
    set_expansions<1>(caps.expansion("cub"), {1}, {30}, one_number("L"));
    set_expansions<1>(caps.expansion("cuf"), {1}, {30}, one_number("R"));
    set_expansions<1>(caps.expansion("cuu"), {1}, {15}, one_number("U"));
    set_expansions<1>(caps.expansion("cud"), {1}, {15}, one_number("D"));
    set_expansions<2>(caps.expansion("cup"), {0, 0}, {15, 30}, [](auto p) {
        return "<at" + std::to_string(p[1]) + "," + std::to_string(p[0]) + ">";
    });
    display->set_size(30, 15);
    const RenderRequest request{.size = {30, 15}};
    for (const MoveCase& c : move_cases) {
        SCOPED_TRACE(c.what);
        display->set_cursor(c.from_column, c.from_row);
        render(RenderRequest{.size = {30, 15}, .repaint_all = true});
        display->set_cursor(c.to_column, c.to_row);
        EXPECT_EQ(render(request), c.sent);
    }
}

// A cud1 that is a newline may also return the carriage (the terminal's
// output processing): it moves down only to the first column, or with a move
// along the row that does not count from where the cursor was.
TEST_F(FrameRendererTest, ANewlineStandsForARowDownOnlyWithTheColumnSetAfterIt) {
    caps.string("cr").assign("<c>");
    caps.string("cud1").assign("\n");
    set_expansions<1>(caps.expansion("hpa"), {0}, {30}, [](auto p) { return "<H" + std::to_string(p[0]) + ">"; });
    set_expansions<1>(caps.expansion("cud"), {1}, {15}, [](auto p) { return "<D" + std::to_string(p[0]) + ">"; });
    display->set_size(30, 15);
    display->set_cursor(12, 4);
    render(RenderRequest{.size = {30, 15}, .repaint_all = true});
    display->set_cursor(0, 5);
    EXPECT_EQ(render(RenderRequest{.size = {30, 15}}), "\n<c>");
    display->set_cursor(12, 4);
    render(RenderRequest{.size = {30, 15}});
    display->set_cursor(12, 5);
    EXPECT_EQ(render(RenderRequest{.size = {30, 15}}), "<D1>");
}

TEST_F(FrameRendererTest, ShortGapInTheSameAttributeIsDrawnAgainInsteadOfAddressed) {
    repaint();
    display->set_cell(0, 0, Cell{'a', 0x07});
    display->set_cell(3, 0, Cell{'d', 0x07});
    // Drawing the two unchanged blanks again costs two bytes, while the address {3,0} would cost
    // five. The first cell has no address either, because the cursor already stood there.
    EXPECT_EQ(render(), "<h>a  d{0,0}<v>");
}

TEST_F(FrameRendererTest, RepaintAndResizeDrawEverythingAgain) {
    repaint();
    display->set_cell(4, 2, Cell{'z', 0x07});
    repaint();
    EXPECT_EQ(repaint(), "<r0-2><0><d><C><h>{4,2}z{0,0}<v>");
    EXPECT_EQ(render(RenderRequest{.size = {4, 3}}), "<r0-2><0><d><C>");
    EXPECT_EQ(render(RenderRequest{.size = {4, 2}}), "<r0-1><0><d><C>");
}

TEST_F(FrameRendererTest, BellIsSentWithTheUpdate) {
    repaint();
    // A bell with no other change is the whole output. With a change it follows the cursor's
    // return, as the next check shows.
    EXPECT_EQ(render(RenderRequest{.size = {5, 3}, .ring_bell = true}), "<B>");
    display->set_cell(0, 2, Cell{'z', 0x07});
    EXPECT_EQ(render(RenderRequest{.size = {5, 3}, .ring_bell = true}), "<h>{0,2}z{0,0}<v><B>");
}

TEST_F(FrameRendererTest, ModelIsCutToASmallerTerminal) {
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 5; ++column) {
            display->set_cell(column, row, Cell{static_cast<std::uint8_t>('a' + row * 5 + column), 0x07});
        }
    }
    display->set_cursor(4, 2);
    // From the cursor's row up.
    EXPECT_EQ(render(RenderRequest{.size = {3, 2}}), "<r0-1><0><d><C><h>{0,1}fgh{0,0}abc{2,1}<v>");
}

TEST_F(FrameRendererTest, CellsBeyondTheModelAreLeftAsTheClearLeftThem) {
    display->fill(0, 0, 4, 2, Cell{'x', 0x1F});
    display->set_cursor(4, 2);
    MarkerTerminal terminal(8, 4, 256);
    terminal.play(render(RenderRequest{.size = {8, 4}}));
    for (int column = 5; column < 8; ++column) {
        EXPECT_EQ(terminal.attribute(column, 0), -1) << column;
    }
    for (int column = 0; column < 8; ++column) {
        EXPECT_EQ(terminal.attribute(column, 3), -1) << column;
    }
    EXPECT_EQ(terminal.glyphs_written(), 15);
    EXPECT_EQ(terminal.cursor_column(), 4);
    EXPECT_EQ(terminal.cursor_row(), 2);
}

struct AttributeCase {
    std::uint8_t attribute;
    const char* with_256_colours;
    const char* with_8_colours;
};

// PC blue 1 is ANSI 4, red 4 is ANSI 1, cyan 3 is 6, brown 6 is 3, and the same for
// the bright half; on 8 colours the bright foregrounds are bold. PC black behind
// is the terminal's own background (op), and light grey or white on it its own
// foreground, white also bold: a light theme stays light.
constexpr AttributeCase attribute_cases[] = {
    {0x07, "<0><d>", "<0><d>"},
    {0x1F, "<0><f15><g4>", "<0><b><f7><g4>"},
    {0x9F, "<0><k><f15><g4>", "<0><b><k><f7><g4>"},
    {0x0F, "<0><d><b>", "<0><d><b>"},
    {0x87, "<0><d><k>", "<0><d><k>"},
    {0x0E, "<0><d><f11>", "<0><d><b><f3>"},
    {0x08, "<0><d><f8>", "<0><d><b><f0>"},
    {0x01, "<0><d><f4>", "<0><d><f4>"},
    {0x14, "<0><f1><g4>", "<0><f1><g4>"},
    {0x61, "<0><f4><g3>", "<0><f4><g3>"},
    {0x3C, "<0><f9><g6>", "<0><b><f1><g6>"},
    {0x5B, "<0><f14><g5>", "<0><b><f6><g5>"},
    {0x26, "<0><f3><g2>", "<0><f3><g2>"},
    {0xEE, "<0><k><f11><g3>", "<0><b><k><f3><g3>"},
    {0x78, "<0><f8><g7>", "<0><b><f0><g7>"},
    {0x80, "<0><d><k><f0>", "<0><d><k><f0>"},
    {0x70, "<0><f0><g7>", "<0><f0><g7>"},
};

TEST(AttributeStrings, MapThePcPaletteOntoAnsiColours) {
    const TerminalCaps many = marker_caps(256);
    const TerminalCaps sixteen = marker_caps(16);
    const TerminalCaps eight = marker_caps(8);
    for (const AttributeCase& c : attribute_cases) {
        // The cast matters: a std::uint8_t would be streamed as a character, not as a hexadecimal
        // number.
        SCOPED_TRACE(testing::Message() << "attribute " << std::hex << int{c.attribute});
        EXPECT_EQ(many.attribute[c.attribute].view(), c.with_256_colours);
        // Sixteen colours are enough to give the bright foregrounds numbers of their own, so the
        // strings equal those for 256. Only below 16 does bold stand in for brightness.
        EXPECT_EQ(sixteen.attribute[c.attribute].view(), c.with_256_colours);
        EXPECT_EQ(eight.attribute[c.attribute].view(), c.with_8_colours);
    }
}

// An entry with colours but no op: sgr0, which every attribute string starts
// with, gives the terminal's own colours back, and the attributes follow again.
TEST(AttributeStrings, WithoutOpTheResetAloneGivesTheDefaultColours) {
    TerminalCaps caps = marker_caps(256);
    caps.string("op") = CapString{};
    // marker_caps() has already built the strings with op in them, so they are built anew after
    // the change.
    build_attribute_strings(caps);
    EXPECT_EQ(caps.attribute[0x07].view(), "<0>");
    EXPECT_EQ(caps.attribute[0x0F].view(), "<0><b>");
    EXPECT_EQ(caps.attribute[0x8E].view(), "<0><k><f11>");
    EXPECT_EQ(caps.attribute[0x1F].view(), "<0><f15><g4>");
}

// Without colours nothing is a default colour: the terminal's own attributes.
TEST(AttributeStrings, WithoutColoursNoDefaultColourIsSent) {
    TerminalCaps caps = marker_caps(0);
    // Without colours a background can only be shown as reverse video. 1Fh becomes bold for its
    // bright foreground and reverse for its blue background, while 07h and 0Fh, black behind, have
    // no <r>. The setaf and setab strings are still filled in, but none may appear.
    caps.string("rev").assign("<r>");
    build_attribute_strings(caps);
    EXPECT_EQ(caps.attribute[0x07].view(), "<0>");
    EXPECT_EQ(caps.attribute[0x0F].view(), "<0><b>");
    EXPECT_EQ(caps.attribute[0x1F].view(), "<0><b><r>");
    EXPECT_EQ(caps.attribute[0x9F].view(), "<0><b><k><r>");
}

TEST(AttributeStrings, AnsiFallbackUsesXtermSequences) {
    TerminalCaps caps;
    set_ansi_caps(caps, 8);
    build_attribute_strings(caps);
    EXPECT_EQ(caps.attribute[0x9F].view(), "\x1b[m\x1b[1m\x1b[5m\x1b[37m\x1b[44m");
    set_ansi_caps(caps, 16);
    build_attribute_strings(caps);
    // 1Ch is light red on blue: PC 12 is ANSI 12 - 3 = 9, sent as 91 in the bright range, and PC 1
    // is ANSI 4, sent as 44.
    EXPECT_EQ(caps.attribute[0x1C].view(), "\x1b[m\x1b[91m\x1b[44m");
    EXPECT_EQ(caps.attribute[0x0F].view(), "\x1b[m\x1b[39;49m\x1b[1m");
    char address[max_cursor_address];
    // The caller passes column and row from zero, but the sequence has the row first and counts
    // from one, so 79, 24 becomes 25;80. The returned length bounds the text.
    EXPECT_EQ(std::string(address, static_cast<std::size_t>(format_cursor_address(caps, 79, 24, address))),
              "\x1b[25;80H");
}

TEST_F(FrameRendererTest, CellIsDrawnInItsAttribute) {
    // The capabilities are exchanged before the first repaint, so that the terminal's state and
    // the later update rest on the same strings.
    caps = marker_caps(8);
    repaint();
    display->set_cell(0, 1, Cell{'P', 0x9F});
    EXPECT_EQ(render(), "<h>{0,1}<0><b><k><f7><g4>P{0,0}<v>");
}

// Blink shows nothing on a blank, and a terminal that draws blink as a brighter
// background would show the blank as a second shade of its colour: blanks go
// without blink, glyphs keep it, and the model keeps its attribute.
TEST_F(FrameRendererTest, ABlankIsSentWithoutBlinkAndAGlyphWithIt) {
    struct BlinkCase {
        std::uint8_t code;
        std::uint8_t attribute;
        const char* sent;
    };
    constexpr BlinkCase cases[] = {
        {0x20, 0x9F, "<0><f15><g4> "},      {0x00, 0x9F, "<0><f15><g4> "},     {0xFF, 0x9F, "<0><f15><g4>\u00A0"},
        {'P', 0x9F, "<0><k><f15><g4>P"},    {0xDB, 0x9F, "<0><k><f15><g4>\u2588"},
        {0x20, 0x1F, "<0><f15><g4> "},      {0x20, 0x87, "<0><d> "},           {'x', 0x87, "<0><d><k>x"},
    };
    for (const BlinkCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << std::hex << int{c.code} << " attribute " << int{c.attribute});
        display = std::make_unique<Display>();
        display->set_size(5, 3);
        frame = std::make_unique<TerminalFrame>();
        for (int row = 0; row < 3; ++row) {
            for (int column = 0; column < 5; ++column) {
                // The surrounding cells have an attribute that no case uses. If they were 07h, the
                // blank with 87h, which is sent as 07h, would find its attribute already set and
                // no string would be sent for it.
                display->set_cell(column, row, Cell{'.', 0x70});
            }
        }
        repaint();
        display->set_cell(1, 1, Cell{c.code, c.attribute});
        EXPECT_EQ(render(), std::string("<h>{1,1}") + c.sent + "{0,0}<v>");
        // Blink is dropped on the way to the terminal only; the display must still give back the
        // attribute that was stored.
        EXPECT_EQ(display->cell(1, 1).attribute, c.attribute);
    }
}

// The key-wait prompt: each word blinks, the blanks between them do not.
TEST_F(FrameRendererTest, ThePromptsWordsBlinkAndItsBlanksDoNot) {
    display->set_size(10, 3);
    const std::string prompt = "Press any";
    for (std::size_t i = 0; i < prompt.size(); ++i) {
        display->set_cell(static_cast<int>(i), 1, Cell{static_cast<std::uint8_t>(prompt[i]), 0x9F});
    }
    // Two blinking blanks side by side share one attribute string. If blink were taken off after
    // the comparison with the previous cell, the string could be sent twice.
    display->set_cell(0, 2, Cell{0x20, 0x9F});
    display->set_cell(1, 2, Cell{0x20, 0x9F});
    display->set_cursor(0, 0);
    const std::string sent = render(RenderRequest{.size = {10, 3}, .repaint_all = true});
    // The search looks at this stretch alone, so the blanks around the prompt and their addresses
    // do not matter here.
    EXPECT_NE(sent.find("<0><k><f15><g4>Press<0><f15><g4> <0><k><f15><g4>any"), std::string::npos) << sent;
    EXPECT_NE(sent.find("{0,2}<0><f15><g4>  "), std::string::npos) << sent;
}

// In ASCII mode a code outside the printable range becomes a question mark. That holds for 00h
// too, although its UTF-8 form is a plain blank.
struct GlyphCase {
    std::uint8_t code;
    const char* utf8;
    const char* ascii;
};

constexpr GlyphCase glyph_cases[] = {
    {0x00, " ", "?"},
    {0x01, "\u263A", "?"},
    {0x0A, "\u25D9", "?"},
    {0x1B, "\u2190", "?"},
    {0x20, " ", " "},
    {0x41, "A", "A"},
    {0x7E, "~", "~"},
    {0x7F, "\u2302", "?"},
    {0x82, "\u00E9", "?"},
    {0x9B, "\u00A2", "?"},
    {0xB0, "\u2591", "?"},
    {0xDB, "\u2588", "?"},
    {0xFF, "\u00A0", "?"},
};

TEST_F(FrameRendererTest, CodesAreDrawnAsCodePage437GlyphsOrQuestionMarks) {
    for (const GlyphCase& c : glyph_cases) {
        SCOPED_TRACE(testing::Message() << "code " << std::hex << int{c.code});
        for (const GlyphMode mode : {GlyphMode::utf8, GlyphMode::ascii}) {
            frame = std::make_unique<TerminalFrame>();
            display->set_size(1, 1);
            display->set_cell(0, 0, Cell{c.code, 0x07});
            const std::string glyph = mode == GlyphMode::utf8 ? c.utf8 : c.ascii;
            // A blank is what the clear left.
            const std::string expected =
                glyph == " " || glyph == "\u00A0" ? "<0><d><C>" : "<0><d><C><h>" + glyph + "{0,0}<v>";
            EXPECT_EQ(render(RenderRequest{.glyphs = mode, .size = {1, 1}}), expected);
        }
    }
}

// A C1 control (U+0080-U+009F) in UTF-8 is as much a control as a C0 byte.
bool has_control(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte < 0x20 || byte == 0x7F) {
            return true;
        }
        // C2 80 to C2 9F are the C1 controls, so C2 9B counts. C2 A0 is the no-break space that
        // code FFh is drawn as, and must pass.
        if (byte == 0xC2 && i + 1 < bytes.size() && static_cast<unsigned char>(bytes[i + 1]) < 0xA0) {
            return true;
        }
    }
    return false;
}

TEST_F(FrameRendererTest, NoCodeEverReachesTheTerminalAsAControl) {
    display->set_size(16, 16);
    for (int code = 0; code < 256; ++code) {
        // The 16 by 16 grid holds each code once: 9Bh is 155, at column 11 of row 9.
        display->set_cell(code % 16, code / 16, Cell{static_cast<std::uint8_t>(code), 0x07});
    }
    for (const GlyphMode mode : {GlyphMode::utf8, GlyphMode::ascii}) {
        frame = std::make_unique<TerminalFrame>();
        const std::string bytes = render(RenderRequest{.glyphs = mode, .size = {16, 16}});
        EXPECT_FALSE(has_control(bytes));
        if (mode == GlyphMode::ascii) {
            for (const char byte : bytes) {
                EXPECT_LT(static_cast<unsigned char>(byte), 0x80);
            }
        }
        for (int code = 0; code < 256; ++code) {
            // The glyphs are also checked one at a time, so that a failure can name the code; the
            // whole frame above only says that a control is somewhere in it.
            const auto glyph = glyph_bytes(mode, static_cast<std::uint8_t>(code));
            EXPECT_FALSE(has_control({glyph.data(), glyph.size()})) << code;
        }
    }
}

// The entries of real terminal types, each played back on a terminal model of
// its escapes. An entry without bce is played on two models, one that erases
// in the terminal's own colours and one that erases in the background in
// force, since terminals of such a type do either: each must show the model.
struct EntryCase {
    const char* term;
    emulated::EscapeSet escapes;
    // NO_COLOR: a colour entry (with bce) drawn in its own attributes.
    bool no_colour = false;
};

constexpr EntryCase entry_cases[] = {
    {"xterm-256color", emulated::EscapeSet::ansi}, {"xterm-color", emulated::EscapeSet::ansi},
    {"linux", emulated::EscapeSet::ansi},          {"vt100", emulated::EscapeSet::vt100},
    {"vt52", emulated::EscapeSet::vt52},           {"no-such-terminal", emulated::EscapeSet::ansi},
    {"xterm-256color", emulated::EscapeSet::ansi, true},
    // Without csr, scrolling with dl: without bce, and with it.
    {"ansi", emulated::EscapeSet::ansi},           {"cons25", emulated::EscapeSet::ansi},
};

// One display drawn on one entry through a view's frame, every frame played on
// the entry's terminal models and compared with the display, cell by cell, by
// look: a glyph's own rendition, a blank's background (and reverse, with what
// brightens it, where the entry has no colours).
class EntryScreen {
public:
    EntryScreen(const EntryCase& entry, int columns, int rows, std::size_t buffer_size = 1 << 16)
        : entry_(entry), columns_(columns), rows_(rows), buffer_(buffer_size) {
        if (entry.no_colour) {
            ::setenv("NO_COLOR", "1", 1);
        }
        TerminfoFile file;
        EXPECT_EQ(load_terminal_caps(caps, file, entry.term, columns, rows).outcome, CapsLoad::Outcome::loaded);
        ::unsetenv("NO_COLOR");
        display->set_size(columns, rows);
        terminals_.emplace_back(columns, rows, entry.escapes, emulated::EraseColour::in_force);
        if (!caps.flag("bce") || caps.number("colors") == 0) {
            terminals_.emplace_back(columns, rows, entry.escapes, emulated::EraseColour::own);
        }
    }

    // The bytes of one whole update, played back; false where a cell differs.
    std::string frame(bool repaint = false) {
        std::string bytes;
        RenderResult result;
        do {
            result = render_frame(*frame_, *display, caps,
                                  RenderRequest{.size = {columns_, rows_}, .repaint_all = repaint}, buffer_);
            repaint = false;
            bytes.append(buffer_.data(), result.length);
        } while (!result.complete);
        for (emulated::TerminalModel& terminal : terminals_) {
            terminal.play(bytes);
        }
        return bytes;
    }

    // Every cell of every model looks as the display's does, and the cursor
    // stands at the display's, visible.
    ::testing::AssertionResult shows_the_display() const {
        for (const emulated::TerminalModel& terminal : terminals_) {
            if (!terminal.unknown().empty()) {
                return ::testing::AssertionFailure() << "unknown to the terminal: " << terminal.unknown();
            }
            for (int row = 0; row < rows_; ++row) {
                for (int column = 0; column < columns_; ++column) {
                    // Where a glyph there would scroll the screen (am without
                    // xenl: ansi, cons25), the bottom-right cell is never drawn.
                    if (caps.bottom_right_scrolls() && column == columns_ - 1 && row == rows_ - 1) {
                        continue;
                    }
                    if (const std::string fault = compare(display->cell(column, row), terminal.at(column, row));
                        !fault.empty()) {
                        return ::testing::AssertionFailure() << "cell " << column << "," << row << ": " << fault;
                    }
                }
            }
            if (terminal.cursor_column() != display->cursor_column() || terminal.cursor_row() != display->cursor_row() ||
                !terminal.cursor_visible()) {
                return ::testing::AssertionFailure() << "cursor at " << terminal.cursor_column() << ","
                                                     << terminal.cursor_row();
            }
        }
        return ::testing::AssertionSuccess();
    }

    // The scroll region of every terminal model narrowed to rows 4-19, as a
    // program killed before the view started (or while it was suspended) may
    // leave it: where the entry has csr, by which a program sets it.
    void narrow_scroll_region() {
        if (caps.expansion("csr").form == Expansions::Form::absent) {
            return;
        }
        for (emulated::TerminalModel& terminal : terminals_) {
            terminal.set_scroll_region(4, 19);
        }
    }

    // Whether bytes hold the entry's capability of that name.
    bool uses(std::string_view bytes, StringCap cap) const {
        const std::string_view sequence = caps.string(cap).view();
        return !sequence.empty() && bytes.find(sequence) != std::string_view::npos;
    }
    // Whether bytes hold the entry's capability of that name for a count of
    // cells or rows, one of these.
    bool uses(std::string_view bytes, ParamCap cap, int count) const {
        char sequence[max_expansion];
        const int length = caps.format(cap, {count}, sequence);
        return length > 0 && bytes.find(std::string_view(sequence, static_cast<std::size_t>(length))) !=
                                 std::string_view::npos;
    }
    bool uses_any_count(std::string_view bytes, ParamCap cap) const {
        for (int count = 1; count <= std::max(columns_, rows_); ++count) {
            if (uses(bytes, cap, count)) {
                return true;
            }
        }
        return false;
    }
    bool has(ParamCap cap) const { return caps.expansion(cap).form != Expansions::Form::absent; }
    bool erases(std::string_view bytes) const {
        return uses(bytes, "clear") || uses(bytes, "el") || uses(bytes, "ed") || uses_any_count(bytes, "ech");
    }
    // The ways of scrolling the whole screen: ind and indn after csr, dl1 and
    // dl without it.
    bool scrolls(std::string_view bytes) const {
        return has("csr") ? uses(bytes, "ind") || uses_any_count(bytes, "indn")
                          : uses(bytes, "dl1") || uses_any_count(bytes, "dl");
    }

    TerminalCaps caps;
    std::unique_ptr<Display> display = std::make_unique<Display>();

private:
    // The rendition that an attribute stands for on this entry: its string
    // played on a fresh terminal.
    emulated::Rendition rendition_of(std::uint8_t attribute) const {
        emulated::TerminalModel fresh(1, 1, entry_.escapes, emulated::EraseColour::own);
        fresh.play(caps.attribute[attribute].view());
        return fresh.rendition();
    }

    std::string compare(Cell cell, const emulated::ModelCell& shown) const {
        const bool blank = cell.code == 0x00 || cell.code == 0x20 || cell.code == 0xFF;
        const emulated::Rendition wanted = rendition_of(blank ? cell.attribute & 0x7F : cell.attribute);
        const emulated::Rendition& got = shown.rendition;
        if (blank) {
            const bool alike = (shown.glyph == U' ' || shown.glyph == U'\u00A0') &&
                               wanted.background == got.background && wanted.reverse == got.reverse &&
                               (!wanted.reverse || wanted.bold == got.bold);
            return alike ? "" : "a blank of attribute " + std::to_string(cell.attribute) + " shows glyph " +
                                    std::to_string(shown.glyph) + " on background " + std::to_string(got.background) +
                                    (got.reverse ? " reversed" : "");
        }
        if (shown.glyph != cp437_glyph(cell.code)) {
            return "glyph " + std::to_string(shown.glyph) + " for code " + std::to_string(cell.code);
        }
        return wanted == got ? "" : "code " + std::to_string(cell.code) + " in the rendition of another attribute than " +
                                        std::to_string(cell.attribute);
    }

    EntryCase entry_;
    int columns_;
    int rows_;
    std::unique_ptr<TerminalFrame> frame_ = std::make_unique<TerminalFrame>();
    std::vector<char> buffer_;
    std::vector<emulated::TerminalModel> terminals_;
};

// The program's screens as scenes, each step a change of the display and the
// frame after it.
void write_text(Display& display, int column, int row, std::string_view text, std::uint8_t attribute) {
    display.write_cells(column, row, reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<int>(text.size()),
                        attribute);
}

void title_screen(Display& display) {
    display.fill(0, 0, 79, 24, Cell{' ', 0x1F});
    write_text(display, 29, 9, "Prime numbers to the printer", 0x1F);
    write_text(display, 29, 10, "written by somebody, long ago", 0x1F);
    write_text(display, 24, 23, "Press any key when ready", 0x9F);
    display.set_cursor(48, 23);
}

void listing_in(Display& display, std::uint8_t attribute) {
    display.fill(0, 0, 79, 24, Cell{' ', attribute});
    for (int row = 0; row < 25; ++row) {
        write_text(display, 0, row, std::to_string(1000003 + row * 6), attribute);
    }
    display.set_cursor(0, 24);
}

void listing(Display& display) { listing_in(display, 0x1F); }

// The listing's numbers in the terminal's own colours.
void listing_in_own_colours(Display& display) { listing_in(display, 0x07); }

void more_lines(Display& display, int lines, std::uint8_t attribute) {
    for (int line = 0; line < lines; ++line) {
        display.scroll_up(0, 0, 79, 24, attribute);
        write_text(display, 0, 24, std::to_string(2000003 + line * 6), attribute);
    }
    display.set_cursor(0, 24);
}

void three_more_lines(Display& display) { more_lines(display, 3, 0x1F); }

// A screen of text rows, one of whose middles is then blanked: more text than
// a clear would spare.
void text_rows(Display& display, std::uint8_t attribute) {
    display.fill(0, 0, 79, 24, Cell{' ', attribute});
    for (int row = 0; row < 25; ++row) {
        write_text(display, 2, row, std::string(70, static_cast<char>('a' + row)), attribute);
    }
    display.set_cursor(0, 0);
}

// What a step asks of the frame after it, beside showing the display.
enum class Expect : std::uint8_t {
    anything,
    nothing_sent,    // the change does not show on this entry
    erased,          // with clear, el, ed or ech, where the entry can erase in the look
    erased_in_row,   // with ech, where the entry has it and can erase in the look
    erased_below,    // with ed (or clear), where the entry has it and can erase in the look
    scrolled,        // with ind or indn where the entry has csr, dl or dl1 where not
    scrolled_at_once,  // as scrolled, with indn or dl where shorter than ind or dl1 once a row
};

struct SceneStep {
    const char* what;
    void (*change)(Display&);
    Expect expect;
    // The frame is the repaint of a resume, after another program narrowed
    // the scroll region while the view was suspended.
    bool resumed_in_a_narrowed_region = false;
    // The cell whose look an erase is to give.
    int probe_column = 79;
    int probe_row = 24;
};

struct Scene {
    const char* name;
    std::vector<SceneStep> steps;
    // The terminal's scroll region is narrowed before the first repaint.
    bool starts_in_a_narrowed_region = false;
};

// Whether an erase may give a blank of this background on the entry: with bce
// where it has colours, or in the terminal's own colours (PC black); an entry
// without attributes shows every background as its own.
bool erasable_background(const TerminalCaps& caps, std::uint8_t attribute) {
    return (caps.flag("bce") && caps.number("colors") > 0) || (attribute & 0x70) == 0 ||
           caps.attribute[attribute].view() == caps.attribute[0x07].view();
}

const std::vector<Scene>& scenes() {
    static const std::vector<Scene> all = {
        {"the clear after a blinking prompt",
         {{"title", &title_screen, Expect::anything},
          {"the clear in the prompt's blinking attribute, the first question",
           [](Display& d) {
               d.fill(0, 0, 79, 24, Cell{' ', 0x9F});
               write_text(d, 0, 0, "First value? ", 0x1F);
               d.set_cursor(13, 0);
           },
           Expect::erased}}},
        {"a full-screen scroll",
         {{"a listing", &listing, Expect::anything}, {"three more lines", &three_more_lines, Expect::scrolled}}},
        {"a terminal left with a narrowed scroll region",
         {{"title", &title_screen, Expect::anything},
          {"a listing", &listing, Expect::anything},
          {"three more lines", &three_more_lines, Expect::scrolled},
          {"three more lines, drawn by the resume", &three_more_lines, Expect::anything, true},
          {"three more after the resume", &three_more_lines, Expect::scrolled}},
         true},
        {"a partial row",
         {{"a typed number",
           [](Display& d) {
               d.fill(0, 0, 79, 24, Cell{' ', 0x1F});
               write_text(d, 0, 0, "First value? 123456789012", 0x1F);
               d.set_cursor(25, 0);
           },
           Expect::anything},
          {"most of it taken back",
           [](Display& d) {
               d.fill(15, 0, 79, 0, Cell{' ', 0x1F});
               d.set_cursor(15, 0);
           },
           Expect::erased},
          {"a word in the middle",
           [](Display& d) { write_text(d, 6, 0, "VALUE", 0x4E); },
           Expect::anything}}},
        {"a colour change on blanks",
         {{"blue", [](Display& d) { d.fill(0, 0, 79, 24, Cell{' ', 0x1F}); }, Expect::anything},
          {"blinking and another foreground, which a blank does not show",
           [](Display& d) { d.fill(0, 0, 79, 24, Cell{' ', 0x9E}); },
           Expect::nothing_sent},
          {"a red block", [](Display& d) { d.fill(10, 5, 40, 12, Cell{0x00, 0x4F}); }, Expect::anything},
          {"the final clear to white on black",
           [](Display& d) {
               d.fill(0, 0, 79, 24, Cell{' ', 0x0F});
               d.set_cursor(0, 0);
           },
           Expect::erased}}},
        {"a blank run inside a row",
         {{"rows of text on blue", [](Display& d) { text_rows(d, 0x1F); }, Expect::anything},
          {"a row's middle blanked", [](Display& d) { d.fill(10, 5, 59, 5, Cell{' ', 0x1F}); }, Expect::erased_in_row,
           false, 10, 5},
          {"rows of text in the terminal's own colours", [](Display& d) { text_rows(d, 0x07); }, Expect::anything},
          {"a row's middle blanked", [](Display& d) { d.fill(10, 7, 59, 7, Cell{0x00, 0x07}); }, Expect::erased_in_row,
           false, 10, 7}}},
        {"the rest of the screen blank below a row",
         {{"a listing", &listing, Expect::anything},
          {"the lower half blanked", [](Display& d) { d.fill(0, 12, 79, 24, Cell{' ', 0x1F}); }, Expect::erased_below},
          {"a listing in the terminal's own colours", &listing_in_own_colours, Expect::anything},
          {"the lower half blanked from the middle of a row",
           [](Display& d) {
               d.fill(4, 11, 79, 11, Cell{' ', 0x07});
               d.fill(0, 12, 79, 24, Cell{' ', 0x07});
               d.set_cursor(4, 11);
           },
           Expect::erased_below}}},
        {"a listing scrolled several rows at once",
         {{"a listing", &listing, Expect::anything},
          {"ten more lines", [](Display& d) { more_lines(d, 10, 0x1F); }, Expect::scrolled_at_once},
          {"a listing in the terminal's own colours", &listing_in_own_colours, Expect::anything},
          {"ten more lines", [](Display& d) { more_lines(d, 10, 0x07); }, Expect::scrolled_at_once}}},
    };
    return all;
}

TEST(FrameScenes, EachFrameShowsTheModelOnEveryEntryWithTheEntrysOwnWaysToDrawLess) {
    for (const EntryCase& entry : entry_cases) {
        for (const Scene& scene : scenes()) {
            SCOPED_TRACE(::testing::Message() << entry.term << (entry.no_colour ? " with NO_COLOR" : "") << ", "
                                              << scene.name);
            EntryScreen screen(entry, 80, 25);
            if (scene.starts_in_a_narrowed_region) {
                screen.narrow_scroll_region();
            }
            screen.frame(true);
            ASSERT_TRUE(screen.shows_the_display()) << "the first repaint";
            for (const SceneStep& step : scene.steps) {
                SCOPED_TRACE(step.what);
                step.change(*screen.display);
                if (step.resumed_in_a_narrowed_region) {
                    screen.narrow_scroll_region();
                }
                const std::string bytes = screen.frame(step.resumed_in_a_narrowed_region);
                ASSERT_TRUE(screen.shows_the_display());
                const Cell erased = screen.display->cell(step.probe_column, step.probe_row);
                const bool erasable = erasable_background(screen.caps, erased.attribute);
                const std::string shown = ::testing::PrintToString(bytes);
                switch (step.expect) {
                case Expect::anything:
                    break;
                case Expect::nothing_sent:
                    EXPECT_EQ(bytes, "");
                    break;
                case Expect::erased:
                    // Nothing at all where the change does not show (vt52 has no attributes).
                    if (erasable) {
                        EXPECT_TRUE(bytes.empty() || screen.erases(bytes)) << shown;
                    } else {
                        EXPECT_FALSE(screen.erases(bytes)) << "an erase the entry cannot give in that look";
                    }
                    break;
                case Expect::erased_in_row:
                    EXPECT_EQ(screen.uses(bytes, "ech", 50), erasable && screen.has("ech")) << shown;
                    break;
                case Expect::erased_below:
                    EXPECT_EQ(screen.uses(bytes, "ed") || screen.uses(bytes, "clear"),
                              erasable && !screen.caps.string("ed").empty())
                        << shown;
                    break;
                case Expect::scrolled:
                case Expect::scrolled_at_once: {
                    // An entry with neither csr nor dl cannot scroll the whole
                    // screen: its rows are drawn anew, without ind.
                    const bool can_scroll = screen.has("csr") || !screen.caps.string("dl1").empty() || screen.has("dl");
                    EXPECT_EQ(screen.scrolls(bytes), can_scroll) << shown;
                    EXPECT_TRUE(screen.has("csr") || !screen.uses(bytes, "ind")) << shown;
                    if (step.expect == Expect::scrolled_at_once) {
                        const ParamCap at_once = screen.has("csr") ? ParamCap("indn") : ParamCap("dl");
                        const std::size_t once = screen.caps.string(screen.has("csr") ? StringCap("ind")
                                                                                      : StringCap("dl1")).length;
                        char sequence[max_expansion];
                        const auto length = static_cast<std::size_t>(screen.caps.format(at_once, {10}, sequence));
                        EXPECT_EQ(screen.uses(bytes, at_once, 10), length != 0 && (once == 0 || length < 10 * once))
                            << shown;
                    }
                    break;
                }
                }
            }
        }
    }
}

// Random edits of a model (cells, blank areas, scrolls, the cursor), rendered
// through a buffer as small as it may be and one that holds everything, on each
// entry: after every update the terminal must show the model.
TEST(FrameScenes, RandomEditsShowTheModelAfterEveryUpdate) {
    constexpr int columns = 20;
    constexpr int rows = 6;
    for (const EntryCase& entry : entry_cases) {
        SCOPED_TRACE(::testing::Message() << entry.term << (entry.no_colour ? " with NO_COLOR" : ""));
        EntryScreen small(entry, columns, rows, min_render_buffer);
        EntryScreen big(entry, columns, rows);
        std::mt19937 random(12345);
        const std::uint8_t attributes[] = {0x07, 0x1F, 0x9F, 0x0F, 0x4E, 0x70, 0x9E, 0x01};
        for (int round = 0; round < 200; ++round) {
            SCOPED_TRACE(round);
            const int edits = static_cast<int>(random() % 30);
            for (int e = 0; e < edits; ++e) {
                const std::uint8_t attribute = attributes[random() % std::size(attributes)];
                const int kind = static_cast<int>(random() % 12);
                const int column = static_cast<int>(random() % columns);
                const int row = static_cast<int>(random() % rows);
                for (Display* display : {small.display.get(), big.display.get()}) {
                    if (kind == 0) {
                        display->scroll_up(0, 0, columns - 1, rows - 1, attribute);
                    } else if (kind == 1) {
                        display->fill(column, row, columns - 1, rows - 1, Cell{' ', attribute});
                    } else if (kind == 2) {
                        display->fill(0, 0, columns - 1, rows - 1, Cell{0x00, attribute});
                    } else {
                        display->set_cell(column, row, Cell{static_cast<std::uint8_t>(0x21 + (column * 7 + row + e) % 94), attribute});
                    }
                }
            }
            const int cursor_column = static_cast<int>(random() % columns);
            const int cursor_row = static_cast<int>(random() % rows);
            const bool repaint = round % 25 == 24;
            for (EntryScreen* screen : {&small, &big}) {
                screen->display->set_cursor(cursor_column, cursor_row);
                screen->frame(repaint);
                ASSERT_TRUE(screen->shows_the_display());
            }
        }
    }
}

TEST_F(FrameRendererTest, AnUpdateTooLargeForTheBufferGoesOnInTheNextCall) {
    display->set_size(30, 30);
    for (int row = 0; row < 30; ++row) {
        for (int column = 0; column < 30; ++column) {
            // The cast wraps at 256, but neighbouring cells still differ, so hardly any cell can
            // share an attribute string with the one before. That makes the update far longer than
            // one '#' for each of the 900 cells.
            display->set_cell(column, row, Cell{'#', static_cast<std::uint8_t>(row * 30 + column)});
        }
    }
    std::vector<char> small(min_render_buffer);
    RenderResult first = render_frame(*frame, *display, caps, RenderRequest{.size = {30, 30}, .repaint_all = true}, small);
    EXPECT_FALSE(first.complete);
    EXPECT_LE(first.length, small.size());
    int calls = 1;
    for (RenderResult next = first; !next.complete; ++calls) {
        next = render_frame(*frame, *display, caps, RenderRequest{.size = {30, 30}}, small);
        EXPECT_LE(next.length, small.size());
        // The limit ends the test if the renderer makes no progress and never reports that it is
        // complete.
        ASSERT_LT(calls, 1000);
    }
    // The count starts at 1 for the first call, so more than 2 means that the update was continued
    // at least twice.
    EXPECT_GT(calls, 2);
    // After the last part the frame must agree with the model in full, so a further render, now
    // through the large buffer, has nothing to send.
    EXPECT_EQ(render(RenderRequest{.size = {30, 30}}), "");
}

TEST_F(FrameRendererTest, BottomRightCellIsNotDrawnWhereItWouldScroll) {
    caps.flag("am") = true;
    caps.flag("xenl") = false;
    display->set_cell(4, 2, Cell{'Z', 0x07});
    const std::string bytes = repaint();
    EXPECT_EQ(bytes.find('Z'), std::string::npos);
    display->set_cell(0, 0, Cell{'a', 0x07});
    EXPECT_EQ(repaint(), "<r0-2><0><d><C><h>a{0,0}<v>");
}

}  // namespace
}  // namespace pp::platform
