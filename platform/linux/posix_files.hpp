// The file calls on POSIX; the printer "LPT1" is a port of its own.
#pragma once

#include "platform/files.hpp"

namespace pp::platform {

FileService& posix_files();

}  // namespace pp::platform
