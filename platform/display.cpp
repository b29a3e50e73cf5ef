#include "platform/display.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pp::platform {

Display::Display() {
    for (std::size_t row = 0; row < row_storage_.size(); ++row) {
        row_storage_[row] = static_cast<std::uint16_t>(row);
    }
    for (int row = 0; row < rows_; ++row) {
        blank_stored_row(static_cast<std::uint16_t>(row), default_attribute);
    }
}

void Display::set_size(int columns, int rows) {
    columns_ = std::clamp(columns, 1, max_columns);
    rows_ = std::clamp(rows, 1, max_rows);
    ring_start_ = 0;
    for (std::size_t row = 0; row < row_storage_.size(); ++row) {
        row_storage_[row] = static_cast<std::uint16_t>(row);
    }
    for (int row = 0; row < rows_; ++row) {
        blank_stored_row(static_cast<std::uint16_t>(row), default_attribute);
    }
    cursor_column_ = std::min(cursor_column_, columns_ - 1);
    cursor_row_ = std::min(cursor_row_, rows_ - 1);
    ++changes_;
}

void Display::prepare_blanks(std::uint8_t attribute) {
    blank_cells_.fill(Cell{0x20, attribute});
    blank_attribute_ = attribute;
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

// Four cells of one attribute from four codes, in the byte order of memory: a
// cell is its code, then its attribute.
void store_four_cells(unsigned char* bytes, const std::uint8_t* codes, std::uint8_t attribute) {
#if defined(__SSE2__)
    // The codes interleaved with the attribute in one unpack.
    std::int32_t four = 0;
    std::memcpy(&four, codes, sizeof four);
    const __m128i cells = _mm_unpacklo_epi8(_mm_cvtsi32_si128(four), _mm_set1_epi8(static_cast<char>(attribute)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(bytes), cells);
#else
    const Cell four[] = {{codes[0], attribute}, {codes[1], attribute}, {codes[2], attribute}, {codes[3], attribute}};
    std::memcpy(bytes, four, sizeof four);
#endif
}

}  // namespace

// A listed value is a handful of cells: four at a time in one 64-bit store,
// the last four written again where the count is not a multiple of four, so
// that no loop is left over for the compiler to vectorise with a set-up that
// costs more than the cells.
void Display::write_cells(int column, int row, const std::uint8_t* codes, int count, std::uint8_t attribute) {
    auto* const bytes = reinterpret_cast<unsigned char*>(&cells()[index(column, row)]);
    const auto four_at = [&](int at) {
        store_four_cells(bytes + sizeof(Cell) * static_cast<std::size_t>(at), codes + at, attribute);
    };
    if (count > 12) {
        for (int at = 0; at + 4 < count; at += 4) {
            four_at(at);
        }
        four_at(count - 4);
    } else if (count >= 4) {
        // Every listed value: two or three stores, no loop.
        four_at(0);
        if (count > 8) {
            four_at(4);
        }
        four_at(count - 4);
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
        fill_cells(&cells()[index(left, row)], right - left + 1, cell);
    }
    ++changes_;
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
            std::copy_n(&cells()[index(left, row + 1)], width, &cells()[index(left, row)]);
        }
    }
    fill_cells(&cells()[index(left, bottom)], width, Cell{0x20, attribute});
    ++changes_;
}

}  // namespace pp::platform
