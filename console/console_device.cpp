#include "console/console_device.hpp"

#include "console/keyboard.hpp"
#include "console/line_editor.hpp"
#include "console/screen.hpp"

namespace pp::console {
namespace {

std::uint16_t nothing_to_do(runtime::TextChannel&) { return 0; }

}  // namespace

std::uint16_t draw_output_buffer(runtime::TextChannel& channel) {
    Console& console = channel.device_context.get<Console>();
    const std::size_t count = channel.position;
    // Emptied before the drawing, since output_drawn_or_stop and break_check may not return: bytes
    // already drawn are not left in the buffer.
    channel.position = 0;
    put_screen_text(console, channel.buffer.data(), count);
    // The model is changed first; then the hardware is told, and may catch up.
    console.hardware->output_drawn_or_stop();
    break_check(console);
    return 0;
}

// Only the stop closes the console's output: what is left is shown, and a
// Ctrl-Break that came while the stop waited for the terminal is acted on.
std::uint16_t close_console_output(runtime::TextChannel& channel) {
    Console& console = channel.device_context.get<Console>();
    console.hardware->show_all_at_stop();
    break_check(console);
    return 0;
}

std::uint16_t console_device_open(runtime::TextChannel& channel) {
    if (channel.mode == runtime::ChannelMode::reading) {
        channel.device = {&console_device_open, &edit_line, &nothing_to_do, &nothing_to_do};
    } else {
        channel.device = {&console_device_open, &draw_output_buffer, &draw_output_buffer, &close_console_output};
    }
    return 0;
}

}  // namespace pp::console
