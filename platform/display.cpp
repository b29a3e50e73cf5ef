#include "platform/display.hpp"

#include <algorithm>
#include <array>
#include <bit>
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

// Eight cells at a time, as one 16-byte pattern, so that a scroll's blank row
// of 80 cells is ten stores whatever the compiler makes of a loop over two-byte
// cells (g++ 12 builds their vector through the stack at every step, a
// store-forwarding stall each time).
void fill_cells(Cell* first, int count, Cell cell) {
    static_assert(sizeof(Cell) == sizeof(std::uint16_t));
    constexpr int cells_at_once = 8;
    std::array<Cell, cells_at_once> wide;
    wide.fill(cell);
    auto* bytes = reinterpret_cast<unsigned char*>(first);
    int i = 0;
    for (; i + cells_at_once <= count; i += cells_at_once) {
        std::memcpy(bytes + sizeof(Cell) * static_cast<std::size_t>(i), wide.data(), sizeof wide);
    }
    for (; i < count; ++i) {
        std::memcpy(bytes + sizeof(Cell) * static_cast<std::size_t>(i), &cell, sizeof cell);
    }
}

}  // namespace

// A listed value is a handful of cells: four at a time in one 64-bit store,
// the last four written again where the count is not a multiple of four, so
// that no loop is left over for the compiler to vectorise with a set-up that
// costs more than the cells.
void Display::write_cells(int column, int row, const std::uint8_t* codes, int count, std::uint8_t attribute) {
    auto* const bytes = reinterpret_cast<unsigned char*>(&cells_[index(column, row)]);
    if constexpr (std::endian::native == std::endian::little) {
        // A cell is its code, then its attribute: in a little-endian 16-bit
        // lane, the code is the low byte.
        const auto four_at = [&](int at) {
            std::uint32_t four = 0;
            std::memcpy(&four, codes + at, sizeof four);
            std::uint64_t lanes = four;
            lanes = (lanes | lanes << 16) & 0x0000'FFFF'0000'FFFFULL;
            lanes = (lanes | lanes << 8) & 0x00FF'00FF'00FF'00FFULL;
            lanes |= attribute * 0x0100'0100'0100'0100ULL;
            std::memcpy(bytes + sizeof(Cell) * static_cast<std::size_t>(at), &lanes, sizeof lanes);
        };
        const auto two_at = [&](int at) {
            const std::uint32_t two = codes[at] | std::uint32_t{attribute} << 8 | std::uint32_t{codes[at + 1]} << 16 |
                                      std::uint32_t{attribute} << 24;
            std::memcpy(bytes + sizeof(Cell) * static_cast<std::size_t>(at), &two, sizeof two);
        };
        if (count >= 4) {
            for (int at = 0; at + 4 < count; at += 4) {
                four_at(at);
            }
            four_at(count - 4);
        } else if (count >= 2) {
            two_at(0);
            two_at(count - 2);
        } else if (count == 1) {
            bytes[0] = codes[0];
            bytes[1] = attribute;
        }
    } else {
        for (int i = 0; i < count; ++i) {
            const Cell cell{codes[i], attribute};
            std::memcpy(bytes + sizeof(Cell) * static_cast<std::size_t>(i), &cell, sizeof cell);
        }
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
    if (left == 0 && right == columns_ - 1 && top == 0 && bottom == rows_ - 1) {
        // The ring turns: the top row's storage becomes the bottom row's.
        ring_start_ = ring_start_ + 1 < rows_ ? ring_start_ + 1 : 0;
        fill_cells(&cells_[index(0, bottom)], columns_, Cell{0x20, attribute});
        ++changes_;
        return;
    }
    scroll_part_up(left, top, right, bottom, attribute);
}

void Display::scroll_part_up(int left, int top, int right, int bottom, std::uint8_t attribute) {
    const int width = right - left + 1;
    if (left == 0 && right == columns_ - 1) {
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
