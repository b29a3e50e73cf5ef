// The keyboard on the terminal: bytes read when they come, decoded to key codes
// and held in the type-ahead until the program reads them.
#pragma once

#include <array>
#include <cstddef>
#include <optional>

#include "platform/console_hardware.hpp"
#include "platform/key_decoder.hpp"

namespace pp::platform {

// Bytes taken from the terminal per read. The queue is read into only when empty,
// and one byte completes at most a KeyBatch of keys, so it cannot overflow.
constexpr std::size_t key_read_chunk = 16;

// The decoded keys not yet read: the type-ahead beside the kernel's input queue.
class KeyQueue {
public:
    void push(KeyCode key);
    void push(const KeyBatch& batch);
    std::optional<KeyCode> pop();
    bool empty() const { return count_ == 0; }
    void clear() { first_ = count_ = 0; }

private:
    std::array<KeyCode, key_read_chunk * KeyBatch{}.keys.size() + 1> keys_{};
    std::size_t first_ = 0;
    std::size_t count_ = 0;
};

class KeyInput {
public:
    // utf8: the terminal sends UTF-8 (the locale's character set).
    void set_utf8(bool utf8) { decoder_ = KeyDecoder(utf8); }

    std::optional<KeyCode> next_key() { return keys_.pop(); }
    void push(KeyCode key) { keys_.push(key); }
    // The decoder's partial input and the decoded keys are dropped.
    void discard();

    enum class Wait : std::uint8_t {
        done,
        terminal_lost,  // end of file: the terminal hung up
        read_failed,    // an error that says nothing by itself of whether the terminal is there (EIO)
    };
    // The key wait (platform/linux/run_wait): until the terminal fd is
    // readable or the Esc timeout passes, then decodes what came. A termination
    // signal stops the run from inside; the terminal's other signals return at
    // once, for the caller's loop to serve.
    Wait wait_or_stop(int fd);

private:
    Wait read_keys(int fd);

    KeyDecoder decoder_;
    KeyQueue keys_;
};

}  // namespace pp::platform
