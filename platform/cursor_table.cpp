/*
 * Owns one malloc block that holds a CursorString for each cell, row after row. make allocates it
 * with empty entries, and the moves hand it over and leave the source empty, so the block has one
 * owner at a time. An empty table has a null pointer and zero sizes, which makes find answer null
 * for every cell.
 */
#include "platform/cursor_table.hpp"

#include <cstdlib>
#include <new>
#include <utility>

namespace pp::platform {

CursorTable::~CursorTable() { clear(); }

CursorTable::CursorTable(CursorTable&& other) noexcept
    : cells_(std::exchange(other.cells_, nullptr)),
      columns_(std::exchange(other.columns_, 0)),
      rows_(std::exchange(other.rows_, 0)) {}

CursorTable& CursorTable::operator=(CursorTable&& other) noexcept {
    // Without this test a self-move would free the block and lose the addresses.
    if (this != &other) {
        clear();
        cells_ = std::exchange(other.cells_, nullptr);
        columns_ = std::exchange(other.columns_, 0);
        rows_ = std::exchange(other.rows_, 0);
    }
    return *this;
}

bool CursorTable::make(int columns, int rows) {
    clear();
    // A size without cells counts as success, so true does not mean that there is storage.
    if (columns <= 0 || rows <= 0) {
        return true;
    }
    const std::size_t count = static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows);
    // The C library's allocation, which says "no memory" by a null pointer.
    void* storage = std::malloc(count * sizeof(CursorString));
    if (storage == nullptr) {
        return false;
    }
    cells_ = static_cast<CursorString*>(storage);
    for (std::size_t i = 0; i < count; ++i) {
        // malloc gives raw storage, so each entry is constructed in place before use.
        new (&cells_[i]) CursorString{};
    }
    columns_ = columns;
    rows_ = rows;
    return true;
}

void CursorTable::clear() {
    // CursorString is trivially destructible: the storage goes back as it is.
    std::free(cells_);
    cells_ = nullptr;
    columns_ = 0;
    rows_ = 0;
}

const CursorString* CursorTable::find(int column, int row) const {
    if (column < 0 || row < 0 || column >= columns_ || row >= rows_) {
        return nullptr;
    }
    return &cells_[index(column, row)];
}

}  // namespace pp::platform
