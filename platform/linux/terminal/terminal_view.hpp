// The terminal as a view of the display: the last frame sent, the capabilities
// it is drawn with, the pacing of updates and the one buffer they are built in.
// A frame that the terminal does not take at once is kept and finished later, so
// that output never waits for a slow terminal; only the callers that must show
// everything (a key wait, a stop, a resume) wait for it. On a link of a known
// rate (a serial line's speed) the view writes no further ahead of what the
// link has carried than it carries in a tenth of a second, a frame in parts of
// about that size, each built from the display as it is when its turn comes:
// a newer state (an echo, ^C, a prompt, the last screen) takes the place of the
// unsent rest of a stale frame instead of queuing behind it.
#pragma once

#include <termios.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/display.hpp"
#include "platform/frame_renderer.hpp"
#include "platform/terminal_caps.hpp"
#include "platform/terminal_size.hpp"

namespace pp::platform {

// Where the view's bytes go.
class TerminalOutput {
public:
    // Writes as much as the terminal takes now, without waiting: the count taken.
    // A terminal that went away takes nothing.
    virtual std::size_t write_some(const char* bytes, std::size_t count) = 0;
    // Waits until the terminal takes bytes again, or at most timeout_ms where it
    // is not negative, serving the run's signals meanwhile; false when the rest
    // should be given up (the terminal went away, or the run is ending and was
    // asked to end at once).
    virtual bool wait_writable_or_stop(int timeout_ms = -1) = 0;
    // The bytes that the terminal's driver holds and has not yet sent on the
    // link, where the driver says (TIOCOUTQ on a serial line); 0 where not.
    virtual std::size_t held_by_link() const { return 0; }
    // False where the run is ending at once: the rest goes as fast as the
    // terminal takes it.
    virtual bool link_pacing_allowed() const { return true; }

protected:
    ~TerminalOutput() = default;
};

// The rate of the link behind the terminal in bytes a second, from the output
// speed of its modes where that is a serial line's; 0 where not known.
std::uint32_t link_bytes_per_second(const termios& modes);
// TIOCOUTQ: what the driver holds and has not sent; 0 where it does not say.
std::size_t bytes_held_by_driver(int fd);

class TerminalView {
public:
    // While output goes on without a key wait, the terminal is brought up to date
    // at most this often: a long listing costs a bounded number of writes per second.
    static constexpr std::uint64_t update_interval_us = 1'000'000 / 50;

    TerminalCaps& caps() { return caps_; }
    void set_glyphs(GlyphMode glyphs) { glyphs_ = glyphs; }
    void set_size(TerminalSize size) { size_ = size; }
    // Start-up, resume, resize: the next frame clears and draws every cell.
    void request_repaint() { repaint_ = true; }
    // The link's rate in bytes a second, 0 where it is not known (the view then
    // writes whatever the terminal takes).
    void set_link_rate(std::uint32_t bytes_per_second) { link_rate_ = bytes_per_second; }

    // Output goes on, one statement more: true when the view should take a turn
    // (a repaint waits, or the interval passed). The clock is read only every
    // few statements, as many as the rate of the last ones says will take a
    // fraction of the interval.
    bool turn_due() {
        if (!repaint_ && --statements_to_reading_ != 0) {
            return false;
        }
        return repaint_ || clock_says_turn_due();
    }
    // The turn, never waiting: the rest of the frame being sent, or else a new
    // frame of the display as it is now. Frames that would have come while the
    // terminal was still taking one are skipped.
    void advance(const Display& display, TerminalOutput& out);
    // Waits until the terminal shows the display, then sends suffix (bytes that
    // end the run's use of the terminal); nothing when nothing changed and there
    // is no suffix.
    void update_or_stop(const Display& display, TerminalOutput& out, std::string_view suffix = {});

    // Bytes of a frame that the terminal has not taken yet, or parts of it not
    // yet built, that a wait for the terminal's room would move on; not the
    // parts held back for a link that has not carried the last ones yet, which
    // the next turn sends.
    bool sending() const { return (pending_begin_ < pending_end_ || !frame_complete_) && !held_for_link_; }

private:
    // Holds a whole 80x25 repaint even with an attribute change at every cell; a
    // larger frame goes out in several parts.
    static constexpr std::size_t output_capacity = 64 * 1024;
    // Bounds of the statements between two readings of the clock.
    static constexpr std::uint32_t max_statements_between_clock_reads = 1024;

    // Out of line: turn_due is in line at every statement, and its common
    // answer, a count down, needs no frame for the clock's.
    [[gnu::noinline]] bool clock_says_turn_due();
    bool frame_needed(const Display& display) const;
    // suffix: bytes to send behind the frame's last part, unless suffix_queued.
    void start_frame(const Display& display, std::string_view suffix, bool& suffix_queued);
    void build_next_part(const Display& display, std::string_view suffix, bool& suffix_queued);
    // Writes what is pending, building the frame's next parts as room comes;
    // true when the whole frame has gone.
    bool send_pending(const Display& display, TerminalOutput& out, std::string_view suffix, bool& suffix_queued);
    void give_up_frame();
    void note_turn(std::uint64_t now_us);
    // Paced: how long to let the link carry what is ahead before the next
    // part, in milliseconds; 0 when the next part may go now.
    int link_wait_ms(const TerminalOutput& out);
    std::size_t part_bytes() const;

    TerminalFrame frame_;
    TerminalCaps caps_;
    // Only the bytes built are read: left without values until then, so that
    // the view's 64 KiB cost a start only the pages that its frames use.
    std::array<char, output_capacity> output_;
    // output_[pending_begin_, pending_end_): built and not yet taken.
    std::size_t pending_begin_ = 0;
    std::size_t pending_end_ = 0;
    // The frame's last part has been built.
    bool frame_complete_ = true;
    RenderRequest request_;
    TerminalSize size_;
    GlyphMode glyphs_ = GlyphMode::utf8;
    std::uint64_t drawn_changes_ = 0;
    int bells_rung_ = 0;
    // Pacing: the last turn, the last reading of the clock, and the statements
    // counted down to the next reading.
    std::uint64_t last_turn_us_ = 0;
    std::uint64_t last_clock_us_ = 0;
    std::uint32_t statements_per_reading_ = 1;
    std::uint32_t statements_to_reading_ = 1;
    // Pending work: the next frame repaints every cell.
    bool repaint_ = true;
    // The link: its rate, the bytes written that it has not carried yet as the
    // rate tells (from link_clock_us_ on), and whether the last turn held a
    // part back for it.
    std::uint32_t link_rate_ = 0;
    std::uint64_t link_ahead_ = 0;
    std::uint64_t link_clock_us_ = 0;
    bool held_for_link_ = false;
};

}  // namespace pp::platform
