#include "platform/linux/job_output.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace pp::platform {
namespace {

// Standard error takes what it can: a full or closed one loses the report,
// never the run's end.
void write_report(ProcessService& to, std::string_view bytes) {
    to.write_standard_error(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace

int create_job_output_store() { return ::memfd_create("primeprint-printer-output", MFD_CLOEXEC); }

void relay_job_output(int store, ProcessService& to) {
    std::array<char, 4096> chunk{};
    off_t offset = 0;
    bool line_start = true;
    for (;;) {
        const ssize_t got = ::pread(store, chunk.data(), chunk.size(), offset);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        offset += got;
        const std::string_view bytes(chunk.data(), static_cast<std::size_t>(got));
        std::size_t from = 0;
        while (from < bytes.size()) {
            if (line_start) {
                write_report(to, message_prefix);
                write_report(to, printer_label);
            }
            const std::size_t end = bytes.find('\n', from);
            const std::size_t stop = end == std::string_view::npos ? bytes.size() : end + 1;
            write_report(to, bytes.substr(from, stop - from));
            line_start = end != std::string_view::npos;
            from = stop;
        }
    }
    if (!line_start) {
        write_report(to, "\n");
    }
}

void write_job_note(ProcessService& to, std::initializer_list<std::string_view> parts) {
    std::array<char, 2048> line{};
    std::size_t length = message_prefix.copy(line.data(), line.size());
    length += printer_label.copy(line.data() + length, line.size() - length);
    for (const std::string_view part : parts) {
        length += part.copy(line.data() + length, line.size() - 1 - length);
    }
    line[length++] = '\n';
    write_report(to, {line.data(), length});
}

}  // namespace pp::platform
