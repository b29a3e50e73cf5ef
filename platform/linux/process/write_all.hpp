// The one loop that writes a buffer to a descriptor, for the terminal, the
// printer and the process's own output. What differs between them is what a
// full descriptor means (hooks.wait_when_full) and what is served when a call
// comes back before it took everything.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace pp::platform {

struct WriteOutcome {
    int error = 0;  // 0, or the errno of the call that failed (EAGAIN: full, not waited on)
    std::size_t done = 0;
};

// Hooks that change nothing: retry after a signal, and a full descriptor ends
// the loop with EAGAIN.
struct PlainWrite {
    bool before_write(std::size_t /*done*/) { return true; }
    void came_back_early(std::size_t /*done*/) {}
    bool wait_when_full(int /*fd*/) { return false; }
};

// Writes until every byte is taken or a call fails. Before each call,
// hooks.before_write(done) may end the loop (false: the rest is given up, no
// error). A call that a signal interrupts (EINTR) or that takes only part of the
// rest calls hooks.came_back_early(done), and the loop goes on. A full
// non-blocking descriptor (EAGAIN) goes on when hooks.wait_when_full(fd) has
// waited for it, and ends the loop with EAGAIN otherwise. A call that takes
// nothing counts as an I/O error.
template <typename Hooks>
WriteOutcome write_all(int fd, const void* data, std::size_t count, Hooks&& hooks) {
    const char* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < count) {
        if (!hooks.before_write(done)) {
            break;
        }
        const ssize_t written = ::write(fd, bytes + done, count - done);
        if (written > 0) {
            done += static_cast<std::size_t>(written);
            if (done < count) {
                hooks.came_back_early(done);
            }
            continue;
        }
        if (written < 0 && errno == EINTR) {
            hooks.came_back_early(done);
            continue;
        }
        if (written < 0 && errno == EAGAIN) {
            if (hooks.wait_when_full(fd)) {
                continue;
            }
            return {EAGAIN, done};
        }
        return {written < 0 ? errno : EIO, done};
    }
    return {0, done};
}

// The same loop with hooks that may end the run (they act on a termination
// signal or the interrupt key): the name says so at the call.
template <typename Hooks>
WriteOutcome write_all_or_stop(int fd, const void* data, std::size_t count, Hooks&& hooks) {
    return write_all(fd, data, count, static_cast<Hooks&&>(hooks));
}

}  // namespace pp::platform
