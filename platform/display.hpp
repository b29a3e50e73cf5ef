// The display's video memory: a grid of character cells and the hardware cursor.
// It does no I/O and tells no one of its changes: a view compares and catches up.
#pragma once

#include <array>
#include <cassert>
#include <cstdint>

namespace pp::platform {

// Light grey on black: the attribute of a cleared PC screen, and the one taken
// to stand under the cursor at start-up, since a terminal cell cannot be read.
inline constexpr std::uint8_t default_attribute = 0x07;

struct Cell {
    std::uint8_t code = 0x20;                   // code page 437 character
    std::uint8_t attribute = default_attribute;  // bits 0-3 foreground, 4-6 background, 7 blink
    bool operator==(const Cell&) const = default;
};

class Display {
public:
    Display();

    // The window fields of the console are 8 bits wide, so no screen is larger.
    static constexpr int max_columns = 256;
    static constexpr int max_rows = 256;
    // The PC's text screen: the display's size until it is given one, and the
    // size of a terminal that reports none.
    static constexpr int default_columns = 80;
    static constexpr int default_rows = 25;

    // Sizes are clamped to 1..max; every cell becomes a blank in default_attribute.
    void set_size(int columns, int rows);
    int columns() const { return columns_; }
    int rows() const { return rows_; }

    Cell cell(int column, int row) const { return cells_[index(column, row)]; }
    const Cell* row_cells(int row) const { return &cells_[index(0, row)]; }
    void set_cell(int column, int row, Cell cell) {
        cells_[index(column, row)] = cell;
        ++changes_;
    }
    // count cells of one attribute from column on, in one row, their codes from
    // codes: a run of text drawn as one change.
    void write_cells(int column, int row, const std::uint8_t* codes, int count, std::uint8_t attribute);
    // Inclusive rectangle, as the video services clear it.
    void fill(int left, int top, int right, int bottom, Cell cell);
    // Moves the rows of the rectangle up by one; the bottom row becomes blanks in
    // the attribute given.
    void scroll_up(int left, int top, int right, int bottom, std::uint8_t attribute);

    int cursor_column() const { return cursor_column_; }
    int cursor_row() const { return cursor_row_; }
    void set_cursor(int column, int row) {
        cursor_column_ = column;
        cursor_row_ = row;
        ++changes_;
    }

    // The display only counts its bells; a view rings as many as it has not yet.
    void bell() { ++bells_; }
    int bells() const { return bells_; }

    // Counts every change of a cell or the cursor, so a view can tell that it is behind.
    std::uint64_t changes() const { return changes_; }

private:
    // Part of the screen: out of line, so that the whole screen's scroll, at
    // every listed line, saves no registers for it.
    [[gnu::noinline]] void scroll_part_up(int left, int top, int right, int bottom, std::uint8_t attribute);
    // The ring's place of a screen row.
    std::size_t slot(int row) const {
        const int turned = row + ring_start_;
        return static_cast<std::size_t>(turned < rows_ ? turned : turned - rows_);
    }
    int index(int column, int row) const {
        assert(column >= 0 && column < columns_ && row >= 0 && row < rows_);
        return row_storage_[slot(row)] * max_columns + column;
    }

    std::array<Cell, max_columns * max_rows> cells_{};
    // Where each screen row is stored, as a ring that starts at ring_start_: a
    // scroll of the whole screen turns the ring by one, and one of the full
    // width moves row numbers, never cells, so a long listing costs the same
    // at every line whatever the size of the screen.
    std::array<std::uint16_t, max_rows> row_storage_{};
    int ring_start_ = 0;
    int columns_ = default_columns;
    int rows_ = default_rows;
    int cursor_column_ = 0;
    int cursor_row_ = 0;
    int bells_ = 0;
    std::uint64_t changes_ = 0;
};

}  // namespace pp::platform
