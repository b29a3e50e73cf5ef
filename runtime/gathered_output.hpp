// What the process writes about itself (a message line, an answer to the
// command line), gathered so that it goes out in one write(): a line that
// comes whole cannot be cut into by another writer's, and costs one call.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "platform/process.hpp"

namespace pp::runtime {

enum class OutputStream : unsigned char { standard_output, standard_error };

class GatheredOutput {
public:
    GatheredOutput(platform::ProcessService& process, OutputStream stream) : process_(process), stream_(stream) {}
    GatheredOutput(const GatheredOutput&) = delete;
    GatheredOutput& operator=(const GatheredOutput&) = delete;

    // What does not fit beside what is gathered sends that first; a text
    // longer than the room goes as it stands.
    void put(std::string_view text);
    // Writes what is gathered. The first failure of any write so far, or
    // nullptr.
    const char* flush();

    // Room for every line of the program's own, quoted parts included, but
    // for an outside text far longer than a line.
    static constexpr std::size_t room = 1024;

private:
    void write(std::string_view text);

    platform::ProcessService& process_;
    OutputStream stream_;
    std::array<char, room> bytes_;
    std::size_t length_ = 0;
    const char* failure_ = nullptr;
};

}  // namespace pp::runtime
