// The display's cells against a plain grid, through every operation, so that the
// way rows are stored (a ring turned when the whole screen scrolls, row numbers
// moved when the whole width of part of it does) never shows.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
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
    // The PC's width, narrower and wider ones, the widest, and a single cell.
    for (const auto& [columns, rows] :
         {std::pair{80, 25}, std::pair{7, 4}, std::pair{40, 25}, std::pair{256, 3}, std::pair{1, 1}}) {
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

// The whole screen's scroll turns the ring and blanks the new bottom row from a
// pattern kept for the last attribute: across the ring's wrap, every blank row
// has the attribute of the scroll that brought it in, also when it changes
// and comes back.
TEST(Display, EachScrollsBlankRowHasItsOwnAttributeAcrossTheRingsWrap) {
    for (const int columns : {80, 41}) {
        SCOPED_TRACE(columns);
        Display display;
        display.set_size(columns, 3);
        PlainGrid grid(columns, 3);
        const std::uint8_t attributes[] = {0x1F, 0x1F, 0x4E, 0x07, 0x4E, 0x4E, 0x70, 0x1F};
        for (std::size_t step = 0; step < std::size(attributes); ++step) {
            const auto code = static_cast<std::uint8_t>('a' + step);
            display.fill(0, 2, columns - 1, 2, Cell{code, 0x02});
            grid.fill(0, 2, columns - 1, 2, Cell{code, 0x02});
            display.scroll_up(0, 0, columns - 1, 2, attributes[step]);
            grid.scroll_up(0, 0, columns - 1, 2, attributes[step]);
            expect_same(display, grid, static_cast<int>(step));
        }
    }
}

// Only the cells of the size are written when the display is made or resized;
// storage that held anything before never shows, growing or shrinking.
TEST(Display, EveryCellOfANewSizeIsABlankWhateverItsStorageHeld) {
    alignas(Display) static unsigned char storage[sizeof(Display)];
    std::memset(storage, 0xA5, sizeof storage);
    Display& display = *new (storage) Display;
    const auto expect_blank = [&](int columns, int rows) {
        ASSERT_EQ(display.columns(), columns);
        ASSERT_EQ(display.rows(), rows);
        for (int row = 0; row < rows; ++row) {
            for (int column = 0; column < columns; ++column) {
                ASSERT_EQ(display.cell(column, row), Cell{}) << column << "," << row;
            }
        }
    };
    expect_blank(Display::default_columns, Display::default_rows);
    const auto scribble = [&] {
        for (int row = 0; row < display.rows(); ++row) {
            for (int column = 0; column < display.columns(); ++column) {
                display.set_cell(column, row, Cell{'x', 0x4E});
            }
        }
        // The ring turned, so that the rows no longer sit where they started.
        display.scroll_up(0, 0, display.columns() - 1, display.rows() - 1, 0x1F);
        display.scroll_up(0, 0, display.columns() - 1, display.rows() - 1, 0x1F);
    };
    scribble();
    display.set_size(Display::max_columns, 60);
    expect_blank(Display::max_columns, 60);
    scribble();
    display.set_size(30, 10);
    expect_blank(30, 10);
    scribble();
    display.set_size(132, 43);
    expect_blank(132, 43);
    display.~Display();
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
