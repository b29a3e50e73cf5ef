/*
 * Plays a scripted console: typed keys queue in order, each wait takes the oldest, and display
 * rows read back as text.
 */
#include "platform/memory/memory_console.hpp"

#include <string>

#include "platform/memory/process_run.hpp"

namespace pp::platform {

MemoryConsole::MemoryConsole(int columns, int rows) { display_.set_size(columns, rows); }

bool MemoryConsole::start_or_stop(StartRefusal& refusal) {
    if (refusal_) {
        refusal = *refusal_;
        return false;
    }
    return true;
}

KeyCode MemoryConsole::wait_key_or_stop() {
    ++waits_;
    if (wait_hook_) {
        wait_hook_(*this);
    }
    // Checked after the hook, which may itself type the key; end_run does not return, so front()
    // never meets an empty queue.
    if (keys_.empty()) {
        end_run({RunEnd::Way::keys_exhausted, {}});
    }
    const KeyCode key = keys_.front();
    keys_.pop_front();
    return key;
}

void MemoryConsole::type_keys(std::initializer_list<KeyCode> keys) {
    for (const KeyCode key : keys) {
        keys_.push_back(key);
    }
}

void MemoryConsole::type_text(std::string_view text) {
    for (const char c : text) {
        keys_.push_back(make_key(static_cast<std::uint8_t>(c), 0));
    }
}

std::string MemoryConsole::row_text(int row) const {
    std::string text;
    for (int column = 0; column < display_.columns(); ++column) {
        text.push_back(static_cast<char>(display_.cell(column, row).code));
    }
    // On an all-blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole text
    // is erased.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

}  // namespace pp::platform
