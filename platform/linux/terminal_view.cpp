#include "platform/linux/terminal_view.hpp"

#include <cassert>
#include <cstring>

#include "platform/linux/clock.hpp"

namespace pp::platform {

bool TerminalView::update_due() const {
    return repaint_ || monotonic_us(ClockGrain::coarse) - last_update_us_ >= update_interval_us;
}

void TerminalView::update(const Display& display, TerminalOutput& out, std::string_view suffix) {
    if (writing_) {
        repaint_ = true;
    }
    const std::uint64_t changes = display.changes();
    const int bells = display.bells();
    if (!repaint_ && bells == bells_rung_ && changes == drawn_changes_ && suffix.empty()) {
        return;
    }
    RenderRequest request{
        .glyphs = glyphs_, .size = size_, .repaint_all = repaint_, .ring_bell = bells != bells_rung_};
    repaint_ = false;
    bells_rung_ = bells;
    // The suffix is copied behind the last part of the frame, into room kept for it.
    assert(suffix.size() + min_render_buffer <= output_.size());
    const std::span<char> room(output_.data(), output_.size() - suffix.size());
    for (;;) {
        const RenderResult result = render_frame(frame_, display, caps_, request, room);
        std::size_t length = result.length;
        if (result.complete && !suffix.empty()) {
            std::memcpy(output_.data() + length, suffix.data(), suffix.size());
            length += suffix.size();
        }
        writing_ = true;
        const bool delivered = out.write_all(output_.data(), length);
        writing_ = false;
        if (result.complete || !delivered) {
            break;
        }
        request.repaint_all = false;
        request.ring_bell = false;
    }
    drawn_changes_ = changes;
    last_update_us_ = monotonic_us(ClockGrain::coarse);
}

}  // namespace pp::platform
