#include "platform/frame_renderer.hpp"

#include <algorithm>
#include <cassert>
#include <string_view>

#include "platform/cp437.hpp"

namespace pp::platform {
namespace {

struct GlyphTable {
    std::array<std::array<char, 4>, 256> bytes{};
    std::array<std::uint8_t, 256> length{};
};

GlyphTable make_glyph_table(GlyphMode mode) {
    GlyphTable table;
    for (int code = 0; code < 256; ++code) {
        const auto index = static_cast<std::size_t>(code);
        if (mode == GlyphMode::ascii) {
            const bool printable = code >= 0x20 && code <= 0x7E;
            table.bytes[index][0] = printable ? static_cast<char>(code) : '?';
            table.length[index] = 1;
        } else {
            table.length[index] =
                static_cast<std::uint8_t>(encode_utf8(cp437_glyph(static_cast<std::uint8_t>(code)),
                                                      table.bytes[index].data()));
        }
    }
    return table;
}

// Made before main, so that no call has to ask whether they are made yet.
const GlyphTable utf8_glyphs = make_glyph_table(GlyphMode::utf8);
const GlyphTable ascii_glyphs = make_glyph_table(GlyphMode::ascii);

// The most one cell can cost: a cursor address, an attribute, a glyph, and the
// glyphs of a short gap drawn again instead of an address.
constexpr std::size_t max_gap_redrawn = 4;
constexpr std::size_t cell_reserve = max_cursor_address + sizeof(AttributeString{}.bytes) + 3 + max_gap_redrawn * 3;
// The end of every update: the cursor's address, cnorm and a bell.
constexpr std::size_t tail_reserve = max_cursor_address + 2 * sizeof(CapString{}.bytes);
// A repaint begins with sgr0, clear and civis before the first cell.
static_assert(min_render_buffer >= 3 * sizeof(CapString{}.bytes) + cell_reserve + tail_reserve);

class Output {
public:
    explicit Output(std::span<char> out) : out_(out) {}

    void put(std::string_view bytes) {
        std::copy(bytes.begin(), bytes.end(), out_.begin() + static_cast<std::ptrdiff_t>(used_));
        used_ += bytes.size();
    }
    void put(std::span<const char> bytes) { put(std::string_view(bytes.data(), bytes.size())); }
    std::size_t room() const { return out_.size() - used_; }
    std::size_t used() const { return used_; }
    char* end() { return out_.data() + used_; }
    void advance(std::size_t count) { used_ += count; }

private:
    std::span<char> out_;
    std::size_t used_ = 0;
};

// Blink shows nothing on a blank, and terminals that draw blink as a brighter
// background would show a blinking blank as a second shade of its colour: the
// dialogue's blue, cleared with the key-wait's blinking attribute, in bands. So
// a blank is sent without blink; the model keeps its attribute as it is.
constexpr bool is_blank(std::uint8_t code) { return code == 0x00 || code == 0x20 || code == 0xFF; }
constexpr std::uint8_t drawn_attribute(Cell cell) {
    return is_blank(cell.code) ? static_cast<std::uint8_t>(cell.attribute & 0x7F) : cell.attribute;
}

// One update under way: the frame, the model and where the bytes go.
class Update {
public:
    Update(TerminalFrame& last, const Display& model, const TerminalCaps& caps, const RenderRequest& request,
           std::span<char> out)
        : last_(last), model_(model), caps_(caps), request_(request), out_(out) {}

    RenderResult run() {
        if (request_.repaint_all || last_.size != request_.size) {
            start_over();
        }
        const int columns = std::min(model_.columns(), request_.size.columns);
        const int rows = std::min(model_.rows(), request_.size.rows);
        bool complete = true;
        for (int row = 0; row < rows && complete; ++row) {
            complete = draw_row(row, columns);
        }
        finish();
        return {out_.used(), complete};
    }

private:
    // The cells beyond the model stay as the clear left them. A terminal without
    // clear gets every cell of the model all the same, and its cursor may be
    // anywhere until it is addressed.
    void start_over() {
        out_.put(caps_.string("sgr0").view());
        out_.put(caps_.string("clear").view());
        const int home = caps_.string("clear").empty() ? -1 : 0;
        last_.size = request_.size;
        last_.attribute = -1;
        last_.cursor_column = home;
        last_.cursor_row = home;
        last_.known_columns.fill(0);
        last_.clear_cells(request_.size);
        hide_cursor();
    }

