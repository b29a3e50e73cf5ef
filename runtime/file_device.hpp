// The device of every channel that stands on an operating-system file handle.
#pragma once

#include <cstdint>

#include "runtime/channel.hpp"

namespace pp::runtime {

// Opens by the channel's mode and installs the other three operations: the empty
// name is standard input or output; a name is opened for reading, or created (cut
// to length 0) for writing. A character device hands over every statement at its
// end; a disk file only when the buffer fills and at close.
std::uint16_t file_device_open(TextChannel& channel);

}  // namespace pp::runtime
