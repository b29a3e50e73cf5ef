// A small terminal in memory for the renderer's tests: it plays back the
// sequences that the terminal types the view draws on send (the ANSI/xterm and
// VT100 control sequences, VT52's escapes) onto a grid of cells with their
// colours and attributes, so that a test can compare what a terminal of that
// type would show with the model's cells. A sequence it does not know is a test
// failure, not something skipped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pp::platform::emulated {

// How a cell is drawn: colours as ANSI numbers (0-255), -1 for the terminal's own.
struct Rendition {
    int foreground = -1;
    int background = -1;
    bool bold = false;
    bool blink = false;
    bool reverse = false;
    bool operator==(const Rendition&) const = default;
};

struct ModelCell {
    char32_t glyph = U' ';
    Rendition rendition;
};

enum class EscapeSet {
    ansi,   // CSI sequences (xterm, linux, cons25's own as well)
    vt100,  // a VT100's: no ECH, SU, IL, DL, HPA or VPA
    vt52,   // ESC H, ESC J, ESC K, ESC Y row column, ESC A-D
};

enum class EraseColour {
    own,        // an erased cell takes the terminal's own colours
    in_force,   // bce: it takes the background in force
};

class TerminalModel {
public:
    TerminalModel(int columns, int rows, EscapeSet escapes, EraseColour erase);

    // Bytes as the terminal receives them; a newline also returns the carriage,
    // as the terminal's output processing (ONLCR) makes it.
    void play(std::string_view bytes);

    // The rows from top to bottom (0-based) as the scroll region, as a program
    // that ran before may have left it; the cursor goes home, as DECSTBM
    // ("ESC [ top ; bottom r") takes it. A region of less than two rows is
    // ignored.
    void set_scroll_region(int top, int bottom);

    const ModelCell& at(int column, int row) const { return cells_[index(column, row)]; }
    // The rendition that the bytes leave in force (an attribute string played
    // on a fresh terminal gives the rendition it stands for).
    const Rendition& rendition() const { return pen_; }
    int cursor_column() const { return column_; }
    int cursor_row() const { return row_; }
    bool cursor_visible() const { return visible_; }
    int bells() const { return bells_; }
    // What the bytes did that the model does not know, empty when nothing.
    const std::string& unknown() const { return unknown_; }

private:
    std::size_t index(int column, int row) const { return static_cast<std::size_t>(row * columns_ + column); }
    ModelCell blank() const;
    void erase(int column, int row, int count);
    void scroll_up(int top, int bottom, int count);
    void scroll_down(int top, int bottom, int count);
    void line_feed();
    void put_glyph(char32_t glyph);
    void control_sequence(std::string_view parameters, char final_byte);
    void select_graphic_rendition(const std::vector<int>& values);
    void note_unknown(std::string_view what);

    int columns_;
    int rows_;
    EscapeSet escapes_;
    EraseColour erase_;
    std::vector<ModelCell> cells_;
    Rendition pen_;
    int column_ = 0;
    int row_ = 0;
    // After a glyph in the last column the cursor stays there until the next
    // glyph wraps it (xenl); any move ends that.
    bool wrap_pending_ = false;
    int top_ = 0;
    int bottom_;
    bool visible_ = true;
    int bells_ = 0;
    std::string unknown_;
};

}  // namespace pp::platform::emulated
