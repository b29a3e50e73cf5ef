// The operating system's error numbers as the run-time services' codes.
#pragma once

#include <cstdint>

#include "platform/files.hpp"

namespace pp::platform {

FileError open_error_code(int error_number);
FileError write_error_code(int error_number);
FileError read_error_code(int error_number);
// A print command that cannot be started.
FileError start_error_code(int error_number);

}  // namespace pp::platform
