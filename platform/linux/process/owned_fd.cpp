/*
 * Closes a held descriptor; reset drops a close error, close() returns it.
 */
#include "platform/linux/process/owned_fd.hpp"

#include <unistd.h>

#include <cerrno>

namespace pp::platform {

void OwnedFd::reset(int fd) {
    if (fd_ >= 0 && fd_ != fd) {
        ::close(fd_);
    }
    fd_ = fd;
}

int OwnedFd::close() {
    if (fd_ < 0) {
        return 0;
    }
    // release() empties fd_ first, so the destructor cannot close it again.
    const int result = ::close(release());
    return result == 0 || errno == EINTR ? 0 : errno;
}

}  // namespace pp::platform
