#include "runtime/error_line.hpp"

#include <cstdint>

#include "platform/message_line.hpp"

namespace pp::runtime {

void write_error_line(platform::ProcessService& process, std::span<const std::string_view> parts) {
    // Standard error takes what it can: a line that cannot be written changes
    // nothing about the run's end.
    platform::put_message_line(
        parts,
        [&](std::string_view text) {
            process.write_standard_error(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
        },
        process.output_encoding());
}

void write_error_line(platform::ProcessService& process, std::initializer_list<std::string_view> parts) {
    write_error_line(process, std::span<const std::string_view>(parts.begin(), parts.size()));
}

}  // namespace pp::runtime
