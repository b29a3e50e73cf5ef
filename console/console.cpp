#include "console/console.hpp"

#include <cstring>

#include "console/console_device.hpp"
#include "console/keyboard.hpp"
#include "platform/services.hpp"
#include "runtime/channels.hpp"
#include "runtime/stop.hpp"

namespace pp::console {

Console the_console;

namespace {

void bind_channel(runtime::TextChannel& channel, Console& console) {
    channel.mode = runtime::ChannelMode::closed;
    runtime::set_channel_name(channel, "");
    channel.device = runtime::ChannelDevice{.device_open = &console_device_open};
    channel.device_context = &console;
}

void release_console() { the_console.hardware->finish(); }

[[noreturn]] void stop_without_screen(const platform::StartRefusal& refusal) {
    platform::ProcessService& process = *platform::services().process;
    const auto say = [&](const char* text) {
        process.write_standard_error(reinterpret_cast<const std::uint8_t*>(text), std::strlen(text));
    };
    if (refusal.kind == platform::StartRefusal::Kind::cannot_address_cursor) {
        say("primeprint: terminal type '");
        say(refusal.detail);
        say("' cannot address the cursor\n");
    } else {
        say("primeprint: no terminal: ");
        say(refusal.detail);
        say("\n");
    }
    process.restore_signal_dispositions();
    process.exit(1);
    __builtin_unreachable();
}

}  // namespace

void attach_console(Console& console, platform::ConsoleHardware& hardware) {
    console.hardware = &hardware;
    console.screen = &hardware.display();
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
    s.break_pending.store(false);
}

void bind_console_channels(Console& console, runtime::TextChannel& input, runtime::TextChannel& output) {
    bind_channel(input, console);
    runtime::open_for_reading(input);
    bind_channel(output, console);
    runtime::open_for_writing(output);
}

void init_console(platform::ConsoleHardware& hardware) {
    platform::StartRefusal refusal;
    if (!hardware.start(refusal)) {
        stop_without_screen(refusal);
    }
    attach_console(the_console, hardware);
    platform::services().process->install_break_handler(&ctrl_break_hook);
    runtime::set_console_release(&release_console);
    bind_console_channels(the_console, runtime::console_input, runtime::console_output);
}

}  // namespace pp::console
