#include "console/console.hpp"

#include <array>
#include <charconv>
#include <string_view>

#include "console/console_device.hpp"
#include "console/keyboard.hpp"
#include "runtime/stop.hpp"

namespace pp::console {
namespace {

void bind_channel(runtime::TextChannel& channel, Console& console) {
    channel.mode = runtime::ChannelMode::closed;
    runtime::set_channel_name(channel, "");
    channel.device = runtime::ChannelDevice{.device_open = &console_device_open};
    channel.device_context.bind(console);
}

// The numbers of a refusal as text, in the frame of the call that refuses (which
// never returns), so that the line can quote them: the window's size and the
// size it needs ("80 and 24").
class RefusalNumbers {
public:
    explicit RefusalNumbers(const platform::StartRefusal& refusal) {
        columns_ = append(refusal.columns);
        rows_ = append(refusal.rows);
        const std::size_t need_start = used_;
        append(platform::minimum_columns);
        append(" and ");
        append(platform::minimum_rows);
        need_ = {room_.data() + need_start, used_ - need_start};
    }

    std::string_view columns() const { return columns_; }
    std::string_view rows() const { return rows_; }
    std::string_view need() const { return need_; }

private:
    std::string_view append(int value) {
        const std::size_t start = used_;
        used_ = static_cast<std::size_t>(std::to_chars(room_.data() + used_, room_.data() + room_.size(), value).ptr -
                                         room_.data());
        return {room_.data() + start, used_ - start};
    }
    void append(std::string_view text) { used_ += text.copy(room_.data() + used_, room_.size() - used_); }

    std::array<char, 64> room_{};
    std::size_t used_ = 0;
    std::string_view columns_;
    std::string_view rows_;
    std::string_view need_;
};

// Why the console could not start, as the line that says so: one value per
// kind, and one call that ends the run, so no kind can run into the next.
runtime::RefusalLine refusal_line(const platform::StartRefusal& refusal, const RefusalNumbers& numbers) {
    using Kind = platform::StartRefusal::Kind;
    switch (refusal.kind) {
    case Kind::no_terminal:
        break;
    case Kind::not_foreground_job:
        return {runtime::not_foreground_reason};
    case Kind::cannot_address_cursor:
        return {"terminal type '", refusal.detail, "' cannot address the cursor"};
    case Kind::unreadable_entry:
        return {"terminal type '", refusal.detail, "': cannot read its entry: ", refusal.cause};
    case Kind::unusable_capability:
        return {"terminal type '", refusal.detail, "' has a capability it cannot use: ", refusal.cause};
    case Kind::window_too_small:
        return {"the terminal has ", numbers.columns(), " columns and ", numbers.rows(), " rows; it needs at least ",
                numbers.need()};
    case Kind::out_of_memory:
        return {runtime::out_of_memory_reason};
    }
    return {"no terminal: ", refusal.detail};
}

}  // namespace

void Console::record_break() { ctrl_break_hook(*this); }

void attach_console(Console& console, platform::ConsoleHardware& hardware, runtime::RunTime& run) {
    console.hardware = &hardware;
    console.screen = &hardware.display();
    console.run = &run;
    const platform::Display& display = *console.screen;
    ScreenState& s = console.state;
    s.window_left = 0;
    s.window_top = 0;
    s.window_right = static_cast<std::uint8_t>(display.columns() - 1);
    s.window_bottom = static_cast<std::uint8_t>(display.rows() - 1);
    s.normal_attribute =
        display.cell(display.cursor_column(), display.cursor_row()).attribute & 0x7F;
    s.current_attribute = s.normal_attribute;
    s.pending_scan_code = 0;
    // break_pending is left as it is: a break that came while the console started
    // belongs to the run.
}

void bind_console_channels(Console& console, runtime::TextChannel& input, runtime::TextChannel& output) {
    bind_channel(input, console);
    runtime::open_for_reading(input);
    bind_channel(output, console);
    runtime::open_for_writing(output);
}

void init_console_or_stop(Console& console, runtime::RunTime& run) {
    platform::ConsoleHardware& hardware = run.services.console;
    // The interrupt key is handled before the terminal's modes change, so that a
    // Ctrl-C at any instant either comes before anything changed (and ends the
    // process by its default action) or is the run's break.
    console.run = &run;
    run.services.process.install_break_handler(console);
    platform::StartRefusal refusal;
    if (!hardware.start_or_stop(refusal)) {
        const RefusalNumbers numbers(refusal);
        runtime::refuse_start(run, refusal_line(refusal, numbers));
    }
    attach_console(console, hardware, run);
    bind_console_channels(console, run.console_input, run.console_output);
}

}  // namespace pp::console
