// The display's video memory: a grid of character cells and the hardware cursor.
// It does no I/O and tells no one of its changes: a view compares and catches up.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

namespace pp::platform {

// Light grey on black: the attribute of a cleared PC screen, and the one taken
// to stand under the cursor at start-up, since a terminal cell cannot be read.
inline constexpr std::uint8_t default_attribute = 0x07;

struct Cell {
    std::uint8_t code = 0x20;                   // code page 437 character
    std::uint8_t attribute = default_attribute;  // bits 0-3 foreground, 4-6 background, 7 blink
    bool operator==(const Cell&) const = default;
};

// Storage for count cells that nothing initialises: an object in static storage
// starts as zero pages, and only the cells that are written ever cost memory.
// Cell is an implicit-lifetime type, so the storage holds cells as soon as it
// exists; its owner writes each cell before it reads it.
template <std::size_t count>
class UnsetCells {
public:
    Cell* data() { return std::launder(reinterpret_cast<Cell*>(bytes_)); }
    const Cell* data() const { return std::launder(reinterpret_cast<const Cell*>(bytes_)); }

private:
    alignas(Cell) std::byte bytes_[sizeof(Cell) * count];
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
    // (Only the cells of the size are ever read, so only those are written.)
    void set_size(int columns, int rows);
    int columns() const { return columns_; }
    int rows() const { return rows_; }

    Cell cell(int column, int row) const { return cells()[index(column, row)]; }
    const Cell* row_cells(int row) const { return &cells()[index(0, row)]; }
    void set_cell(int column, int row, Cell cell) {
        cells()[index(column, row)] = cell;
        ++changes_;
    }
    // count cells of one attribute from column on, in one row, their codes from
    // codes: a run of text drawn as one change.
    void write_cells(int column, int row, const std::uint8_t* codes, int count, std::uint8_t attribute);
    // Inclusive rectangle, as the video services clear it.
    void fill(int left, int top, int right, int bottom, Cell cell);
    // Moves the rows of the rectangle up by one; the bottom row becomes blanks in
    // the attribute given. In line for the whole screen, as every listed line
    // at the bottom scrolls it.
    void scroll_up(int left, int top, int right, int bottom, std::uint8_t attribute) {
        if (left == 0 && top == 0 && right == columns_ - 1 && bottom == rows_ - 1) {
            // The ring turns: the top row's storage becomes the bottom row's.
            const std::uint16_t leaving = row_storage_[static_cast<std::size_t>(ring_start_)];
            ring_start_ = ring_start_ + 1 < rows_ ? ring_start_ + 1 : 0;
            blank_stored_row(leaving, attribute);
            ++changes_;
            return;
        }
        scroll_part_up(left, top, right, bottom, attribute);
    }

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

    // Only the cells of the size are written and read: a display in static
    // storage touches no page beyond them.
    Cell* cells() { return cells_.data(); }
    const Cell* cells() const { return cells_.data(); }

    // Blanks of the attribute given, eight cells in one 16-byte pattern; kept
    // from one scroll to the next and made anew only when the attribute changes.
    static constexpr int blank_cells_at_once = 8;
    void prepare_blanks(std::uint8_t attribute);
    // The whole stored row (of the row storage's number) becomes blanks, in
    // 16-byte stores of the prepared pattern, four at a time: the row's cells
    // past the size are never read, so the last block may run past columns_
    // (though never past the row's storage).
    [[gnu::always_inline]] void blank_stored_row(std::uint16_t storage, std::uint8_t attribute) {
        if (attribute != blank_attribute_) {
            prepare_blanks(attribute);
        }
        static_assert(max_columns % (4 * blank_cells_at_once) == 0);
        unsigned char pattern[sizeof(Cell) * blank_cells_at_once];
        std::memcpy(pattern, blank_cells_.data(), sizeof pattern);
        auto* bytes = reinterpret_cast<unsigned char*>(&cells()[storage * max_columns]);
        if (columns_ == default_columns) {
            // The PC's width, the usual one: ten stores and no loop.
            static_assert(default_columns % blank_cells_at_once == 0);
            for (int part = 0; part < default_columns / blank_cells_at_once; ++part) {
                std::memcpy(bytes + sizeof pattern * static_cast<std::size_t>(part), pattern, sizeof pattern);
            }
            return;
        }
        for (int done = 0; done < columns_; done += 4 * blank_cells_at_once) {
            for (int part = 0; part < 4; ++part) {
                std::memcpy(bytes + sizeof pattern * static_cast<std::size_t>(part), pattern, sizeof pattern);
            }
            bytes += 4 * sizeof pattern;
        }
    }
    // The ring's place of a screen row.
    std::size_t slot(int row) const {
        const int turned = row + ring_start_;
        return static_cast<std::size_t>(turned < rows_ ? turned : turned - rows_);
    }
    int index(int column, int row) const {
        assert(column >= 0 && column < columns_ && row >= 0 && row < rows_);
        return row_storage_[slot(row)] * max_columns + column;
    }

    UnsetCells<max_columns * max_rows> cells_;
    std::array<Cell, blank_cells_at_once> blank_cells_{};
    std::uint8_t blank_attribute_ = default_attribute;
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
