// The cursor address of every cell of the model, for a terminal whose cup is
// not xterm's form: expanded once at start-up, since tparm may allocate at each
// call, and read while frames are drawn.
#pragma once

#include <cstddef>

#include "platform/fixed_bytes.hpp"

namespace pp::platform {

using CursorString = FixedBytes<16>;

class CursorTable {
public:
    CursorTable() = default;
    ~CursorTable();
    CursorTable(CursorTable&& other) noexcept;
    CursorTable& operator=(CursorTable&& other) noexcept;
    CursorTable(const CursorTable&) = delete;
    CursorTable& operator=(const CursorTable&) = delete;

    // Room for columns x rows empty addresses, in place of what was held; false,
    // with the table empty, when there is no memory for it (nothing here throws).
    bool make(int columns, int rows);
    void clear();

    int columns() const { return columns_; }
    int rows() const { return rows_; }
    // The cell's address, or null outside the table.
    const CursorString* find(int column, int row) const;
    CursorString& at(int column, int row) { return cells_[index(column, row)]; }

private:
    std::size_t index(int column, int row) const {
        return static_cast<std::size_t>(row) * static_cast<std::size_t>(columns_) + static_cast<std::size_t>(column);
    }

    CursorString* cells_ = nullptr;
    int columns_ = 0;
    int rows_ = 0;
};

}  // namespace pp::platform
