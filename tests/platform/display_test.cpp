// The display's cells against a plain grid, through every operation, so that the
// way rows are stored (a ring turned when the whole screen scrolls, row numbers
// moved when the whole width of part of it does) never shows.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "platform/display.hpp"

namespace pp::platform {
namespace {

struct PlainGrid {
    int columns;
    int rows;
    std::vector<Cell> cells;
    PlainGrid(int c, int r) : columns(c), rows(r), cells(static_cast<std::size_t>(c * r)) {}
    Cell& at(int column, int row) { return cells[static_cast<std::size_t>(row * columns + column)]; }
    void fill(int left, int top, int right, int bottom, Cell cell) {
        for (int row = top; row <= bottom; ++row) {
            for (int column = left; column <= right; ++column) {
                at(column, row) = cell;
            }
        }
    }
    void scroll_up(int left, int top, int right, int bottom, std::uint8_t attribute) {
        for (int row = top; row < bottom; ++row) {
            for (int column = left; column <= right; ++column) {
                at(column, row) = at(column, row + 1);
            }
        }
        fill(left, bottom, right, bottom, Cell{0x20, attribute});
    }
};

void expect_same(const Display& display, PlainGrid& grid, int step) {
    for (int row = 0; row < grid.rows; ++row) {
        for (int column = 0; column < grid.columns; ++column) {
            ASSERT_EQ(display.cell(column, row), grid.at(column, row)) << "step " << step << " at " << column << "," << row;
            ASSERT_EQ(display.row_cells(row)[column], grid.at(column, row));
        }
    }
}

TEST(Display, CellsMatchAPlainGridThroughEveryOperation) {
    for (const auto& [columns, rows] : {std::pair{80, 25}, std::pair{7, 4}, std::pair{40, 25}}) {
        Display display;
        display.set_size(columns, rows);
        PlainGrid grid(columns, rows);
        std::mt19937 random(static_cast<unsigned>(columns * 31 + rows));
        const auto any = [&](int limit) { return static_cast<int>(random() % static_cast<unsigned>(limit)); };
        for (int step = 0; step < 3000; ++step) {
            const auto value = static_cast<std::uint8_t>(random());
            const int top = any(rows);
            const int bottom = top + any(rows - top);
            switch (any(6)) {
            case 0: {
                const int column = any(columns);
                const int row = any(rows);
                display.set_cell(column, row, Cell{value, static_cast<std::uint8_t>(step)});
                grid.at(column, row) = Cell{value, static_cast<std::uint8_t>(step)};
                break;
            }
            case 1:
                // The whole width, as the console's window scrolls.
                display.scroll_up(0, top, columns - 1, bottom, value);
                grid.scroll_up(0, top, columns - 1, bottom, value);
                break;
            case 4:
                // The whole screen, as the listing scrolls it: the ring of rows
                // turns, and wraps every rows scrolls.
                display.scroll_up(0, 0, columns - 1, rows - 1, value);
                grid.scroll_up(0, 0, columns - 1, rows - 1, value);
                break;
            case 5: {
                // A run of glyphs in one row, as a listed value is drawn.
                const int column = any(columns);
                const int count = 1 + any(columns - column);
                const int row = any(rows);
                std::uint8_t codes[Display::max_columns];
                for (int i = 0; i < count; ++i) {
                    codes[i] = static_cast<std::uint8_t>(value + i);
                    grid.at(column + i, row) = Cell{codes[i], static_cast<std::uint8_t>(step)};
                }
                display.write_cells(column, row, codes, count, static_cast<std::uint8_t>(step));
                break;
            }
            case 2: {
                const int left = any(columns);
                const int right = left + any(columns - left);
                display.scroll_up(left, top, right, bottom, value);
                grid.scroll_up(left, top, right, bottom, value);
                break;
            }
            default: {
                const int left = any(columns);
                const int right = left + any(columns - left);
                display.fill(left, top, right, bottom, Cell{value, 0x1F});
                grid.fill(left, top, right, bottom, Cell{value, 0x1F});
                break;
            }
            }
            expect_same(display, grid, step);
            if (HasFatalFailure()) {
                return;
            }
        }
    }
}

TEST(Display, EveryChangeIsCountedForTheView) {
    Display display;
    display.set_size(10, 5);
    const auto before = display.changes();
    display.scroll_up(0, 0, 9, 4, 0x1F);
    display.set_cursor(3, 3);
    display.set_cell(1, 1, Cell{'a', 0x1F});
    EXPECT_EQ(display.changes(), before + 3);
}

}  // namespace
}  // namespace pp::platform
