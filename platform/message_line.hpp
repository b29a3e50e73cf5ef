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

// The form around parts that a caller puts its own way (a quotation shortened
// to fit, say): put (a callable taking std::string_view) gets the prefix, then
// put_parts runs, then put gets the line end. Nothing is allocated: straight to
// standard error, or into a buffer that is written at once.
template <typename PutParts, typename Put>
void put_message_line(PutParts&& put_parts, Put&& put) {
    put(message_prefix);
    put_parts();
    put(std::string_view("\n"));
}

// Every part in visible form, read in the output's encoding.
template <typename Put>
void put_message_line(std::span<const std::string_view> parts, Put&& put, TextEncoding encoding) {
    put_message_line(
        [&] {
            for (const std::string_view part : parts) {
                put_visible(part, put, encoding);
            }
        },
        put);
}

}  // namespace pp::platform
