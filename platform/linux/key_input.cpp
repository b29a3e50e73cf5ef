/*
 * Turns terminal bytes into key codes and holds them in a ring until they are taken. A wait polls
 * the terminal and an optional wake descriptor up to the decoder's deadline, then feeds what was
 * read through the decoder into the ring. It can finish without a key.
 */
#include "platform/linux/key_input.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/clock.hpp"

namespace pp::platform {

void KeyQueue::push(KeyCode key) {
    if (count_ < keys_.size()) {
        // The slot after the newest key, wrapping at the end; a key that finds the ring full is
        // dropped.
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

KeyInput::Wait KeyInput::wait(int fd, int wake_fd) {
    std::array<pollfd, 2> watched{{{fd, POLLIN, 0}, {wake_fd, POLLIN, 0}}};
    const nfds_t count = wake_fd >= 0 ? 2 : 1;
    const std::uint64_t deadline = decoder_.deadline_us();
    int timeout_ms = -1;
    if (deadline != 0) {
        const std::uint64_t now = monotonic_us();
        // Rounded up so that poll does not wake before the deadline: 1500 us left gives 2 ms,
        // while a deadline already past gives 0.
        timeout_ms = deadline <= now ? 0 : static_cast<int>((deadline - now + 999) / 1000);
    }
    const int ready = ::poll(watched.data(), count, timeout_ms);
    if (ready == 0) {
        keys_.push(decoder_.expire(monotonic_us()));
    } else if (ready > 0 && (watched[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        return read_keys(fd);
    }
    return Wait::done;
}

KeyInput::Wait KeyInput::read_keys(int fd) {
    std::array<std::uint8_t, key_read_chunk> bytes{};
    const ssize_t count = ::read(fd, bytes.data(), bytes.size());
    if (count > 0) {
        const std::uint64_t now = monotonic_us();
        const std::uint64_t deadline = decoder_.deadline_us();
        // Overdue partial input is settled first, or the new bytes could be decoded as its
        // continuation.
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
