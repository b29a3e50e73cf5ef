#include "platform/frame_renderer.hpp"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <type_traits>
#include <string_view>

#include "platform/cp437.hpp"

namespace pp::platform {
namespace {

struct GlyphTable {
    std::array<std::array<char, 4>, 256> bytes{};
    std::array<std::uint8_t, 256> length{};
    // The code of the same look: every code drawn as a blank (00h, 20h, FFh in
    // UTF-8) as 20h, and in ASCII every code drawn as '?' as '?'.
    std::array<std::uint8_t, 256> look{};
};

constexpr bool is_blank(std::uint8_t code) { return code == 0x00 || code == 0x20 || code == 0xFF; }

GlyphTable make_glyph_table(GlyphMode mode) {
    GlyphTable table;
    for (int code = 0; code < 256; ++code) {
        const auto index = static_cast<std::size_t>(code);
        if (mode == GlyphMode::ascii) {
            const bool printable = code >= 0x20 && code <= 0x7E;
            table.bytes[index][0] = printable ? static_cast<char>(code) : '?';
            table.length[index] = 1;
            table.look[index] = printable ? static_cast<std::uint8_t>(code) : '?';
        } else {
            table.length[index] =
                static_cast<std::uint8_t>(encode_utf8(cp437_glyph(static_cast<std::uint8_t>(code)),
                                                      table.bytes[index].data()));
            table.look[index] = is_blank(static_cast<std::uint8_t>(code)) ? 0x20 : static_cast<std::uint8_t>(code);
        }
    }
    return table;
}

// Made before main, so that no call has to ask whether they are made yet.
const GlyphTable utf8_glyphs = make_glyph_table(GlyphMode::utf8);
const GlyphTable ascii_glyphs = make_glyph_table(GlyphMode::ascii);

// The most one step can cost: a cursor address, an attribute, civis and an
// erase or a glyph, and the glyphs of a short gap drawn again instead of an
// address.
constexpr std::size_t max_gap_redrawn = 4;
constexpr std::size_t step_reserve =
    max_cursor_address + sizeof(AttributeString{}.bytes) + 2 * sizeof(CapString{}.bytes) + 3 + max_gap_redrawn * 3;
// The end of every update: the cursor's address, cnorm and a bell.
constexpr std::size_t tail_reserve = max_cursor_address + 2 * sizeof(CapString{}.bytes);
// The scroll region that a repaint sets first.
constexpr std::size_t region_reserve = ParamCap("csr").info().longest;
// A repaint's clear is a step, and so is the first cell after it.
static_assert(min_render_buffer >= region_reserve + 2 * step_reserve + tail_reserve);

// A clear costs an attribute and the clear itself: worth it only where it
// spares more cells than that.
constexpr int clear_margin = 16;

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
constexpr std::uint8_t drawn_attribute(Cell cell) {
    return is_blank(cell.code) ? static_cast<std::uint8_t>(cell.attribute & 0x7F) : cell.attribute;
}

// Cells as bytes: a cell has no padding, so a row compares as one memcmp
// where std::equal would go cell by cell.
static_assert(std::has_unique_object_representations_v<Cell>);
bool same_cells(const Cell* cells, const Cell* others, int count) {
    return std::memcmp(cells, others, static_cast<std::size_t>(count) * sizeof(Cell)) == 0;
}

// A cell's look: the glyph it shows and how its attribute looks on it.
using Look = std::uint16_t;
constexpr std::uint8_t blank_look_code = 0x20;

// One update under way: the frame, the model and where the bytes go.
class Update {
public:
    Update(TerminalFrame& last, const Display& model, const TerminalCaps& caps, const RenderRequest& request,
           std::span<char> out)
        : last_(last), model_(model), caps_(caps), request_(request),
          glyphs_(request.glyphs == GlyphMode::utf8 ? utf8_glyphs : ascii_glyphs), out_(out),
          columns_(std::min(model.columns(), request.size.columns)),
          rows_(std::min(model.rows(), request.size.rows)),
          covers_terminal_(columns_ == request.size.columns && rows_ == request.size.rows) {}

