#include "platform/linux/terminal/terminal_view.hpp"

#include <sys/ioctl.h>
#include <termios.h>

#include <algorithm>
#include <cassert>
#include <cstring>

#include "platform/linux/process/clock.hpp"

namespace pp::platform {
namespace {

// A tenth of a second of the link: what may be ahead of it, and the size of a
// part; never less than a part that holds a few cells with their addresses.
constexpr std::uint64_t link_window_us = 100'000;
constexpr std::size_t min_link_part = 128;
// The longest pause before the next look at the link.
constexpr std::uint64_t max_link_wait_ms = 100;

}  // namespace

std::uint32_t link_bytes_per_second(const termios& modes) {
    // Every pseudo-terminal starts at 38400 and nothing behind one sets it: only
    // a lower speed is a link's (a serial line's), ten bits a byte.
    struct SpeedRate {
        speed_t speed;
        std::uint32_t baud;
    };
    constexpr SpeedRate rates[] = {{B50, 50},     {B75, 75},     {B110, 110},   {B134, 134},   {B150, 150},
                                   {B200, 200},   {B300, 300},   {B600, 600},   {B1200, 1200}, {B1800, 1800},
                                   {B2400, 2400}, {B4800, 4800}, {B9600, 9600}, {B19200, 19200}};
    const speed_t speed = ::cfgetospeed(&modes);
    for (const SpeedRate& rate : rates) {
        if (rate.speed == speed) {
            return rate.baud / 10;
        }
    }
    return 0;
}

std::size_t bytes_held_by_driver(int fd) {
    int held = 0;
    return ::ioctl(fd, TIOCOUTQ, &held) == 0 && held > 0 ? static_cast<std::size_t>(held) : 0;
}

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

std::size_t TerminalView::part_bytes() const {
    return link_rate_ == 0 ? 0 : std::max<std::size_t>(min_link_part, link_rate_ * link_window_us / 1'000'000);
}

// What the link has carried since the last look, at its rate; the driver's own
// count where it gives one and it is more.
int TerminalView::link_wait_ms(const TerminalOutput& out) {
    if (link_rate_ == 0 || !out.link_pacing_allowed()) {
        return 0;
    }
    const std::uint64_t now = monotonic_us(ClockGrain::fine);
    const std::uint64_t carried = (now - link_clock_us_) * link_rate_ / 1'000'000;
    if (carried >= link_ahead_) {
        link_ahead_ = 0;
        link_clock_us_ = now;
    } else {
        link_ahead_ -= carried;
        link_clock_us_ += carried * 1'000'000 / link_rate_;
    }
    const std::uint64_t ahead = std::max<std::uint64_t>(link_ahead_, out.held_by_link());
    const std::uint64_t allowed = link_rate_ * link_window_us / 1'000'000;
    if (ahead <= allowed) {
        return 0;
    }
    return static_cast<int>(std::clamp<std::uint64_t>((ahead - allowed) * 1000 / link_rate_, 1, max_link_wait_ms));
}

void TerminalView::start_frame(const Display& display, std::string_view suffix, bool& suffix_queued) {
    request_ = RenderRequest{.glyphs = glyphs_,
                             .size = size_,
                             .repaint_all = repaint_,
                             .ring_bell = display.bells() != bells_rung_,
                             .part_bytes = part_bytes()};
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
            const std::size_t taken =
                out.write_some(output_.data() + pending_begin_, pending_end_ - pending_begin_);
            pending_begin_ += taken;
            link_ahead_ += taken;
            if (pending_begin_ < pending_end_) {
                return false;
            }
        }
        if (frame_complete_) {
            return true;
        }
        held_for_link_ = link_wait_ms(out) > 0;
        if (held_for_link_) {
            return false;
        }
        build_next_part(display, suffix, suffix_queued);
    }
}

// What the terminal got of the frame is unknown to the frame's next parts: the
// next frame draws every cell.
void TerminalView::give_up_frame() {
    held_for_link_ = false;
    pending_begin_ = pending_end_ = 0;
    frame_complete_ = true;
    repaint_ = true;
}

void TerminalView::advance(const Display& display, TerminalOutput& out) {
    note_turn(monotonic_us(ClockGrain::coarse));
    bool no_suffix = true;
    if (send_pending(display, out, {}, no_suffix) && frame_needed(display)) {
        held_for_link_ = link_wait_ms(out) > 0;
        if (!held_for_link_) {
            start_frame(display, {}, no_suffix);
            send_pending(display, out, {}, no_suffix);
        }
    }
}

// The suffix and whether it is queued are this call's own: a call made from
// inside the wait (a suspend, a stop) finishes the frame with its own suffix.
void TerminalView::update_or_stop(const Display& display, TerminalOutput& out, std::string_view suffix) {
    bool suffix_queued = suffix.empty();
    for (;;) {
        if (!send_pending(display, out, suffix, suffix_queued)) {
            if (!out.wait_writable_or_stop(held_for_link_ ? link_wait_ms(out) : -1)) {
                give_up_frame();
                return;
            }
            continue;
        }
        if (frame_needed(display)) {
            if (const int wait_ms = link_wait_ms(out); wait_ms > 0) {
                held_for_link_ = true;
                if (!out.wait_writable_or_stop(wait_ms)) {
                    give_up_frame();
                    return;
                }
                continue;
            }
            held_for_link_ = false;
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
