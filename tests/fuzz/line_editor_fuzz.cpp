// libFuzzer target: arbitrary key codes typed into the line editor on a small
// display, line after line, each line then discarded by the reading side. Whatever
// the keys, a line holds 0 to 126 typed bytes of 20h and up followed by CR LF, the
// reading side stands at its start, no scan code is left over, and the cursor never
// leaves the window. A plain model of the key table, fed the same keys, gives the
// buffer that every line must leave behind, the template's leftovers included.
//
// Input: columns, rows, the cursor's start column and row, then keys of two bytes
// each (character code, scan code).
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "console/console.hpp"
#include "console/line_editor.hpp"
#include "platform/console_hardware.hpp"
#include "platform/display.hpp"
#include "platform/memory/process_run.hpp"
#include "runtime/channel.hpp"
#include "runtime/channel_read.hpp"
#include "runtime/io_result.hpp"
#include "tests/support/memory_run.hpp"

namespace {

namespace platform = pp::platform;
namespace console = pp::console;
namespace runtime = pp::runtime;

[[noreturn]] void broken(const char* rule) {
    std::fprintf(stderr, "line editor: %s\n", rule);
    __builtin_trap();
}

void require(bool holds, const char* rule) {
    if (!holds) {
        broken(rule);
    }
}

console::Console fuzz_console;

void require_cursor_in_window() {
    const console::ScreenState& s = fuzz_console.state;
    const platform::Display& d = fuzz_console.display();
    require(d.cursor_column() >= s.window_left && d.cursor_column() <= s.window_right &&
                d.cursor_row() >= s.window_top && d.cursor_row() <= s.window_bottom,
            "the cursor left the window");
}

// The keys of the input as the type-ahead; the cursor is checked at every wait,
// that is after the echo of every key.
class ScriptedConsole final : public platform::ConsoleHardware {
public:
    void load(const std::uint8_t* keys, std::size_t size) {
        keys_ = keys;
        size_ = size;
        next_ = 0;
    }
    bool start_or_stop(platform::StartRefusal&) override { return true; }
    platform::Display& display() override { return display_; }
    platform::KeyCode wait_key_or_stop() override {
        require_cursor_in_window();
        if (next_ + 2 > size_) {
            // Out of keys: the editor is left where it waits, as a run ends.
            platform::end_run({platform::RunEnd::Way::keys_exhausted, {}});
        }
        const platform::KeyCode key = platform::make_key(keys_[next_], keys_[next_ + 1]);
        next_ += 2;
        return key;
    }
    void discard_type_ahead() override { next_ = size_; }
    void output_drawn_or_stop() override {}
    void catch_up_or_stop() override {}
    void finish() override {}

private:
    platform::Display display_;
    const std::uint8_t* keys_ = nullptr;
    std::size_t size_ = 0;
    std::size_t next_ = 0;
};

// The editor's effect on its buffer, from the key table alone: the character code
// decides (an extended key and the Ctrl-Break code have none and are ignored), the
// template is the previous line up to its CR LF, and typing overwrites it in place.
class LineModel {
public:
    void reset() {
        buffer_.fill(0);
        end_ = 0;
    }
    // Applies the keys of one line from keys[at]; false when they run out before Enter.
    bool edit(const std::uint8_t* keys, std::size_t size, std::size_t& at) {
        std::size_t length = 0;
        std::size_t recall_end = end_;
        const auto copy_one = [&] {
            if (length == recall_end || buffer_[length] < 0x20) {
                return false;
            }
            ++length;
            return true;
        };
        for (; at + 2 <= size; at += 2) {
            const std::uint8_t character = keys[at];
            if (character == 0x08 || character == 0x13) {
                length -= length > 0 ? 1 : 0;
            } else if (character == 0x1B || character == 0x01) {
                length = 0;
            } else if (character == 0x04) {
                copy_one();
            } else if (character == 0x06) {
                while (copy_one()) {
                }
            } else if (character == 0x0D) {
                buffer_[length] = '\r';
                buffer_[length + 1] = '\n';
                end_ = length + 2;
                at += 2;
                return true;
            } else if (character >= 0x20 && length < 126) {
                buffer_[length++] = character;
                recall_end = length > recall_end ? length : recall_end;
            }
        }
        return false;
    }
    const std::array<std::uint8_t, 128>& buffer() const { return buffer_; }
    std::size_t end() const { return end_; }

private:
    std::array<std::uint8_t, 128> buffer_{};
    std::size_t end_ = 0;
};

// The line editor never stops the run; the run is there for the channels.
pp::testing::MemoryRun<ScriptedConsole> fuzz_run;
ScriptedConsole& scripted = fuzz_run.hardware;
runtime::RunTime& run = fuzz_run.run;
LineModel model;
runtime::TextChannel input{run.io, run.integer_text};
runtime::TextChannel output{run.io, run.integer_text};

void check_line() {
    const std::size_t end = input.buffer_end;
    require(end >= 2 && end - 2 <= console::line_limit, "line length outside 0..126");
    require(input.buffer[end - 2] == '\r' && input.buffer[end - 1] == '\n', "the line does not end in CR LF");
    for (std::size_t i = 0; i + 2 < end; ++i) {
        require(input.buffer[i] >= 0x20, "a byte below 20h in the line");
    }
    require(input.position == 0, "the reading side is not at the start of the line");
    require(fuzz_console.state.pending_scan_code == 0, "a scan code left over after the line");
    require_cursor_in_window();
    require(fuzz_console.display().cursor_column() == fuzz_console.state.window_left,
            "the line did not end at the start of a row");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) {
        return 0;
    }
    const int columns = 1 + data[0] % 8;
    const int rows = 1 + data[1] % 4;
    platform::Display& display = scripted.display();
    // Resizing clears every cell of the largest screen, which would cost more than
    // the run itself; the cells in use are cleared alike.
    if (display.columns() != columns || display.rows() != rows) {
        display.set_size(columns, rows);
    } else {
        display.fill(0, 0, columns - 1, rows - 1, platform::Cell{});
    }
    display.set_cursor(data[2] % columns, data[3] % rows);
    scripted.load(data + 4, size - 4);

    run.io.io_result = 0;
    input = runtime::TextChannel{run.io, run.integer_text};
    output = runtime::TextChannel{run.io, run.integer_text};
    console::attach_console(fuzz_console, scripted, run);
    fuzz_console.state.break_pending.store(false);
    fuzz_console.state.current_attribute = 0x1F;
    console::bind_console_channels(fuzz_console, input, output);
    require(run.io.io_result == 0, "binding the console channels failed");

    model.reset();
    std::size_t model_at = 0;
    bool line_ends = false;
    const platform::RunEnd end = platform::run_as_process([&] {
        for (;;) {
            line_ends = model.edit(data + 4, size - 4, model_at);
            require(input.position == input.buffer_end, "the previous line was not used up");
            require(console::edit_line(input) == 0, "edit_line reported an error");
            require(line_ends, "a line ended without Enter");
            check_line();
            require(input.buffer_end == model.end(), "the line's length differs from the model's");
            require(input.buffer == model.buffer(), "the buffer differs from the model's");
            runtime::end_read_line(input);
            require(run.io.io_result == 0, "discarding the line recorded a code");
            require(input.position == input.buffer_end, "the line end is not the end of the buffer");
        }
    });
    require(end.way == platform::RunEnd::Way::keys_exhausted, "the editor ended the run");
    require(!line_ends, "the editor went on reading keys after Enter");
    return 0;
}