    RenderResult run() {
        // A scroll first: where rows moved up, it leaves little to draw (and
        // nothing that a clear would spare).
        if (request_.repaint_all || last_.size != request_.size) {
            start_over();
        } else if (!scroll_if_rows_moved_up()) {
            clear_if_cheaper();
        }
        erase_below_if_cheaper();
        // From the cursor's row up, then the rows below it: what was typed or
        // shown last (an echo, ^C, a listing's newest lines) stands at the
        // cursor or just above it, and on a slow link it should not wait
        // behind the rest.
        const int cursor_row = std::clamp(model_.cursor_row(), 0, std::max(rows_ - 1, 0));
        bool complete = true;
        for (int row = cursor_row; row >= 0 && complete; --row) {
            complete = draw_row(row);
        }
        for (int row = cursor_row + 1; row < rows_ && complete; ++row) {
            complete = draw_row(row);
        }
        finish();
        return {out_.used(), complete};
    }

private:
    Look look_of(Cell cell) const {
        const std::uint8_t code = glyphs_.look[cell.code];
        const std::uint8_t attribute = drawn_attribute(cell);
        const std::uint8_t look = code == blank_look_code ? last_.looks.on_blank[attribute]
                                                          : last_.looks.on_glyph[attribute];
        return static_cast<Look>(code << 8 | look);
    }
    // Most cells of a frame are the same bytes as the cell they are compared
    // with (the same row last sent, the blank beside them): those look alike
    // without a look taken.
    bool looks_as(Cell cell, Cell other) const { return cell == other || look_of(cell) == look_of(other); }
    bool looks_as(Cell cell, Cell sample, Look sample_look) const {
        return cell == sample || look_of(cell) == sample_look;
    }
    static bool shows_blank(Look look) { return (look >> 8) == blank_look_code; }
    // What a clear, an el or a scrolled-in row gives on a terminal without bce,
    // and what the cells beyond the model show.
    Look default_look() const { return static_cast<Look>(blank_look_code << 8 | last_.looks.on_blank[0x07]); }
    // A blank of this look can be erased rather than drawn: the erase fills with
    // the background colour in force (bce; reverse video is not a colour, so
    // without colours only the terminal's own look), or it is the terminal's own.
    bool erasable(Look look) const {
        return shows_blank(look) &&
               ((caps_.flag("bce") && caps_.number("colors") > 0) || look == default_look());
    }
    // An erase that reaches the terminal's edge gives the cells beyond the
    // model (left as a clear in the terminal's own colours left them) its look.
    bool erasable_to_the_edge(Look look) const {
        return erasable(look) && (columns_ == request_.size.columns || look == default_look());
    }
    bool changed(const Cell* now, const Cell* then, int known, int column) const {
        return column >= known || !looks_as(now[column], then[column]);
    }
    // Every cell of the row is the same bytes as the terminal was sent.
    bool row_as_sent(const Cell* now, const Cell* then, int known) const {
        return known == columns_ && same_cells(now, then, columns_);
    }
    bool rows_look_alike(const Cell* now, const Cell* then) const {
        if (same_cells(now, then, columns_)) {
            return true;
        }
        for (int column = 0; column < columns_; ++column) {
            if (!looks_as(now[column], then[column])) {
                return false;
            }
        }
        return true;
    }

    // The cells beyond the model stay as the clear left them. A terminal without
    // clear gets every cell of the model all the same, and its cursor may be
    // anywhere until it is addressed.
    void start_over() {
        last_.size = request_.size;
        last_.attribute = -1;
        last_.cursor_column = -1;
        last_.cursor_row = -1;
        last_.known_columns.fill(0);
        last_.clear_cells(request_.size);
        make_cell_looks(caps_, last_.looks);
        reset_scroll_region();
        if (caps_.string("clear").empty()) {
            out_.put(caps_.string("sgr0").view());
            hide_cursor();
            return;
        }
        const Cell* sample = erase_sample(covers_terminal_);
        erase_screen(sample != nullptr ? *sample : Cell{' ', 0x07});
    }

