// The one loop that writes a whole buffer to a descriptor, for the terminal, the
// printer and the process's own output; each user says in its hooks what a
// signal or a full descriptor means to it.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace pp::platform {

struct WriteOutcome {
    int error = 0;  // 0, or the errno of the call that failed
    std::size_t done = 0;
};

// Hooks that change nothing: retry after a signal, fail on a full descriptor.
struct PlainWrite {
    bool before_write(std::size_t /*done*/) { return true; }
    void interrupted(std::size_t /*done*/) {}
    bool wait_when_full() const { return false; }
};

// Writes until every byte is taken or a call fails. Before each call,
// hooks.before_write(done) may end the loop (false: the rest is given up, no
// error); a call that a signal interrupts (EINTR) calls hooks.interrupted(done)
// and is tried again; a full non-blocking descriptor (EAGAIN) is waited on when
// hooks.wait_when_full(). A call that takes nothing counts as an I/O error.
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
            continue;
        }
        if (written < 0 && errno == EINTR) {
            hooks.interrupted(done);
            continue;
        }
        if (written < 0 && errno == EAGAIN && hooks.wait_when_full()) {
            pollfd out{fd, POLLOUT, 0};
            ::poll(&out, 1, -1);
            continue;
        }
        return {written < 0 ? errno : EIO, done};
    }
    return {0, done};
}

}  // namespace pp::platform
