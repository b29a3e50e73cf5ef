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
        return column >= known || look_of(now[column]) != look_of(then[column]);
    }
    bool rows_look_alike(const Cell* now, const Cell* then) const {
        if (std::equal(now, now + columns_, then)) {
            return true;
        }
        for (int column = 0; column < columns_; ++column) {
            if (look_of(now[column]) != look_of(then[column])) {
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
            if (known == columns_ && std::equal(now, now + columns_, then)) {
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
                left_to_draw += look_of(now[column]) != cleared ? 1 : 0;
            }
        }
        if (left_to_draw + clear_margin >= changes) {
            return false;
        }
        erase_screen(*sample);
        return true;
    }

    // The listing scrolls the whole screen: where the model's rows are the
    // terminal's rows some way further down, the terminal scrolls up that far
    // (ind at the bottom row, once a row) and only what differs then is drawn.
    // Only where the repaint made the scroll region the whole terminal: an
    // entry without csr cannot say that it is.
    bool scroll_if_rows_moved_up() {
        const CapString& ind = caps_.string("ind");
        if (ind.empty() || !sets_scroll_region() || !covers_terminal_ || rows_ < 3) {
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
        for (int shift = 1; shift < rows_ - 1 && rows_ - shift > in_place + best_gain; ++shift) {
            int moved = 0;
            for (int row = 0; row + shift < rows_; ++row) {
                moved += rows_look_alike(model_.row_cells(row), &last_.cell(0, row + shift)) ? 1 : 0;
            }
            // A row kept saves drawing it; each row scrolled costs ind.
            const int gain = moved - in_place;
            if (gain > best_gain && static_cast<std::size_t>(shift) * ind.length < static_cast<std::size_t>(gain) * 8) {
                best_gain = gain;
                best_shift = shift;
            }
        }
        if (best_shift == 0 ||
            out_.room() < static_cast<std::size_t>(best_shift) * ind.length + 2 * step_reserve + tail_reserve) {
            return false;
        }
        // The rows scrolled in are blank in the attribute in force: the model's
        // own blank of the bottom row where the entry erases in it, else one in
        // the terminal's own colours.
        const Cell bottom = model_.row_cells(rows_ - 1)[0];
        const Cell blank = erasable(look_of(bottom)) ? bottom : Cell{' ', 0x07};
        hide_cursor();
        set_attribute(drawn_attribute(blank));
        move_to(0, rows_ - 1, model_.row_cells(rows_ - 1));
        for (int step = 0; step < best_shift; ++step) {
            out_.put(ind.view());
        }
        for (int row = 0; row + best_shift < rows_; ++row) {
            std::copy_n(&last_.cell(0, row + best_shift), columns_, &last_.cell(0, row));
        }
        for (int row = rows_ - best_shift; row < rows_; ++row) {
            std::fill_n(&last_.cell(0, row), columns_, blank);
        }
        // ind may also return the carriage, as a newline does.
        last_.cursor_column = -1;
        last_.cursor_row = -1;
        return true;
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
        if (known == columns_ && std::equal(now, now + columns_, then)) {
            return true;
        }
        // The row's rest from blank_rest on is a blank of one look: erased with el
        // where that is shorter than the changed blanks it spares.
        int blank_rest = columns_;
        const Look rest_look = look_of(now[columns_ - 1]);
        while (blank_rest > 0 && look_of(now[blank_rest - 1]) == rest_look) {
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

    // The shortest way the entry has from where the cursor stands: a short gap
    // of unchanged cells in the attribute in force drawn again, cr, cub1, cuf1,
    // home, or the cell's address. now: the model's row of the target, when the
    // target lies inside the model.
    void move_to(int column, int row, const Cell* now) {
        const int from_column = last_.cursor_column;
        if (last_.cursor_row == row && from_column == column) {
            return;
        }
        char address[max_cursor_address];
        const auto address_length = static_cast<std::size_t>(format_cursor_address(caps_, column, row, address));
        std::string_view best(address, address_length);
        std::size_t gap_length = 0;
        const bool same_row = last_.cursor_row == row && from_column >= 0;
        if (same_row && now != nullptr && from_column < column &&
            column - from_column <= static_cast<int>(max_gap_redrawn) &&
            std::all_of(now + from_column, now + column,
                        [&](Cell gap) { return drawn_attribute(gap) == last_.attribute; })) {
            for (int gap = from_column; gap < column; ++gap) {
                gap_length += glyphs_.length[now[gap].code];
            }
        }
        auto consider = [&](bool usable, const CapString& cap) {
            if (usable && !cap.empty() && cap.length < best.size()) {
                best = cap.view();
            }
        };
        consider(same_row && column == 0, caps_.string("cr"));
        consider(same_row && column == from_column - 1, caps_.string("cub1"));
        consider(same_row && column == from_column + 1, caps_.string("cuf1"));
        consider(column == 0 && row == 0, caps_.string("home"));
        if (gap_length != 0 && gap_length <= best.size()) {
            for (int gap = from_column; gap < column; ++gap) {
                out_.put(glyph_bytes(request_.glyphs, now[gap].code));
                last_.cell(gap, row) = now[gap];
            }
        } else {
            out_.put(best);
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
