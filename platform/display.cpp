#include "platform/display.hpp"

#include <algorithm>
#include <cstring>

namespace pp::platform {

Display::Display() {
    for (std::size_t row = 0; row < row_storage_.size(); ++row) {
        row_storage_[row] = static_cast<std::uint16_t>(row);
    }
}

void Display::set_size(int columns, int rows) {
    columns_ = std::clamp(columns, 1, max_columns);
    rows_ = std::clamp(rows, 1, max_rows);
    cells_.fill(Cell{});
    cursor_column_ = std::min(cursor_column_, columns_ - 1);
    cursor_row_ = std::min(cursor_row_, rows_ - 1);
    ++changes_;
}

namespace {

// Cells as 16-bit patterns: g++ 12 builds the vector of a two-byte struct through
// the stack at every step of a fill, a store-forwarding stall each time.
void fill_cells(Cell* first, int count, Cell cell) {
    static_assert(sizeof(Cell) == sizeof(std::uint16_t));
    std::uint16_t pattern = 0;
    std::memcpy(&pattern, &cell, sizeof pattern);
    for (int i = 0; i < count; ++i) {
        std::memcpy(static_cast<void*>(first + i), &pattern, sizeof pattern);
    }
}

}  // namespace

void Display::write_cells(int column, int row, const std::uint8_t* codes, int count, std::uint8_t attribute) {
    Cell* const cells = &cells_[index(column, row)];
    for (int i = 0; i < count; ++i) {
        cells[i] = Cell{codes[i], attribute};
    }
    ++changes_;
}

void Display::fill(int left, int top, int right, int bottom, Cell cell) {
    for (int row = top; row <= bottom; ++row) {
        fill_cells(&cells_[index(left, row)], right - left + 1, cell);
    }
    ++changes_;
}

void Display::scroll_up(int left, int top, int right, int bottom, std::uint8_t attribute) {
    const int width = right - left + 1;
    if (left == 0 && right == columns_ - 1) {
        // A rotation by one row: the top row's storage becomes the bottom row's.
        const std::uint16_t leaving = row_storage_[static_cast<std::size_t>(top)];
        for (int row = top; row < bottom; ++row) {
            row_storage_[static_cast<std::size_t>(row)] = row_storage_[static_cast<std::size_t>(row) + 1];
        }
        row_storage_[static_cast<std::size_t>(bottom)] = leaving;
    } else {
        for (int row = top; row < bottom; ++row) {
            std::copy_n(&cells_[index(left, row + 1)], width, &cells_[index(left, row)]);
        }
    }
    fill_cells(&cells_[index(left, bottom)], width, Cell{0x20, attribute});
    ++changes_;
}

}  // namespace pp::platform
