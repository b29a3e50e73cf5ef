// The operating system's error numbers as the run-time services' codes.
#pragma once

#include <cstdint>

namespace pp::platform {

std::uint16_t open_error_code(int error_number);
std::uint16_t write_error_code(int error_number);
std::uint16_t read_error_code(int error_number);
// A print command that cannot be started.
std::uint16_t start_error_code(int error_number);

}  // namespace pp::platform
