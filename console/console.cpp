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

[[noreturn]] void stop_without_terminal(const char* reason) {
    platform::ProcessService& process = *platform::services().process;
    const char prefix[] = "primeprint: no terminal: ";
    process.write_standard_error(reinterpret_cast<const std::uint8_t*>(prefix), sizeof prefix - 1);
    process.write_standard_error(reinterpret_cast<const std::uint8_t*>(reason), std::strlen(reason));
    process.write_standard_error(reinterpret_cast<const std::uint8_t*>("\n"), 1);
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
    const char* reason = "";
    if (!hardware.start(reason)) {
        stop_without_terminal(reason);
    }
    attach_console(the_console, hardware);
    platform::services().process->install_break_handler(&ctrl_break_hook);
    runtime::set_console_release(&release_console);
    bind_console_channels(the_console, runtime::console_input, runtime::console_output);
}

}  // namespace pp::console
