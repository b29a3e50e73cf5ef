// An in-memory display and keyboard: a display of any size and a scripted
// type-ahead, for tests of the console and of whole runs.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/console_hardware.hpp"
#include "platform/display.hpp"

namespace pp::platform {

class MemoryConsole final : public ConsoleHardware {
public:
    explicit MemoryConsole(int columns = Display::default_columns, int rows = Display::default_rows);

    bool start_or_stop(StartRefusal& refusal) override;
    Display& display() override { return display_; }
    // A wait for a key that the script does not hold ends the run
    // (RunEnd::Way::keys_exhausted), so a test never hangs.
    KeyCode wait_key_or_stop() override;
    void discard_type_ahead() override { keys_.clear(); }
    void output_drawn_or_stop() override { ++outputs_drawn_; }
    void catch_up_or_stop() override {}
    void finish() override { ++finishes_; }

    void type_key(KeyCode key) { keys_.push_back(key); }
    void type_keys(std::initializer_list<KeyCode> keys);
    // Printable text and control characters, one key per byte.
    void type_text(std::string_view text);
    std::size_t keys_waiting() const { return keys_.size(); }

    // Makes start() fail with this refusal.
    void refuse_start(StartRefusal refusal) { refusal_ = refusal; }
    // Runs before each key is taken, for tests that act in the middle of a wait.
    void on_wait(std::function<void(MemoryConsole&)> hook) { wait_hook_ = std::move(hook); }

    int waits() const { return waits_; }
    int finishes() const { return finishes_; }
    // How often the console told the hardware that it drew output.
    int outputs_drawn() const { return outputs_drawn_; }
    // The text of one row, trailing blanks removed.
    std::string row_text(int row) const;

private:
    Display display_;
    std::deque<KeyCode> keys_;
    std::optional<StartRefusal> refusal_;
    std::function<void(MemoryConsole&)> wait_hook_;
    int waits_ = 0;
    int finishes_ = 0;
    int outputs_drawn_ = 0;
};

}  // namespace pp::platform