    // A program that was killed may have left the scroll region narrower than
    // the terminal, and ind (or a wrap at its bottom) would scroll that part
    // alone. csr homes the cursor on most terminals: it comes before the clear,
    // while the cursor is still unknown. A terminal of one row has no region
    // narrower than itself (nor a region of one row).
    void reset_scroll_region() {
        if (!sets_scroll_region() || request_.size.rows < 2) {
            return;
        }
        char region[max_expansion];
        const int length = caps_.format("csr", {0, request_.size.rows - 1}, region);
        out_.put(std::string_view(region, static_cast<std::size_t>(length)));
    }
    bool sets_scroll_region() const { return caps_.expansion("csr").form != Expansions::Form::absent; }

    // The first blank of the model that an erase can give: the look that a
    // clear fills the screen with.
    const Cell* erase_sample(bool to_the_edge) const {
        for (int row = 0; row < rows_; ++row) {
            const Cell* now = model_.row_cells(row);
            for (int column = 0; column < columns_; ++column) {
                const Look look = look_of(now[column]);
                if (to_the_edge ? erasable(look) : look == default_look()) {
                    return &now[column];
                }
            }
        }
        return nullptr;
    }

    // The whole terminal in the look of sample, the cursor at home.
    void erase_screen(Cell sample) {
        set_attribute(drawn_attribute(sample));
        out_.put(caps_.string("clear").view());
        last_.cursor_column = 0;
        last_.cursor_row = 0;
        for (int row = 0; row < rows_; ++row) {
            std::fill_n(&last_.cell(0, row), columns_, sample);
            last_.known_columns[static_cast<std::size_t>(row)] = static_cast<std::uint16_t>(columns_);
        }
    }

    // A screen that is mostly a blank of one look, where the terminal shows
    // something else in many cells (the clear after a key wait, the final
    // screen): a clear in that look, then the cells that differ from it.
    bool clear_if_cheaper() {
        if (caps_.string("clear").empty() || out_.room() < 2 * step_reserve + tail_reserve) {
            return false;
        }
        int changes = 0;
        for (int row = 0; row < rows_; ++row) {
            const Cell* now = model_.row_cells(row);
            const Cell* then = &last_.cell(0, row);
            const int known = std::min<int>(last_.known_columns[static_cast<std::size_t>(row)], columns_);
            if (row_as_sent(now, then, known)) {
                continue;
            }
            for (int column = 0; column < columns_; ++column) {
                changes += changed(now, then, known, column) ? 1 : 0;
            }
        }
        if (changes <= clear_margin) {
            return false;
        }
        const Cell* sample = erase_sample(covers_terminal_);
        if (sample == nullptr) {
            return false;
        }
        const Look cleared = look_of(*sample);
        int left_to_draw = 0;
        for (int row = 0; row < rows_ && left_to_draw + clear_margin < changes; ++row) {
            const Cell* now = model_.row_cells(row);
            for (int column = 0; column < columns_; ++column) {
                left_to_draw += looks_as(now[column], *sample, cleared) ? 0 : 1;
            }
        }
        if (left_to_draw + clear_margin >= changes) {
            return false;
        }
        erase_screen(*sample);
        return true;
    }

