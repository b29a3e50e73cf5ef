// A printer statement written whole to a descriptor, the way every kind of
// printer takes it: the rest of a part taken, a wait that lets the terminal catch
// up first, and the signals that may end the run between statements.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pp::platform {

// 0 when every byte was taken, else the errno of the call that failed. may_wait:
// the descriptor can keep a writer waiting (a FIFO, a pipe, a device).
int write_statement(int fd, bool may_wait, const std::uint8_t* bytes, std::size_t count);

}  // namespace pp::platform
