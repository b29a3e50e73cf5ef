/*
 * Turns the terminal's bytes into key codes and holds them in a ring until the program asks for
 * them. A wait ends with input to read and decode, or with the decoder's deadline, which settles a
 * partial sequence; both paths fill the same queue. Wait::done promises no key, so the queue must
 * still be checked.
 */
#include "platform/linux/terminal/key_input.hpp"

#include <unistd.h>

#include <cerrno>

#include "platform/linux/process/clock.hpp"
#include "platform/linux/process/run_wait.hpp"

namespace pp::platform {

void KeyQueue::push(KeyCode key) {
    // A full queue drops the new key. The slot wraps: with first_ on the last index and one key
    // held, the next goes to index 0.
    if (count_ < keys_.size()) {
        keys_[(first_ + count_++) % keys_.size()] = key;
    }
}

void KeyQueue::push(const KeyBatch& batch) {
    for (int i = 0; i < batch.count; ++i) {
        push(batch.keys[static_cast<std::size_t>(i)]);
    }
}

std::optional<KeyCode> KeyQueue::pop() {
    if (count_ == 0) {
        return std::nullopt;
    }
    const KeyCode key = keys_[first_];
    first_ = (first_ + 1) % keys_.size();
    --count_;
    return key;
}

void KeyInput::discard() {
    decoder_.reset();
    keys_.clear();
}

KeyInput::Wait KeyInput::wait_or_stop(int fd) {
    const std::uint64_t deadline = decoder_.deadline_us();
    const Waited waited = platform::wait_or_stop(
        {.kind = WaitKind::key, .keys = fd},
        deadline != 0 ? std::optional<std::uint64_t>(deadline) : std::nullopt);
    if (waited.answer != WaitAnswer::done) {
        return Wait::done;
    }
    if (waited.event == WaitEvent::deadline) {
        keys_.push(decoder_.expire(monotonic_us()));
        return Wait::done;
    }
    return read_keys(fd);
}

KeyInput::Wait KeyInput::read_keys(int fd) {
    std::array<std::uint8_t, key_read_chunk> bytes{};
    const ssize_t count = ::read(fd, bytes.data(), bytes.size());
    if (count > 0) {
        const std::uint64_t now = monotonic_us();
        const std::uint64_t deadline = decoder_.deadline_us();
        // Expiry comes before feeding: with a deadline of 1000 and now at 1200, the old partial
        // input cannot join bytes that came too late.
        if (deadline != 0 && deadline <= now) {
            keys_.push(decoder_.expire(now));
        }
        for (ssize_t i = 0; i < count; ++i) {
            keys_.push(decoder_.feed(bytes[static_cast<std::size_t>(i)], now));
        }
    } else if (count == 0) {
        return Wait::terminal_lost;
    } else if (errno != EINTR && errno != EAGAIN) {
        return Wait::read_failed;
    }
    return Wait::done;
}

}  // namespace pp::platform