    // How the entry scrolls the whole screen up: with the scroll region made
    // the whole terminal at the repaint, ind at its bottom row (indn for
    // several at once); without csr, dl at its top row. Not where rows scrolled
    // off may come back (db).
    struct ScrollWay {
        enum class Kind : std::uint8_t { none, ind, indn, dl1, dl } kind = Kind::none;
        std::size_t length = 0;
    };
    ScrollWay scroll_way(int shift) const {
        ScrollWay best;
        if (caps_.flag("db")) {
            return best;
        }
        const auto consider = [&](ScrollWay::Kind kind, std::size_t length) {
            if (length != 0 && (best.kind == ScrollWay::Kind::none || length < best.length)) {
                best = {kind, length};
            }
        };
        char bytes[max_expansion];
        const auto steps = static_cast<std::size_t>(shift);
        if (sets_scroll_region()) {
            consider(ScrollWay::Kind::ind, steps * caps_.string("ind").length);
            consider(ScrollWay::Kind::indn, static_cast<std::size_t>(caps_.format("indn", {shift}, bytes)));
        } else {
            consider(ScrollWay::Kind::dl1, steps * caps_.string("dl1").length);
            consider(ScrollWay::Kind::dl, static_cast<std::size_t>(caps_.format("dl", {shift}, bytes)));
        }
        return best;
    }

    void scroll(ScrollWay way, int shift) {
        using Kind = ScrollWay::Kind;
        const bool at_bottom = way.kind == Kind::ind || way.kind == Kind::indn;
        const int row = at_bottom ? rows_ - 1 : 0;
        move_to(0, row, model_.row_cells(row));
        if (way.kind == Kind::indn || way.kind == Kind::dl) {
            char bytes[max_expansion];
            const int length = caps_.format(way.kind == Kind::indn ? ParamCap("indn") : ParamCap("dl"), {shift}, bytes);
            out_.put(std::string_view(bytes, static_cast<std::size_t>(length)));
            return;
        }
        const CapString& once = caps_.string(way.kind == Kind::ind ? StringCap("ind") : StringCap("dl1"));
        for (int step = 0; step < shift; ++step) {
            out_.put(once.view());
        }
    }

    // The listing scrolls the whole screen: where the model's rows are the
    // terminal's rows some way further down, the terminal scrolls up that far
    // and only what differs then is drawn. With ind only where the repaint made
    // the scroll region the whole terminal: an entry without csr cannot say
    // that it is, and one without csr has no region for dl to stay inside.
    bool scroll_if_rows_moved_up() {
        if (!covers_terminal_ || rows_ < 3 || scroll_way(1).kind == ScrollWay::Kind::none) {
            return false;
        }
        for (int row = 0; row < rows_; ++row) {
            if (last_.known_columns[static_cast<std::size_t>(row)] < columns_) {
                return false;
            }
        }
        int in_place = 0;
        for (int row = 0; row < rows_; ++row) {
            in_place += rows_look_alike(model_.row_cells(row), &last_.cell(0, row)) ? 1 : 0;
        }
        int best_shift = 0;
        int best_gain = 0;
        ScrollWay best_way;
        for (int shift = 1; shift < rows_ - 1 && rows_ - shift > in_place + best_gain; ++shift) {
            int moved = 0;
            for (int row = 0; row + shift < rows_; ++row) {
                moved += rows_look_alike(model_.row_cells(row), &last_.cell(0, row + shift)) ? 1 : 0;
            }
            // A row kept saves drawing it; the scroll costs its bytes.
            const int gain = moved - in_place;
            const ScrollWay way = scroll_way(shift);
            if (gain > best_gain && way.length < static_cast<std::size_t>(gain) * 8) {
                best_gain = gain;
                best_shift = shift;
                best_way = way;
            }
        }
        if (best_shift == 0 || out_.room() < best_way.length + 2 * step_reserve + tail_reserve) {
            return false;
        }
        // The rows scrolled in are blank in the attribute in force: the model's
        // own blank of the bottom row where the entry erases in it, else one in
        // the terminal's own colours.
        const Cell bottom = model_.row_cells(rows_ - 1)[0];
        const Cell blank = erasable(look_of(bottom)) ? bottom : Cell{' ', 0x07};
        hide_cursor();
        set_attribute(drawn_attribute(blank));
        scroll(best_way, best_shift);
        for (int row = 0; row + best_shift < rows_; ++row) {
            std::copy_n(&last_.cell(0, row + best_shift), columns_, &last_.cell(0, row));
        }
        for (int row = rows_ - best_shift; row < rows_; ++row) {
            std::fill_n(&last_.cell(0, row), columns_, blank);
        }
        // ind may also return the carriage, as a newline does; dl may leave
        // the cursor's column where it was or at the start.
        last_.cursor_column = -1;
        last_.cursor_row = -1;
        return true;
    }

