// The terminal view's frame diff, with capabilities spelled as readable markers
// and a small terminal that plays them back.
#include "platform/frame_renderer.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/cp437.hpp"
#include "tests/platform/test_expansions.hpp"

namespace pp::platform {
namespace {

// Markers instead of escape sequences: every byte of a frame is printable unless a
// glyph put a control byte there, and the expected frames read as text.
TerminalCaps marker_caps(int colors) {
    TerminalCaps caps;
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
    build_attribute_strings(caps);
    return caps;
}

// Plays the markers back onto a grid, as a terminal with xenl would: after the
// last column the cursor's place is undefined until it is addressed again.
class MarkerTerminal {
public:
    MarkerTerminal(int columns, int rows, int colors)
        : columns_(columns), rows_(rows), colors_(colors),
          glyphs_(static_cast<std::size_t>(columns * rows), U' '),
          attributes_(static_cast<std::size_t>(columns * rows), -1) {}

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
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t value = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            value = (value << 6) | (static_cast<unsigned char>(bytes[k]) & 0x3F);
        }
        EXPECT_TRUE(cursor_defined_) << "a glyph written with the cursor past the last column";
        EXPECT_TRUE(column_ < columns_ && row_ < rows_) << "a glyph outside the terminal";
        if (cursor_defined_ && column_ < columns_ && row_ < rows_) {
            glyphs_[index(column_, row_)] = value;
            attributes_[index(column_, row_)] = pc_attribute();
            ++written_;
        }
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
        if (foreground_ > 15 || background_ > 7) {
            return -1;
        }
        int foreground = foreground_ < 0 ? 7 : pc_colour_of_ansi[foreground_];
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
    int foreground_ = -1;
    int background_ = -1;
    bool bold_ = false;
    bool blink_ = false;
    int bells_ = 0;
    int written_ = 0;
};

class FrameRendererTest : public ::testing::Test {
protected:
    FrameRendererTest() { display->set_size(5, 3); }

    std::string render(RenderRequest request) {
        const RenderResult result = render_frame(*frame, *display, caps, request, buffer);
        EXPECT_TRUE(result.complete);
        return std::string(buffer.data(), result.length);
    }
    std::string render() { return render(RenderRequest{.size = {5, 3}}); }
    std::string repaint() { return render(RenderRequest{.size = {5, 3}, .repaint_all = true}); }

    std::unique_ptr<Display> display = std::make_unique<Display>();
    std::unique_ptr<TerminalFrame> frame = std::make_unique<TerminalFrame>();
    TerminalCaps caps = marker_caps(256);
    std::vector<char> buffer = std::vector<char>(1 << 16);
};

TEST_F(FrameRendererTest, FirstFrameClearsAndDrawsEveryCell) {
    display->set_cell(1, 0, Cell{'A', 0x1F});
    display->set_cursor(3, 2);
    EXPECT_EQ(repaint(), "<0><C><h><0><d> <0><f15><g4>A<0><d>   {0,1}     {0,2}     {3,2}<v>");
}

TEST_F(FrameRendererTest, NothingChangedSendsNothing) {
    repaint();
    EXPECT_EQ(render(), "");
}

TEST_F(FrameRendererTest, OneChangedCellSendsOnlyThatCell) {
    repaint();
    display->set_cell(2, 1, Cell{'X', 0x07});
    EXPECT_EQ(render(), "<h>{2,1}X{0,0}<v>");
}

TEST_F(FrameRendererTest, CursorMoveAloneSendsOnlyTheAddress) {
    repaint();
    display->set_cursor(4, 1);
    EXPECT_EQ(render(), "{4,1}");
}

TEST_F(FrameRendererTest, ShortGapInTheSameAttributeIsDrawnAgainInsteadOfAddressed) {
    repaint();
    display->set_cell(0, 0, Cell{'a', 0x07});
    display->set_cell(3, 0, Cell{'d', 0x07});
    EXPECT_EQ(render(), "<h>a  d{0,0}<v>");
}

TEST_F(FrameRendererTest, RepaintAndResizeDrawEverythingAgain) {
    repaint();
    EXPECT_EQ(repaint(), "<0><C><h><0><d>     {0,1}     {0,2}     {0,0}<v>");
    EXPECT_EQ(render(RenderRequest{.size = {4, 3}}), "<0><C><h><0><d>    {0,1}    {0,2}    {0,0}<v>");
}

TEST_F(FrameRendererTest, BellIsSentWithTheUpdate) {
    repaint();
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
    EXPECT_EQ(render(RenderRequest{.size = {3, 2}}), "<0><C><h><0><d>abc{0,1}fgh{2,1}<v>");
}

TEST_F(FrameRendererTest, CellsBeyondTheModelAreLeftAsTheClearLeftThem) {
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
        SCOPED_TRACE(testing::Message() << "attribute " << std::hex << int{c.attribute});
        EXPECT_EQ(many.attribute[c.attribute].view(), c.with_256_colours);
        EXPECT_EQ(sixteen.attribute[c.attribute].view(), c.with_256_colours);
        EXPECT_EQ(eight.attribute[c.attribute].view(), c.with_8_colours);
    }
}

