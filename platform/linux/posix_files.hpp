// The file calls on POSIX, with the DOS device "LPT1" mapped to a path.
#pragma once

#include "platform/files.hpp"

namespace pp::platform {

// "LPT1" is the path in the environment variable LPT1 when it is set and not
// empty, else the file LPT1 in the current directory.
const char* printer_path();

FileService& posix_files();

}  // namespace pp::platform
