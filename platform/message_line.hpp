// The one form of a line that the program writes about itself on standard
// error: the prefix, the parts with their control bytes made visible (so a part
// may quote outside text as it stands: an argument, a terminal type, a path, a
// print command), and the line end.
#pragma once

#include <span>
#include <string_view>

#include "platform/process.hpp"
#include "platform/visible_text.hpp"

namespace pp::platform {

// Hands the line to put (a callable taking std::string_view) piece by piece,
// nothing allocated: straight to standard error, or into a buffer that is
// written at once.
template <typename Put>
void put_message_line(std::span<const std::string_view> parts, Put&& put) {
    put(message_prefix);
    for (const std::string_view part : parts) {
        put_visible(part, put);
    }
    put(std::string_view("\n"));
}

}  // namespace pp::platform
