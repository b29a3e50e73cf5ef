/*
 * Reads keys until Enter and builds the typed line in the channel's buffer, echoing each change on
 * the screen. The buffer serves twice: the bytes before length are the new line, and those from
 * length to recall_end are the template that the copy keys bring back. Erasing leaves the bytes in
 * place, so erased text can be copied again.
 */
#include "console/line_editor.hpp"

#include "console/keyboard.hpp"
#include "console/screen.hpp"

namespace pp::console {
namespace {

enum Key : std::uint8_t {
    ctrl_a = 0x01,
    ctrl_d = 0x04,
    ctrl_f = 0x06,
    backspace = 0x08,
    enter = 0x0D,
    ctrl_s = 0x13,
    escape = 0x1B,
    first_printable = 0x20,
};

struct LineEdit {
    Console& console;
    runtime::TextChannel& channel;
    std::size_t length = 0;
    // How far the previous line reaches into the buffer: the template ends there.
    std::size_t recall_end = 0;

    void echo(std::uint8_t byte) { put_screen_char(console, byte); }

    bool erase_one() {
        if (length == 0) {
            return false;
        }
        // Backspace only moves the cursor, so a blank is drawn over the glyph and the cursor moved
        // back again.
        echo(backspace);
        echo(' ');
        echo(backspace);
        --length;
        return true;
    }

    // Re-types the template's character at the same position; the byte stays.
    bool copy_one() {
        // Stopping at a control byte keeps the CR LF that finish stored behind the previous line
        // out of the new one.
        if (length == recall_end || channel.buffer[length] < first_printable) {
            return false;
        }
        echo(channel.buffer[length]);
        ++length;
        return true;
    }

    void append(std::uint8_t key) {
        // A full line ignores the key, which leaves the two bytes that finish needs for CR LF.
        if (length == line_limit) {
            return;
        }
        channel.buffer[length++] = key;
        echo(key);
        if (length > recall_end) {
            recall_end = length;
        }
    }

    void finish() {
        echo('\r');
        echo('\n');
        channel.buffer[length] = '\r';
        channel.buffer[length + 1] = '\n';
        channel.position = 0;
        channel.buffer_end = length + 2;
    }
};

}  // namespace

std::uint16_t edit_line(runtime::TextChannel& channel) {
    Console& console = channel.device_context.get<Console>();
    // A position still at 0, as finish leaves it, means an empty template.
    LineEdit edit{console, channel, 0, channel.position};
    for (;;) {
        // Extended keys reach the editor as a 0; their scan code is dropped.
        console.state.pending_scan_code = 0;
        const std::uint8_t key = read_key(console);
        switch (key) {
        case backspace:
        case ctrl_s:
            edit.erase_one();
            break;
        case escape:
        case ctrl_a:
            while (edit.erase_one()) {
            }
            break;
        case ctrl_d:
            edit.copy_one();
            break;
        case ctrl_f:
            while (edit.copy_one()) {
            }
            break;
        case enter:
            edit.finish();
            return 0;
        default:
            if (key >= first_printable) {
                edit.append(key);
            }
            break;
        }
    }
}

}  // namespace pp::console
