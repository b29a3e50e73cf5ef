/*
 * Turns a stream of terminal output into cells, a cursor and a pen, the rendition that new glyphs
 * take. play() splits the bytes into control characters, escapes and UTF-8 glyphs; CSI sequences
 * go on to control_sequence(), which moves, erases or scrolls, and passes colour and attribute
 * codes to select_graphic_rendition(). Positions are 0-based inside and 1-based in CSI sequences.
 * State carries over from one play() to the next, but an unfinished sequence does not, so each
 * must arrive whole in one call. Sequences refused or not recognised add a note to unknown_ and
 * playing usually goes on.
 */
#include "tests/platform/terminal_model.hpp"

#include <algorithm>
#include <cstdio>

namespace pp::platform::emulated {

// The scroll region starts as the whole screen. Both sizes must be at least 1, since the cursor is
// clamped to columns - 1 and rows - 1.
TerminalModel::TerminalModel(int columns, int rows, EscapeSet escapes, EraseColour erase)
    : columns_(columns), rows_(rows), escapes_(escapes), erase_(erase),
      cells_(static_cast<std::size_t>(columns * rows)), bottom_(rows - 1) {}

ModelCell TerminalModel::blank() const {
    ModelCell cell;
    // Only the background carries over from the pen: with background 4 and bold in force, an
    // erased cell is a space on 4, not bold, with the terminal's own foreground.
    if (erase_ == EraseColour::in_force) {
        cell.rendition.background = pen_.background;
    }
    return cell;
}

void TerminalModel::erase(int column, int row, int count) {
    // The count is clipped at the right edge, so callers pass columns_ to mean "to the end of the
    // row": from column 70 of 80, a count of 80 erases 70 to 79. The cursor does not move.
    const int end = std::min(columns_, column + count);
    for (int c = column; c < end; ++c) {
        cells_[index(c, row)] = blank();
    }
}

void TerminalModel::scroll_up(int top, int bottom, int count) {
    for (int step = 0; step < count; ++step) {
        // Copies from the top down, so each row is read before it is overwritten. The row left
        // free at the bottom is blanked at every step, so a count beyond the height of the region
        // simply clears it.
        for (int row = top; row < bottom; ++row) {
            std::copy_n(&cells_[index(0, row + 1)], columns_, &cells_[index(0, row)]);
        }
        erase(0, bottom, columns_);
    }
}

void TerminalModel::scroll_down(int top, int bottom, int count) {
    for (int step = 0; step < count; ++step) {
        // Runs from the bottom up, the reverse of scroll_up(); in the other order the top row
        // would be copied over all the rows below it.
        for (int row = bottom; row > top; --row) {
            std::copy_n(&cells_[index(0, row - 1)], columns_, &cells_[index(0, row)]);
        }
        erase(0, top, columns_);
    }
}

void TerminalModel::set_scroll_region(int top, int bottom) {
    // Keeps the region on the screen and at least two rows high, as the scrolling code indexes
    // rows by it unchecked. A refused region also leaves the cursor and a pending wrap as they
    // were.
    if (top < 0 || bottom >= rows_ || top >= bottom) {
        return;
    }
    top_ = top;
    bottom_ = bottom;
    wrap_pending_ = false;
    row_ = column_ = 0;
}

void TerminalModel::line_feed() {
    wrap_pending_ = false;
    column_ = 0;
    // Only the region's last row scrolls. With 24 rows and a region of 0 to 9, a line feed on row
    // 9 scrolls, while on row 23 the cursor stays in that row and nothing moves.
    if (row_ == bottom_) {
        scroll_up(top_, bottom_, 1);
    } else if (row_ < rows_ - 1) {
        ++row_;
    }
}

void TerminalModel::put_glyph(char32_t glyph) {
    // The wrap is put off until another glyph comes: on 80 columns the 80th glyph leaves the
    // cursor at column 79, and the 81st first goes to column 0 of the next row. So filling the
    // bottom right cell does not scroll by itself.
    if (wrap_pending_) {
        line_feed();
    }
    cells_[index(column_, row_)] = ModelCell{glyph, pen_};
    if (column_ == columns_ - 1) {
        wrap_pending_ = true;
    } else {
        ++column_;
    }
}

void TerminalModel::note_unknown(std::string_view what) {
    unknown_ += std::string(what) + " ";
}

void TerminalModel::select_graphic_rendition(const std::vector<int>& values) {
    // A sequence without numbers resets the pen, as a 0 does. Codes apply from left to right, so
    // 1;0;31 ends as colour 1 without bold.
    if (values.empty()) {
        pen_ = Rendition{};
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
        const int value = values[i];
        if (value == 0) {
            pen_ = Rendition{};
        } else if (value == 1) {
            pen_.bold = true;
        } else if (value == 5) {
            pen_.blink = true;
        } else if (value == 7) {
            pen_.reverse = true;
        } else if (value == 10) {
            // The primary font (linux's sgr0).
        } else if (value == 22) {
            pen_.bold = false;
        } else if (value == 25) {
            pen_.blink = false;
        } else if (value == 27) {
            pen_.reverse = false;
        } else if (value >= 30 && value <= 37) {
            pen_.foreground = value - 30;
        } else if (value == 39) {
            pen_.foreground = -1;
        } else if (value >= 40 && value <= 47) {
            pen_.background = value - 40;
        } else if (value == 49) {
            pen_.background = -1;
        } else if (value >= 90 && value <= 97) {
            // The bright colours follow the eight plain ones: 94 becomes 12.
            pen_.foreground = value - 90 + 8;
        } else if (value >= 100 && value <= 107) {
            pen_.background = value - 100 + 8;
        } else if ((value == 38 || value == 48) && i + 2 < values.size() && values[i + 1] == 5) {
            (value == 38 ? pen_.foreground : pen_.background) = values[i + 2];
            // Steps over the 5 and the colour number. Otherwise 38;5;1 would go on to set blink
            // for the 5 and bold for the 1. A 38 or 48 in another form, or cut short, is noted as
            // unknown.
            i += 2;
        } else {
            note_unknown("SGR " + std::to_string(value));
        }
    }
}

void TerminalModel::control_sequence(std::string_view parameters, char final_byte) {
    // cons25's cursor shape ("ESC [ = n C"): nothing that a cell shows.
    if (escapes_ == EscapeSet::ansi && !parameters.empty() && parameters[0] == '=' && final_byte == 'C') {
        return;
    }
    const bool private_mode = !parameters.empty() && parameters[0] == '?';
    // The mark is taken off so that the number parser below meets only digits and semicolons.
    if (private_mode) {
        parameters.remove_prefix(1);
    }
    // Refused before anything changes, so the grid stays as it was and the note shows which
    // sequence the terminal type lacks.
    if (escapes_ == EscapeSet::vt100 && std::string_view("XSLMGd`x").find(final_byte) != std::string_view::npos) {
        note_unknown(std::string("CSI ") + final_byte + " on a VT100");
        return;
    }
    std::vector<int> values;
    // "5;10" gives 5 and 10, and an empty field counts as 0. Without parameters the list stays
    // empty, which J, K and m test for themselves.
    if (!parameters.empty()) {
        int value = 0;
        for (const char c : parameters) {
            if (c == ';') {
                values.push_back(value);
                value = 0;
            } else {
                value = value * 10 + (c - '0');
            }
        }
        values.push_back(value);
    }
    // A missing or zero parameter takes the fallback, so both "CSI A" and "CSI 0 A" move up one
    // row. J, K and m read the values directly, because 0 has a meaning of its own there.
    const auto at = [&](std::size_t i, int fallback) {
        return i < values.size() && values[i] != 0 ? values[i] : fallback;
    };
    if (private_mode) {
        // The cursor shown or hidden; its blinking (xterm's cnorm) and its shape
        // (linux's) change nothing here.
        if (values.size() == 1 && values[0] == 25 && (final_byte == 'h' || final_byte == 'l')) {
            visible_ = final_byte == 'h';
        } else if (!(values.size() == 1 && values[0] == 12) && final_byte != 'c') {
            note_unknown("CSI ?" + std::string(parameters) + final_byte);
        }
        // Leaves before the pending wrap is cleared: showing or hiding the cursor does not move
        // it.
        return;
    }
    // A colour change between the glyph in the last column and the next one must keep the wrap, or
    // that next glyph would overwrite the last column.
    if (final_byte != 'm') {
        wrap_pending_ = false;
    }
    switch (final_byte) {
    case 'H':
        // The row comes first and counts from 1. Values off the screen stop at its edge: row 99 of
        // 24 becomes row 23.
        row_ = std::clamp(at(0, 1) - 1, 0, rows_ - 1);
        column_ = std::clamp(at(1, 1) - 1, 0, columns_ - 1);
        break;
    case 'J':
        if (values.empty() || values[0] == 0) {
            // The cursor's own row is erased from the cursor on, the rows below it in full.
            erase(column_, row_, columns_);
            for (int row = row_ + 1; row < rows_; ++row) {
                erase(0, row, columns_);
            }
        } else if (values[0] == 2) {
            for (int row = 0; row < rows_; ++row) {
                erase(0, row, columns_);
            }
        } else {
            note_unknown("ED " + std::to_string(values[0]));
        }
        break;
    case 'K':
        if (values.empty() || values[0] == 0) {
            erase(column_, row_, columns_);
        } else {
            note_unknown("EL " + std::to_string(values[0]));
        }
        break;
    case 'X':
        erase(column_, row_, at(0, 1));
        break;
    case 'G':
    case '`':  // cons25's HPA
        column_ = std::clamp(at(0, 1) - 1, 0, columns_ - 1);
        break;
    case 'd':
        row_ = std::clamp(at(0, 1) - 1, 0, rows_ - 1);
        break;
    // Up and down stop at the scroll region's edge from inside it, at the
    // screen's from outside.
    case 'A':
        // With a region of 5 to 10, moving up 9 from row 7 stops at row 5, but from row 2 it stops
        // at row 0.
        row_ = std::max(row_ - at(0, 1), row_ >= top_ ? top_ : 0);
        break;
    case 'B':
        row_ = std::min(row_ + at(0, 1), row_ <= bottom_ ? bottom_ : rows_ - 1);
        break;
    case 'x':  // cons25's op: the terminal's own colours
        pen_.foreground = pen_.background = -1;
        break;
    case 'C':
        column_ = std::min(column_ + at(0, 1), columns_ - 1);
        break;
    case 'D':
        column_ = std::max(column_ - at(0, 1), 0);
        break;
    case 'S':
        scroll_up(top_, bottom_, at(0, 1));
        break;
    case 'L':
        if (row_ >= top_ && row_ <= bottom_) {
            // The cursor's row serves as the top of the scroll, so rows above it stay. In a region
            // of 2 to 9, two lines inserted at row 4 blank rows 4 and 5, move the old row 4 to row
            // 6 and lose the old rows 8 and 9.
            scroll_down(row_, bottom_, at(0, 1));
        }
        column_ = 0;
        break;
    case 'M':
        if (row_ >= top_ && row_ <= bottom_) {
            // The rows below the cursor close up and blank rows enter at the region's bottom; rows
            // beneath the region do not move.
            scroll_up(row_, bottom_, at(0, 1));
        }
        column_ = 0;
        break;
    case 'r':
        // Without parameters this gives 0 and rows_ - 1, the whole screen again; like any accepted
        // region it also sends the cursor home.
        set_scroll_region(at(0, 1) - 1, at(1, rows_) - 1);
        break;
    case 'm':
        select_graphic_rendition(values);
        break;
    default:
        note_unknown("CSI " + std::string(parameters) + final_byte);
    }
}

void TerminalModel::play(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        // An ESC that is the last byte has nothing to select a sequence, so it falls to the
        // control characters below and is noted as 0x1B.
        if (byte == 0x1B && i + 1 < bytes.size()) {
            const char next = bytes[i + 1];
            if (escapes_ != EscapeSet::vt52 && next == '[') {
                std::size_t end = i + 2;
                while (end < bytes.size() && (bytes[end] == '?' || bytes[end] == '=' || bytes[end] == ';' ||
                                              (bytes[end] >= '0' && bytes[end] <= '9'))) {
                    ++end;
                }
                // No final byte came, so there is nothing to carry out and no byte left to play.
                if (end == bytes.size()) {
                    note_unknown("a control sequence cut short");
                    return;
                }
                // For "ESC [ 5;10 H" this passes "5;10" and 'H'; playing resumes after the final
                // byte.
                control_sequence(bytes.substr(i + 2, end - i - 2), bytes[end]);
                i = end + 1;
            } else if (escapes_ != EscapeSet::vt52 && next == '(' && i + 2 < bytes.size()) {
                // The ASCII set designated (part of xterm's sgr0); any other set would draw
                // other glyphs.
                if (bytes[i + 2] != 'B') {
                    note_unknown(std::string("ESC ( ") + bytes[i + 2]);
                }
                i += 3;
            } else if (escapes_ == EscapeSet::vt52 && next == 'Y' && i + 3 < bytes.size()) {
                wrap_pending_ = false;
                // Row, then column, one byte each with 32 added: a space is 0 and '%' (37) is 5.
                row_ = std::clamp(bytes[i + 2] - 32, 0, rows_ - 1);
                column_ = std::clamp(bytes[i + 3] - 32, 0, columns_ - 1);
                i += 4;
            } else if (escapes_ == EscapeSet::vt52) {
                wrap_pending_ = false;
                switch (next) {
                case 'H': row_ = column_ = 0; break;
                case 'J':
                    erase(column_, row_, columns_);
                    for (int row = row_ + 1; row < rows_; ++row) {
                        erase(0, row, columns_);
                    }
                    break;
                case 'K': erase(column_, row_, columns_); break;
                // The VT52 moves go one cell at a time and stop at the screen's edges, whatever
                // the scroll region.
                case 'A': row_ = std::max(row_ - 1, 0); break;
                case 'B': row_ = std::min(row_ + 1, rows_ - 1); break;
                case 'C': column_ = std::min(column_ + 1, columns_ - 1); break;
                case 'D': column_ = std::max(column_ - 1, 0); break;
                default: note_unknown(std::string("ESC ") + next);
                }
                i += 2;
            } else {
                note_unknown(std::string("ESC ") + next);
                // Only ESC and the byte after it are skipped; what follows is played as ordinary
                // input.
                i += 2;
            }
            continue;
        }
        if (byte < 0x20 || byte == 0x7F) {
            switch (byte) {
            case '\r': wrap_pending_ = false; column_ = 0; break;
            case '\n': line_feed(); break;
            case '\b': wrap_pending_ = false; column_ = std::max(column_ - 1, 0); break;
            case '\a': ++bells_; break;
            // The first character set in use again (linux's sgr0).
            case 0x0F: break;
            default: {
                char text[8];
                std::snprintf(text, sizeof text, "0x%02X", byte);
                note_unknown(text);
            }
            }
            ++i;
            continue;
        }
        // The lead byte gives the length in UTF-8, and the mask keeps its payload bits. For E2 94
        // 80 the length is 3 and the value starts as 2; six bits from each later byte make it
        // 0x94, then 0x2500.
        const std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
        char32_t value = length == 1 ? byte : byte & (0x7F >> length);
        // The second condition keeps a character cut off at the end of the input from being read
        // past it; the bits gathered so far are then drawn.
        for (std::size_t k = 1; k < length && i + k < bytes.size(); ++k) {
            value = (value << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
        }
        put_glyph(value);
        i += length;
    }
}

}  // namespace pp::platform::emulated
