#include "platform/linux/terminal_view.hpp"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "platform/linux/clock.hpp"

namespace pp::platform {

bool TerminalView::clock_says_turn_due() {
    const std::uint64_t now = monotonic_us(ClockGrain::coarse);
    const std::uint64_t since_turn = now - last_turn_us_;
    const std::uint64_t since_reading = now - last_clock_us_;
    last_clock_us_ = now;
    if (since_turn < update_interval_us) {
        // The next reading after about a quarter of what is left of the
        // interval, at the rate of the statements since this one. The coarse
        // clock moves by the kernel's tick: where it has not moved, the count
        // doubles.
        const std::uint64_t left = update_interval_us - since_turn;
        const std::uint64_t next = since_reading == 0 ? std::uint64_t{statements_per_reading_} * 2
                                                      : statements_per_reading_ * (left / 4) / since_reading;
        statements_per_reading_ =
            static_cast<std::uint32_t>(std::clamp<std::uint64_t>(next, 1, max_statements_between_clock_reads));
    }
    statements_to_reading_ = statements_per_reading_;
    return since_turn >= update_interval_us;
}

void TerminalView::note_turn(std::uint64_t now_us) {
    last_turn_us_ = now_us;
    last_clock_us_ = now_us;
}

bool TerminalView::frame_needed(const Display& display) const {
    return repaint_ || display.bells() != bells_rung_ || display.changes() != drawn_changes_;
}

void TerminalView::start_frame(const Display& display, std::string_view suffix, bool& suffix_queued) {
    request_ = RenderRequest{
        .glyphs = glyphs_, .size = size_, .repaint_all = repaint_, .ring_bell = display.bells() != bells_rung_};
    repaint_ = false;
    bells_rung_ = display.bells();
    frame_complete_ = false;
    build_next_part(display, suffix, suffix_queued);
}

// A frame's part fills the buffer at most; the suffix is copied behind its last
// part, into room kept for it, so that it goes out in the same write.
void TerminalView::build_next_part(const Display& display, std::string_view suffix, bool& suffix_queued) {
    assert(pending_begin_ == pending_end_);
    const std::size_t reserved = suffix_queued ? 0 : suffix.size();
    assert(reserved + min_render_buffer <= output_.size());
    const RenderResult result =
        render_frame(frame_, display, caps_, request_, std::span<char>(output_.data(), output_.size() - reserved));
    pending_begin_ = 0;
    pending_end_ = result.length;
    request_.repaint_all = false;
    request_.ring_bell = false;
    frame_complete_ = result.complete;
    if (result.complete) {
        // Every cell was compared with the display as it is now.
        drawn_changes_ = display.changes();
        if (reserved != 0) {
            std::memcpy(output_.data() + pending_end_, suffix.data(), suffix.size());
            pending_end_ += suffix.size();
            suffix_queued = true;
        }
    }
}

bool TerminalView::send_pending(const Display& display, TerminalOutput& out, std::string_view suffix,
                                bool& suffix_queued) {
    for (;;) {
        if (pending_begin_ < pending_end_) {
            pending_begin_ += out.write_some(output_.data() + pending_begin_, pending_end_ - pending_begin_);
            if (pending_begin_ < pending_end_) {
                return false;
            }
        }
        if (frame_complete_) {
            return true;
        }
        build_next_part(display, suffix, suffix_queued);
    }
}

// What the terminal got of the frame is unknown to the frame's next parts: the
// next frame draws every cell.
void TerminalView::give_up_frame() {
    pending_begin_ = pending_end_ = 0;
    frame_complete_ = true;
    repaint_ = true;
}

void TerminalView::advance(const Display& display, TerminalOutput& out) {
    note_turn(monotonic_us(ClockGrain::coarse));
    bool no_suffix = true;
    if (send_pending(display, out, {}, no_suffix) && frame_needed(display)) {
        start_frame(display, {}, no_suffix);
        send_pending(display, out, {}, no_suffix);
    }
}

// The suffix and whether it is queued are this call's own: a call made from
// inside the wait (a suspend, a stop) finishes the frame with its own suffix.
void TerminalView::update_or_stop(const Display& display, TerminalOutput& out, std::string_view suffix) {
    bool suffix_queued = suffix.empty();
    for (;;) {
        if (!send_pending(display, out, suffix, suffix_queued)) {
            if (!out.wait_writable_or_stop()) {
                give_up_frame();
                return;
            }
            continue;
        }
        if (frame_needed(display)) {
            start_frame(display, suffix, suffix_queued);
        } else if (!suffix_queued) {
            std::memcpy(output_.data(), suffix.data(), suffix.size());
            pending_begin_ = 0;
            pending_end_ = suffix.size();
            suffix_queued = true;
        } else {
            break;
        }
    }
    note_turn(monotonic_us(ClockGrain::coarse));
}

}  // namespace pp::platform