    // The model's screen from some cell to its end is a blank of one look, where
    // the terminal shows other cells: ed there, where that is shorter than
    // drawing or erasing row by row.
    void erase_below_if_cheaper() {
        const CapString& ed = caps_.string("ed");
        if (ed.empty() || rows_ <= 0 || columns_ <= 0 || out_.room() < 2 * step_reserve + tail_reserve) {
            return;
        }
        const Cell sample = model_.row_cells(rows_ - 1)[columns_ - 1];
        const Look blank = look_of(sample);
        if (!erasable_to_the_edge(blank) || (rows_ != request_.size.rows && blank != default_look())) {
            return;
        }
        int start_row = rows_;
        int start_column = 0;
        for (int row = rows_ - 1; row >= 0; --row) {
            const Cell* now = model_.row_cells(row);
            int column = columns_;
            while (column > 0 && looks_as(now[column - 1], sample, blank)) {
                --column;
            }
            if (column == columns_) {
                break;
            }
            start_row = row;
            start_column = column;
            if (column > 0) {
                break;
            }
        }
        if (start_row >= rows_) {
            return;
        }
        // Row by row, each row's changed cells, or el and a short move.
        const CapString& el = caps_.string("el");
        std::size_t row_by_row = 0;
        for (int row = start_row; row < rows_; ++row) {
            const Cell* now = model_.row_cells(row);
            const Cell* then = &last_.cell(0, row);
            const int known = std::min<int>(last_.known_columns[static_cast<std::size_t>(row)], columns_);
            if (row_as_sent(now, then, known)) {
                continue;
            }
            std::size_t changes = 0;
            for (int column = row == start_row ? start_column : 0; column < columns_; ++column) {
                changes += changed(now, then, known, column) ? 1 : 0;
            }
            row_by_row += el.empty() || changes == 0 ? changes : std::min<std::size_t>(changes, el.length + 2);
        }
        const std::uint8_t attribute = drawn_attribute(sample);
        const std::size_t with_ed =
            ed.length + plan_move(start_column, start_row, model_.row_cells(start_row)).length() +
            (last_.attribute == attribute ? 0 : caps_.attribute[attribute].length);
        if (row_by_row <= with_ed) {
            return;
        }
        ++steps_;
        hide_cursor();
        move_to(start_column, start_row, model_.row_cells(start_row));
        set_attribute(attribute);
        out_.put(ed.view());
        for (int row = start_row; row < rows_; ++row) {
            const int from = row == start_row ? start_column : 0;
            std::copy(model_.row_cells(row) + from, model_.row_cells(row) + columns_, &last_.cell(from, row));
            auto& known = last_.known_columns[static_cast<std::size_t>(row)];
            if (known >= from) {
                known = static_cast<std::uint16_t>(columns_);
            }
        }
    }

