#include "platform/linux/job_output.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "platform/linux/write_all.hpp"

namespace pp::platform {
namespace {

// Standard error is written as it comes: a full or closed one loses the report,
// never the run's end.
void write_report(int to, const char* bytes, std::size_t count) {
    platform::write_all(to, bytes, count, PlainWrite{});
}

}  // namespace

int create_job_output_store() { return ::memfd_create("primeprint-printer-output", MFD_CLOEXEC); }

void relay_job_output(int store, int to) {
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
                write_report(to, job_output_prefix.data(), job_output_prefix.size());
            }
            const std::size_t end = bytes.find('\n', from);
            const std::size_t stop = end == std::string_view::npos ? bytes.size() : end + 1;
            write_report(to, bytes.data() + from, stop - from);
            line_start = end != std::string_view::npos;
            from = stop;
        }
    }
    if (!line_start) {
        write_report(to, "\n", 1);
    }
}

void write_job_note(int to, std::initializer_list<std::string_view> parts) {
    std::array<char, 2048> line{};
    std::size_t length = job_output_prefix.copy(line.data(), line.size());
    for (const std::string_view part : parts) {
        length += part.copy(line.data() + length, line.size() - 1 - length);
    }
    line[length++] = '\n';
    write_report(to, line.data(), length);
}

}  // namespace pp::platform
