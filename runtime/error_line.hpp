// The run's one form of a line on standard error: "primeprint: ", the parts and
// a line end.
#pragma once

#include <initializer_list>
#include <span>
#include <string_view>

#include "platform/process.hpp"

namespace pp::runtime {

// Every part is written with its control bytes made visible (platform/
// visible_text.hpp), so a part may quote outside text as it stands: an argument,
// a terminal type, a path. The program's own words have none to change.
void write_error_line(platform::ProcessService& process, std::span<const std::string_view> parts);
void write_error_line(platform::ProcessService& process, std::initializer_list<std::string_view> parts);

}  // namespace pp::runtime
