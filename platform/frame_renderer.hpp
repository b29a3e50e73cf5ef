// The terminal view as a diff of two frames: from what the terminal was last sent
// and what the display holds now, the bytes that bring the terminal up to date.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/display.hpp"
#include "platform/terminal_caps.hpp"
#include "platform/terminal_size.hpp"

namespace pp::platform {

enum class GlyphMode : std::uint8_t {
    utf8,   // every code as its code page 437 glyph
    ascii,  // the locale cannot show them: codes outside 20h-7Eh as '?'
};

// How each attribute looks on one terminal: two attributes get the same number
// exactly where the entry draws them alike (the same bytes from sgr0 on), on a
// glyph and on a blank, where neither the foreground nor blink shows.
struct CellLooks {
    std::array<std::uint8_t, 256> on_glyph{};
    std::array<std::uint8_t, 256> on_blank{};
};

// Fills looks from caps.attribute and the kind of colours the entry has.
void make_cell_looks(const TerminalCaps& caps, CellLooks& looks);

// What the terminal shows, as far as the view knows it.
struct TerminalFrame {
    // Cells 0..known_columns[row]-1 of a row hold what the terminal shows (a cell
    // of the same look, at least); the rest have not been drawn since the last
    // clear and must be.
    std::array<std::uint16_t, Display::max_rows> known_columns{};
    TerminalSize size{0, 0};
    // The attribute the terminal draws in; -1 after a clear or anything unknown.
    int attribute = -1;
    // Where the terminal's cursor stands; -1 when it may be anywhere (after a
    // character in the last column, where terminals differ about the wrap).
    int cursor_column = -1;
    int cursor_row = -1;
    // Made from the capabilities at every repaint.
    CellLooks looks;

    Cell& cell(int column, int row) {
        return cells_.data()[static_cast<std::size_t>(row * Display::max_columns + column)];
    }
    // The cells of a terminal of this size, as blanks: done at every clear of the
    // terminal, before any of them is read.
    void clear_cells(TerminalSize terminal);

private:
    // Given values at a clear, for the terminal's size only: the view's frame is
    // static, and values for all 65536 cells, where a terminal shows 2000 or
    // so, would cost every start 32 pages of memory.
    UnsetCells<Display::max_columns * Display::max_rows> cells_;
};

struct RenderRequest {
    GlyphMode glyphs = GlyphMode::utf8;
    TerminalSize size;
    // Start-up, resume, resize: clear the terminal and draw every cell.
    bool repaint_all = false;
    bool ring_bell = false;
    // Non-zero: the part ends once it holds this many bytes (after a step at
    // least), though the buffer would hold more: a slow link's share.
    std::size_t part_bytes = 0;
};

struct RenderResult {
    std::size_t length = 0;
    // False when the buffer could not hold every changed cell: the frame records
    // what was sent, so the next call goes on with the rest.
    bool complete = true;
};

// The bytes for one update, into out, and the frame updated to match them. Only
// cells whose look changed are sent, erased with the entry's clear or el where
// that gives their look in fewer bytes, after a scroll of the whole screen where
// rows moved up; the model is cut to the terminal's size; at the end the cursor
// stands at the model's cursor and is visible. Never allocates. The buffer must
// hold at least min_render_buffer bytes.
RenderResult render_frame(TerminalFrame& last, const Display& model, const TerminalCaps& caps,
                          const RenderRequest& request, std::span<char> out);

constexpr std::size_t min_render_buffer = 1024;

// The bytes that draw a code: at most 3 (every code page 437 glyph lies in the
// Basic Multilingual Plane), never a control byte.
std::span<const char> glyph_bytes(GlyphMode mode, std::uint8_t code);

}  // namespace pp::platform
