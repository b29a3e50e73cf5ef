// A parameterised capability's expansions made by a test in place of what an
// entry gives: every set of parameters of the table, last one fastest.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <string>

#include "platform/terminal_caps.hpp"

namespace pp::platform {

// make(parameters) gives the bytes for one set of parameters (a std::array<int, N>).
template <std::size_t N, class Make>
void set_expansions(Expansions& held, std::array<int, N> lowest, std::array<int, N> counts, Make make) {
    ASSERT_TRUE(held.table.make(lowest, counts));
    std::size_t size = 1;
    for (const int count : counts) {
        size *= static_cast<std::size_t>(count);
    }
    for (std::size_t index = 0; index < size; ++index) {
        std::array<int, N> parameters{};
        for (std::size_t i = N, rest = index; i-- > 0;) {
            parameters[i] = lowest[i] + static_cast<int>(rest % static_cast<std::size_t>(counts[i]));
            rest /= static_cast<std::size_t>(counts[i]);
        }
        ASSERT_TRUE(held.table.append(make(parameters)));
    }
    held.form = Expansions::Form::table;
}

}  // namespace pp::platform
