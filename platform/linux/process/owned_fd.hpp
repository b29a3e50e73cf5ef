// A descriptor with one owner, closed once, when the owner lets it go: every
// close of the Linux services is this one. No allocation; moved, never copied.
#pragma once

#include <utility>

namespace pp::platform {

class OwnedFd {
public:
    OwnedFd() = default;
    explicit OwnedFd(int fd) : fd_(fd) {}
    OwnedFd(OwnedFd&& other) noexcept : fd_(other.release()) {}
    OwnedFd& operator=(OwnedFd&& other) noexcept {
        reset(other.release());
        return *this;
    }
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    ~OwnedFd() { reset(); }

    int get() const { return fd_; }
    bool is_open() const { return fd_ >= 0; }

    // Closes what it holds, if anything, and holds fd.
    void reset(int fd = -1);
    // Closes now: 0, or the errno of a close that failed. EINTR is no failure:
    // Linux has let the descriptor go all the same, and a second close could
    // take one that another open was given meanwhile.
    [[nodiscard]] int close();
    // Hands the descriptor on: its new owner closes it.
    [[nodiscard]] int release() { return std::exchange(fd_, -1); }

private:
    int fd_ = -1;
};

}  // namespace pp::platform
