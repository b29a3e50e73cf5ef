// The terminal as a view of the display: the last frame sent, the capabilities
// it is drawn with, the pacing of updates and the one buffer they are built in.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/display.hpp"
#include "platform/frame_renderer.hpp"
#include "platform/terminal_caps.hpp"
#include "platform/terminal_size.hpp"

namespace pp::platform {

// Where the view's bytes go: one write of them all, unless the terminal went away.
class TerminalOutput {
public:
    // False when the terminal went away before every byte was taken.
    virtual bool write_all(const char* bytes, std::size_t count) = 0;

protected:
    ~TerminalOutput() = default;
};

class TerminalView {
public:
    // While output goes on without a key wait, the terminal is brought up to date
    // at most this often: a long listing costs a bounded number of writes per second.
    static constexpr std::uint64_t update_interval_us = 1'000'000 / 50;

    TerminalCaps& caps() { return caps_; }
    void set_glyphs(GlyphMode glyphs) { glyphs_ = glyphs; }
    void set_size(TerminalSize size) { size_ = size; }
    // Start-up, resume, resize: the next update clears and draws every cell.
    void request_repaint() { repaint_ = true; }
    // Output goes on: an update is due when a repaint waits or the interval passed.
    bool update_due() const;

    // Brings the terminal up to date with the display, then sends suffix; nothing
    // when nothing changed and there is no suffix.
    void update(const Display& display, TerminalOutput& out, std::string_view suffix = {});

private:
    // Holds a whole 80x25 repaint even with an attribute change at every cell; a
    // larger update goes out in several writes.
    static constexpr std::size_t output_capacity = 64 * 1024;

    TerminalFrame frame_;
    TerminalCaps caps_;
    std::array<char, output_capacity> output_{};
    TerminalSize size_;
    GlyphMode glyphs_ = GlyphMode::utf8;
    std::uint64_t drawn_changes_ = 0;
    int bells_rung_ = 0;
    std::uint64_t last_update_us_ = 0;
    // Pending work: the next update repaints every cell.
    bool repaint_ = true;
    // An update is being written: one started from inside it (a termination acted
    // on while the write was interrupted) cannot know how much of it arrived.
    bool writing_ = false;
};

}  // namespace pp::platform