    // Where the changed blank at column begins a run of blanks of one look that
    // ech erases in fewer bytes than drawing them (and moving on after them)
    // takes: the run's end; else column itself. limit: where the row's erased
    // rest begins.
    int erased_run_end(const Cell* now, const Cell* then, int known, int column, int row, int limit) const {
        const Look look = look_of(now[column]);
        if (caps_.expansion("ech").form == Expansions::Form::absent || !erasable(look)) {
            return column;
        }
        int end = column;
        std::size_t drawn = 0;
        while (end < limit && looks_as(now[end], now[column], look)) {
            drawn += changed(now, then, known, end) ? glyphs_.length[now[end].code] : 0;
            ++end;
        }
        if (end - column < 2) {
            return column;
        }
        int next = end;
        while (next < columns_ && !changed(now, then, known, next)) {
            ++next;
        }
        // After drawing, the cursor stands at the run's end; after ech, at its start.
        std::size_t after_drawn = 0;
        std::size_t after_erased = 0;
        if (next < columns_) {
            after_drawn = next == end ? 0 : plan_move_from(end, row, next, row, now).length();
            after_erased = plan_move_from(column, row, next, row, now).length();
        }
        char bytes[max_expansion];
        const auto ech = static_cast<std::size_t>(caps_.format("ech", {end - column}, bytes));
        return ech != 0 && ech + after_erased < drawn + after_drawn ? end : column;
    }

    // Returns false when the buffer ran out in this row.
    bool draw_row(int row) {
        if (columns_ <= 0) {
            return true;
        }
        const Cell* now = model_.row_cells(row);
        Cell* then = &last_.cell(0, row);
        auto& row_known = last_.known_columns[static_cast<std::size_t>(row)];
        const int known = std::min<int>(row_known, columns_);
        if (row_as_sent(now, then, known)) {
            return true;
        }
        // The row's rest from blank_rest on is a blank of one look: erased with el
        // where that is shorter than the changed blanks it spares.
        int blank_rest = columns_;
        const Look rest_look = look_of(now[columns_ - 1]);
        while (blank_rest > 0 && looks_as(now[blank_rest - 1], now[columns_ - 1], rest_look)) {
            --blank_rest;
        }
        int rest_changes = 0;
        for (int column = blank_rest; column < columns_; ++column) {
            rest_changes += changed(now, then, known, column) ? 1 : 0;
        }
        const CapString& el = caps_.string("el");
        const bool erase_rest = !el.empty() && erasable_to_the_edge(rest_look) && rest_changes > el.length;

        for (int column = 0; column < columns_; ++column) {
            const Cell cell = now[column];
            if (!changed(now, then, known, column)) {
                continue;
            }
            if (out_.room() < step_reserve + tail_reserve || part_is_full()) {
                row_known = static_cast<std::uint16_t>(std::max<int>(row_known, column));
                return false;
            }
            ++steps_;
            if (erase_rest && column >= blank_rest) {
                hide_cursor();
                move_to(column, row, now);
                set_attribute(drawn_attribute(cell));
                out_.put(el.view());
                std::copy(now + column, now + columns_, then + column);
                break;
            }
            if (const int run_end = erased_run_end(now, then, known, column, row, erase_rest ? blank_rest : columns_);
                run_end > column) {
                hide_cursor();
                move_to(column, row, now);
                set_attribute(drawn_attribute(cell));
                char bytes[max_expansion];
                const int length = caps_.format("ech", {run_end - column}, bytes);
                out_.put(std::string_view(bytes, static_cast<std::size_t>(length)));
                std::copy(now + column, now + run_end, then + column);
                column = run_end - 1;
                continue;
            }
            if (is_scrolling_corner(column, row)) {
                continue;
            }
            hide_cursor();
            move_to(column, row, now);
            set_attribute(drawn_attribute(cell));
            draw_glyph(column, cell.code);
            then[column] = cell;
        }
        row_known = static_cast<std::uint16_t>(columns_);
        return true;
    }

