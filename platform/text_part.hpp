// A part of a text, as std::string_view::substr cuts it, for a start that the
// caller knows lies within the text: substr checks it by throwing, and the
// program is built without exceptions.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <string_view>

namespace pp::platform {

constexpr std::string_view text_part(std::string_view text, std::size_t from,
                                     std::size_t count = std::string_view::npos) {
    assert(from <= text.size());
    return {text.data() + from, std::min(count, text.size() - from)};
}

}  // namespace pp::platform
