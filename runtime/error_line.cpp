#include "runtime/error_line.hpp"

#include <cstdint>

#include "platform/visible_text.hpp"

namespace pp::runtime {

void write_error_line(platform::ProcessService& process, std::span<const std::string_view> parts) {
    // Standard error takes what it can: a line that cannot be written changes
    // nothing about the run's end.
    const auto put = [&](std::string_view text) {
        process.write_standard_error(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    };
    put(platform::message_prefix);
    const platform::TextEncoding encoding = process.output_encoding();
    for (const std::string_view part : parts) {
        platform::put_visible(part, put, encoding);
    }
    put("\n");
}

void write_error_line(platform::ProcessService& process, std::initializer_list<std::string_view> parts) {
    write_error_line(process, std::span<const std::string_view>(parts.begin(), parts.size()));
}

}  // namespace pp::runtime
