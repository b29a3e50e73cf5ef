#include "runtime/error_line.hpp"

#include "platform/message_line.hpp"
#include "runtime/gathered_output.hpp"

namespace pp::runtime {

void write_error_line(platform::ProcessService& process, std::span<const std::string_view> parts) {
    // Standard error takes what it can: a line that cannot be written changes
    // nothing about the run's end.
    GatheredOutput line(process, OutputStream::standard_error);
    platform::put_message_line(parts, [&](std::string_view text) { line.put(text); }, process.output_encoding());
    line.flush();
}

void write_error_line(platform::ProcessService& process, std::initializer_list<std::string_view> parts) {
    write_error_line(process, std::span<const std::string_view>(parts.begin(), parts.size()));
}

}  // namespace pp::runtime