    bool part_is_full() const {
        return request_.part_bytes != 0 && steps_ != 0 && out_.used() >= request_.part_bytes;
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

    // A way for the cursor to a cell: a vertical part and then a horizontal one
    // (the cell's address alone standing as the first), or a gap of the
    // model's glyphs drawn again.
    struct CursorMove {
        std::array<char, max_cursor_address> first{};
        std::array<char, max_cursor_address> second{};
        std::size_t first_length = 0;
        std::size_t second_length = 0;
        std::size_t gap_length = 0;  // non-zero: the gap is drawn again instead
        std::size_t length() const { return gap_length != 0 ? gap_length : first_length + second_length; }
    };

    // A candidate part of a move: a capability's bytes, kept where shorter than
    // the best so far. A capability that the entry lacks has none.
    struct MovePart {
        std::array<char, max_cursor_address> bytes{};
        std::size_t length = 0;
        bool found = false;
        void keep_shorter(std::string_view candidate) {
            if (!candidate.empty() && (!found || candidate.size() < length)) {
                std::copy(candidate.begin(), candidate.end(), bytes.begin());
                length = candidate.size();
                found = true;
            }
        }
        void keep_shorter(const TerminalCaps& caps, ParamCap cap, int parameter) {
            char formatted[max_expansion];
            const int n = caps.format(cap, {parameter}, formatted);
            keep_shorter(std::string_view(formatted, static_cast<std::size_t>(n)));
        }
    };

    // Within a row, from from_column (-1: unknown) to column.
    MovePart horizontal_move(int from_column, int column) const {
        MovePart best;
        if (from_column == column) {
            best.found = true;
            return best;
        }
        if (column == 0) {
            best.keep_shorter(caps_.string("cr").view());
        }
        best.keep_shorter(caps_, "hpa", column);
        if (from_column >= 0) {
            if (column == from_column - 1) {
                best.keep_shorter(caps_.string("cub1").view());
            } else if (column == from_column + 1) {
                best.keep_shorter(caps_.string("cuf1").view());
            }
            if (column < from_column) {
                best.keep_shorter(caps_, "cub", from_column - column);
            } else {
                best.keep_shorter(caps_, "cuf", column - from_column);
            }
        }
        return best;
    }

    CursorMove plan_move(int column, int row, const Cell* now) const {
        return plan_move_from(last_.cursor_column, last_.cursor_row, column, row, now);
    }

    // The shortest way the entry has from one cell to another: a short gap of
    // unchanged cells in the attribute in force drawn again, home, the cell's
    // address, or a move up or down (cuu1, cud1, cuu, cud, vpa) and one along
    // the row (cr, cub1, cuf1, cub, cuf, hpa). now: the model's row of the
    // target, when the target lies inside the model.
    CursorMove plan_move_from(int from_column, int from_row, int column, int row, const Cell* now) const {
        CursorMove best;
        best.first_length =
            static_cast<std::size_t>(format_cursor_address(caps_, column, row, best.first.data()));
        const auto keep = [&](const MovePart& vertical, const MovePart& horizontal) {
            if (vertical.found && horizontal.found && vertical.length + horizontal.length < best.length()) {
                std::copy_n(vertical.bytes.begin(), vertical.length, best.first.begin());
                std::copy_n(horizontal.bytes.begin(), horizontal.length, best.second.begin());
                best.first_length = vertical.length;
                best.second_length = horizontal.length;
            }
        };
        if (column == 0 && row == 0) {
            MovePart home;
            home.keep_shorter(caps_.string("home").view());
            MovePart none;
            none.found = true;
            keep(home, none);
        }
        if (from_row < 0 || from_column < 0) {
            return best;
        }
        // Up or down, keeping the column, or (a cud1 that is a newline, which
        // the terminal's output processing may also take to the first column)
        // to a column not known.
        MovePart keeps_column;
        MovePart loses_column;
        if (row == from_row) {
            keeps_column.found = true;
        } else {
            const std::string_view cud1 = caps_.string("cud1").view();
            const bool cud1_returns = cud1.find_first_of("\r\n") != std::string_view::npos;
            if (row == from_row - 1) {
                keeps_column.keep_shorter(caps_.string("cuu1").view());
            } else if (row == from_row + 1) {
                (cud1_returns ? loses_column : keeps_column).keep_shorter(cud1);
            }
            if (row < from_row) {
                keeps_column.keep_shorter(caps_, "cuu", from_row - row);
            } else {
                keeps_column.keep_shorter(caps_, "cud", row - from_row);
            }
            keeps_column.keep_shorter(caps_, "vpa", row);
        }
        keep(keeps_column, horizontal_move(from_column, column));
        if (loses_column.found) {
            keep(loses_column, horizontal_move(-1, column));
        }
        // A short gap of the row drawn again, where it is no longer.
        if (row == from_row && now != nullptr && from_column < column &&
            column - from_column <= static_cast<int>(max_gap_redrawn) &&
            std::all_of(now + from_column, now + column,
                        [&](Cell gap) { return drawn_attribute(gap) == last_.attribute; })) {
            std::size_t gap_length = 0;
            for (int gap = from_column; gap < column; ++gap) {
                gap_length += glyphs_.length[now[gap].code];
            }
            if (gap_length <= best.length()) {
                best.gap_length = gap_length;
            }
        }
        return best;
    }

    void move_to(int column, int row, const Cell* now) {
        const int from_column = last_.cursor_column;
        if (last_.cursor_row == row && from_column == column) {
            return;
        }
        const CursorMove move = plan_move(column, row, now);
        if (move.gap_length != 0) {
            for (int gap = from_column; gap < column; ++gap) {
                out_.put(glyph_bytes(request_.glyphs, now[gap].code));
                last_.cell(gap, row) = now[gap];
            }
        } else {
            out_.put(std::string_view(move.first.data(), move.first_length));
            out_.put(std::string_view(move.second.data(), move.second_length));
        }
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
            move_to(column, row, row < rows_ && column <= columns_ ? model_.row_cells(row) : nullptr);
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
    const GlyphTable& glyphs_;
    Output out_;
    const int columns_;
    const int rows_;
    // The model fills the terminal: no cell of the terminal lies beyond it.
    const bool covers_terminal_;
    bool cursor_hidden_ = false;
    // The cells drawn or erased in this call: a part holds one at least.
    int steps_ = 0;
};

// FNV-1a: the attribute strings' slots in make_cell_looks.
std::uint32_t hash_bytes(std::string_view bytes) {
    std::uint32_t hash = 2166136261u;
    for (const char byte : bytes) {
        hash = (hash ^ static_cast<unsigned char>(byte)) * 16777619u;
    }
    return hash;
}

}  // namespace

void make_cell_looks(const TerminalCaps& caps, CellLooks& looks) {
    // Attributes whose strings are the same bytes look the same: each gets the
    // first attribute of its string, found through a table of its hashes.
    constexpr std::size_t slots = 512;
    std::array<std::int16_t, slots> first_of_slot;
    first_of_slot.fill(-1);
    for (std::size_t attribute = 0; attribute < 256; ++attribute) {
        const std::string_view bytes = caps.attribute[attribute].view();
        std::size_t slot = hash_bytes(bytes) % slots;
        while (first_of_slot[slot] >= 0 &&
               caps.attribute[static_cast<std::size_t>(first_of_slot[slot])].view() != bytes) {
            slot = (slot + 1) % slots;
        }
        if (first_of_slot[slot] < 0) {
            first_of_slot[slot] = static_cast<std::int16_t>(attribute);
        }
        looks.on_glyph[attribute] = static_cast<std::uint8_t>(first_of_slot[slot]);
    }
    // A blank shows its background only: with colours, as light grey on it
    // would; without, reverse shows (and the bold that may brighten it), and
    // on black nothing at all.
    for (std::size_t attribute = 0; attribute < 256; ++attribute) {
        const std::size_t background = attribute & 0x70;
        const std::size_t shown = caps.number("colors") > 0 ? (background | 0x07) : background == 0 ? 0x07 : attribute & 0x7F;
        looks.on_blank[attribute] = looks.on_glyph[shown];
    }
}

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
