// A line on standard error in the run's one form (platform/message_line.hpp).
#pragma once

#include <initializer_list>
#include <span>
#include <string_view>

#include "platform/process.hpp"

namespace pp::runtime {

// Every part in visible form; the program's own words have nothing to change.
void write_error_line(platform::ProcessService& process, std::span<const std::string_view> parts);
void write_error_line(platform::ProcessService& process, std::initializer_list<std::string_view> parts);

}  // namespace pp::runtime
