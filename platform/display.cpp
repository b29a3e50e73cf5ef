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
    ring_start_ = 0;
    for (std::size_t row = 0; row < row_storage_.size(); ++row) {
        row_storage_[row] = static_cast<std::uint16_t>(row);
    }
    cursor_column_ = std::min(cursor_column_, columns_ - 1);
    cursor_row_ = std::min(cursor_row_, rows_ - 1);
    ++changes_;
}

namespace {

// Four cells at a time, as one 64-bit pattern: g++ 12 builds the vector of a
// two-byte struct through the stack at every step of a fill, a
// store-forwarding stall each time, and a scroll's blank row is 80 cells.
void fill_cells(Cell* first, int count, Cell cell) {
    static_assert(sizeof(Cell) == sizeof(std::uint16_t));
    std::uint16_t pattern = 0;
    std::memcpy(&pattern, &cell, sizeof pattern);
    const std::uint64_t wide = pattern * 0x0001'0001'0001'0001ULL;
    auto* bytes = reinterpret_cast<unsigned char*>(first);
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        std::memcpy(bytes + 2 * i, &wide, sizeof wide);
    }
    for (; i < count; ++i) {
        std::memcpy(bytes + 2 * i, &pattern, sizeof pattern);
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
    if (left == 0 && right == columns_ - 1 && top == 0 && bottom == rows_ - 1) {
        // The ring turns: the top row's storage becomes the bottom row's.
        ring_start_ = ring_start_ + 1 < rows_ ? ring_start_ + 1 : 0;
    } else if (left == 0 && right == columns_ - 1) {
        // A rotation by one row of the row numbers in between.
        const std::uint16_t leaving = row_storage_[slot(top)];
        for (int row = top; row < bottom; ++row) {
            row_storage_[slot(row)] = row_storage_[slot(row + 1)];
        }
        row_storage_[slot(bottom)] = leaving;
    } else {
        for (int row = top; row < bottom; ++row) {
            std::copy_n(&cells_[index(left, row + 1)], width, &cells_[index(left, row)]);
        }
    }
    fill_cells(&cells_[index(left, bottom)], width, Cell{0x20, attribute});
    ++changes_;
}

}  // namespace pp::platform