// An entry with colours but no op: sgr0, which every attribute string starts
// with, gives the terminal's own colours back, and the attributes follow again.
TEST(AttributeStrings, WithoutOpTheResetAloneGivesTheDefaultColours) {
    TerminalCaps caps = marker_caps(256);
    caps.string("op") = CapString{};
    build_attribute_strings(caps);
    EXPECT_EQ(caps.attribute[0x07].view(), "<0>");
    EXPECT_EQ(caps.attribute[0x0F].view(), "<0><b>");
    EXPECT_EQ(caps.attribute[0x8E].view(), "<0><k><f11>");
    EXPECT_EQ(caps.attribute[0x1F].view(), "<0><f15><g4>");
}

// Without colours nothing is a default colour: the terminal's own attributes.
TEST(AttributeStrings, WithoutColoursNoDefaultColourIsSent) {
    TerminalCaps caps = marker_caps(0);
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
    EXPECT_EQ(caps.attribute[0x1C].view(), "\x1b[m\x1b[91m\x1b[44m");
    EXPECT_EQ(caps.attribute[0x0F].view(), "\x1b[m\x1b[39;49m\x1b[1m");
    char address[max_cursor_address];
    EXPECT_EQ(std::string(address, static_cast<std::size_t>(format_cursor_address(caps, 79, 24, address))),
              "\x1b[25;80H");
}

TEST_F(FrameRendererTest, CellIsDrawnInItsAttribute) {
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
                display->set_cell(column, row, Cell{'.', 0x70});
            }
        }
        repaint();
        display->set_cell(1, 1, Cell{c.code, c.attribute});
        EXPECT_EQ(render(), std::string("<h>{1,1}") + c.sent + "{0,0}<v>");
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
    display->set_cell(0, 2, Cell{0x20, 0x9F});
    display->set_cell(1, 2, Cell{0x20, 0x9F});
    display->set_cursor(0, 0);
    const std::string sent = render(RenderRequest{.size = {10, 3}, .repaint_all = true});
    EXPECT_NE(sent.find("<0><k><f15><g4>Press<0><f15><g4> <0><k><f15><g4>any"), std::string::npos) << sent;
    EXPECT_NE(sent.find("{0,2}<0><f15><g4>  "), std::string::npos) << sent;
}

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
            const std::string expected = std::string("<0><C><h><0><d>") +
                                         (mode == GlyphMode::utf8 ? c.utf8 : c.ascii) + "{0,0}<v>";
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
        if (byte == 0xC2 && i + 1 < bytes.size() && static_cast<unsigned char>(bytes[i + 1]) < 0xA0) {
            return true;
        }
    }
    return false;
}

TEST_F(FrameRendererTest, NoCodeEverReachesTheTerminalAsAControl) {
    display->set_size(16, 16);
    for (int code = 0; code < 256; ++code) {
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
            const auto glyph = glyph_bytes(mode, static_cast<std::uint8_t>(code));
            EXPECT_FALSE(has_control({glyph.data(), glyph.size()})) << code;
        }
    }
}