    // Returns false when the buffer ran out in this row.
    bool draw_row(int row, int columns) {
        const Cell* now = model_.row_cells(row);
        Cell* then = &last_.cell(0, row);
        const int known = std::min<int>(last_.known_columns[static_cast<std::size_t>(row)], columns);
        if (known == columns && std::equal(now, now + columns, then)) {
            return true;
        }
        for (int column = 0; column < columns; ++column) {
            const Cell cell = now[column];
            if (column < known && cell == then[column]) {
                continue;
            }
            if (is_scrolling_corner(column, row)) {
                continue;
            }
            if (out_.room() < cell_reserve + tail_reserve) {
                auto& row_known = last_.known_columns[static_cast<std::size_t>(row)];
                row_known = static_cast<std::uint16_t>(std::max<int>(row_known, column));
                return false;
            }
            hide_cursor();
            move_to(column, row, now);
            set_attribute(drawn_attribute(cell));
            draw_glyph(column, cell.code);
            then[column] = cell;
        }
        last_.known_columns[static_cast<std::size_t>(row)] = static_cast<std::uint16_t>(columns);
        return true;
    }

    // On a terminal whose cursor wraps at once (am without xenl), a character in
    // the bottom-right cell would scroll everything up a row.
    bool is_scrolling_corner(int column, int row) const {
        return caps_.bottom_right_scrolls() && column == request_.size.columns - 1 && row == request_.size.rows - 1;
    }

    void hide_cursor() {
        if (!cursor_hidden_) {
            out_.put(caps_.string("civis").view());
            cursor_hidden_ = true;
        }
    }

    // A short gap of unchanged cells in the attribute in force costs less drawn
    // again than a cursor address.
    void move_to(int column, int row, const Cell* now) {
        if (last_.cursor_row == row && last_.cursor_column == column) {
            return;
        }
        if (last_.cursor_row == row && last_.cursor_column >= 0 && last_.cursor_column < column &&
            column - last_.cursor_column <= static_cast<int>(max_gap_redrawn) &&
            std::all_of(now + last_.cursor_column, now + column,
                        [&](Cell gap) { return drawn_attribute(gap) == last_.attribute; })) {
            for (int gap = last_.cursor_column; gap < column; ++gap) {
                out_.put(glyph_bytes(request_.glyphs, now[gap].code));
            }
            last_.cursor_column = column;
            return;
        }
        address_cursor(column, row);
    }

    void address_cursor(int column, int row) {
        out_.advance(static_cast<std::size_t>(format_cursor_address(caps_, column, row, out_.end())));
        last_.cursor_column = column;
        last_.cursor_row = row;
    }

    void set_attribute(std::uint8_t attribute) {
        if (last_.attribute != attribute) {
            out_.put(caps_.attribute[attribute].view());
            last_.attribute = attribute;
        }
    }

    // After the last column, terminals disagree about where the cursor is.
    void draw_glyph(int column, std::uint8_t code) {
        out_.put(glyph_bytes(request_.glyphs, code));
        if (column + 1 >= request_.size.columns) {
            last_.cursor_column = -1;
            last_.cursor_row = -1;
        } else {
            last_.cursor_column = column + 1;
        }
    }

    void finish() {
        const int column = std::clamp(model_.cursor_column(), 0, std::max(request_.size.columns - 1, 0));
        const int row = std::clamp(model_.cursor_row(), 0, std::max(request_.size.rows - 1, 0));
        if (last_.cursor_column != column || last_.cursor_row != row) {
            address_cursor(column, row);
        }
        if (cursor_hidden_) {
            out_.put(caps_.string("cnorm").view());
        }
        if (request_.ring_bell) {
            out_.put(caps_.string("bel").view());
        }
    }

    TerminalFrame& last_;
    const Display& model_;
    const TerminalCaps& caps_;
    const RenderRequest& request_;
    Output out_;
    bool cursor_hidden_ = false;
};

}  // namespace

void TerminalFrame::clear_cells(TerminalSize terminal) {
    const int columns = std::clamp(terminal.columns, 0, Display::max_columns);
    const int rows = std::clamp(terminal.rows, 0, Display::max_rows);
    for (int row = 0; row < rows; ++row) {
        std::fill_n(&cell(0, row), columns, Cell{});
    }
}

std::span<const char> glyph_bytes(GlyphMode mode, std::uint8_t code) {
    const GlyphTable& table = mode == GlyphMode::utf8 ? utf8_glyphs : ascii_glyphs;
    return {table.bytes[code].data(), table.length[code]};
}

RenderResult render_frame(TerminalFrame& last, const Display& model, const TerminalCaps& caps,
                          const RenderRequest& request, std::span<char> out) {
    // The resumable update needs room for its longest step: a cursor address,
    // an attribute string and a glyph, with the closing sequence.
    assert(out.size() >= min_render_buffer);
    return Update(last, model, caps, request, out).run();
}

}  // namespace pp::platform
