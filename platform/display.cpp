#include "platform/display.hpp"

#include <algorithm>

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

void Display::set_cell(int column, int row, Cell cell) {
    cells_[index(column, row)] = cell;
    ++changes_;
}

void Display::fill(int left, int top, int right, int bottom, Cell cell) {
    for (int row = top; row <= bottom; ++row) {
        std::fill_n(&cells_[index(left, row)], right - left + 1, cell);
    }
    ++changes_;
}

void Display::scroll_up(int left, int top, int right, int bottom, std::uint8_t attribute) {
    const int width = right - left + 1;
    if (left == 0 && right == columns_ - 1) {
        const auto first = row_storage_.begin();
        std::rotate(first + top, first + top + 1, first + bottom + 1);
    } else {
        for (int row = top; row < bottom; ++row) {
            std::copy_n(&cells_[index(left, row + 1)], width, &cells_[index(left, row)]);
        }
    }
    std::fill_n(&cells_[index(left, bottom)], width, Cell{0x20, attribute});
    ++changes_;
}

void Display::set_cursor(int column, int row) {
    cursor_column_ = column;
    cursor_row_ = row;
    ++changes_;
}

}  // namespace pp::platform