// Random edits of a model, rendered and played back, sometimes through a buffer too
// small for the whole update: the terminal must end up showing the model.
class FramePlaybackTest : public ::testing::TestWithParam<int> {};

TEST_P(FramePlaybackTest, TerminalShowsTheModelAfterEveryUpdate) {
    const int colors = GetParam();
    constexpr int columns = 20;
    constexpr int rows = 6;
    auto display = std::make_unique<Display>();
    display->set_size(columns, rows);
    auto frame = std::make_unique<TerminalFrame>();
    const TerminalCaps caps = marker_caps(colors);
    MarkerTerminal terminal(columns, rows, colors);
    std::vector<char> big(1 << 16);
    std::vector<char> small(min_render_buffer);
    std::mt19937 random(12345);
    // Codes without the markers' own brackets, so the playback can tell them apart.
    auto random_code = [&] {
        std::uint8_t code;
        do {
            code = static_cast<std::uint8_t>(random() & 0xFF);
        } while (code == '<' || code == '{');
        return code;
    };
    const std::uint8_t attributes[] = {0x07, 0x1F, 0x9F, 0x0F, 0x4E, 0x70};

    bool repaint = true;
    for (int round = 0; round < 300; ++round) {
        const int edits = static_cast<int>(random() % 40);
        for (int e = 0; e < edits; ++e) {
            const int kind = static_cast<int>(random() % 10);
            if (kind == 0) {
                display->scroll_up(0, 0, columns - 1, rows - 1, attributes[random() % 6]);
            } else {
                display->set_cell(static_cast<int>(random() % columns), static_cast<int>(random() % rows),
                                  Cell{random_code(), attributes[random() % 6]});
            }
        }
        display->set_cursor(static_cast<int>(random() % columns), static_cast<int>(random() % rows));
        // Repaints come over an old frame and through the small buffer as well.
        if (round % 25 == 24) {
            repaint = true;
        }
        std::vector<char>& out = round % 2 == 0 ? small : big;
        RenderResult result;
        do {
            result = render_frame(*frame, *display, caps,
                                  RenderRequest{.size = {columns, rows}, .repaint_all = repaint}, out);
            repaint = false;
            terminal.play({out.data(), result.length});
            EXPECT_TRUE(terminal.cursor_visible());
            EXPECT_EQ(terminal.cursor_column(), display->cursor_column());
            EXPECT_EQ(terminal.cursor_row(), display->cursor_row());
        } while (!result.complete);

        for (int row = 0; row < rows; ++row) {
            for (int column = 0; column < columns; ++column) {
                const Cell cell = display->cell(column, row);
                ASSERT_EQ(terminal.glyph(column, row), cp437_glyph(cell.code))
                    << "round " << round << " cell " << column << "," << row;
                // A blank shows the same without blink, and is sent so.
                const bool blank = cell.code == 0x00 || cell.code == 0x20 || cell.code == 0xFF;
                ASSERT_EQ(terminal.attribute(column, row), blank ? cell.attribute & 0x7F : cell.attribute)
                    << "round " << round << " cell " << column << "," << row;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Colours, FramePlaybackTest, ::testing::Values(8, 256));

TEST_F(FrameRendererTest, AnUpdateTooLargeForTheBufferGoesOnInTheNextCall) {
    display->set_size(30, 30);
    for (int row = 0; row < 30; ++row) {
        for (int column = 0; column < 30; ++column) {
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
        ASSERT_LT(calls, 1000);
    }
    EXPECT_GT(calls, 2);
    EXPECT_EQ(render(RenderRequest{.size = {30, 30}}), "");
}

TEST_F(FrameRendererTest, BottomRightCellIsNotDrawnWhereItWouldScroll) {
    caps.flag("am") = true;
    caps.flag("xenl") = false;
    display->set_cell(4, 2, Cell{'Z', 0x07});
    const std::string bytes = repaint();
    EXPECT_EQ(bytes.find('Z'), std::string::npos);
    EXPECT_EQ(bytes, "<0><C><h><0><d>     {0,1}     {0,2}    {0,0}<v>");
}

}  // namespace
}  // namespace pp::platform
