// The floor of a whole run: the same primes by the same test, each written to a
// file as its digits and CR LF with one write() per line, as the printer gets
// them, and nothing else (no terminal, no keyboard, no run-time layer).
//
//   floor_tool FIRST LAST OUTPUT_FILE
//
// It times itself the way pty_drive_tool times primeprint, from the start of a
// child process to its exit, so that both figures carry the cost of starting a
// program: the child is this tool again, with --compute.
// One line on standard output: wall_s=... user_s=... sys_s=... maxrss_kb=... status=...
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/primality.hpp"
#include "tests/support/prime_verdict.hpp"

namespace {

double seconds(const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

bool parse(const char* text, std::int32_t& value) {
    const char* const end = text + std::strlen(text);
    const auto [rest, error] = std::from_chars(text, end, value);
    return error == std::errc{} && rest == end;
}

bool write_line(int fd, const char* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t written = ::write(fd, bytes, count);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

int compute(std::int32_t first, std::int32_t last, const char* path) {
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        std::perror(path);
        return 1;
    }
    // Eleven characters hold every 32-bit value; CR LF follow.
    char line[13];
    // As in the program: the end test before the increment, so that a last value
    // of 2147483647 does not overflow.
    if (first <= last) {
        for (std::int32_t candidate = first;; ++candidate) {
            if (pp::testing::prime_verdict(candidate)) {
                char* end = std::to_chars(line, line + 11, candidate).ptr;
                *end++ = '\r';
                *end++ = '\n';
                if (!write_line(fd, line, static_cast<std::size_t>(end - line))) {
                    std::perror(path);
                    return 1;
                }
            }
            if (candidate == last) {
                break;
            }
        }
    }
    constexpr char done[] = "Done!\r\n";
    if (!write_line(fd, done, sizeof done - 1) || ::close(fd) != 0) {
        std::perror(path);
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::int32_t first = 0;
    std::int32_t last = 0;
    const bool child = argc == 5 && std::strcmp(argv[1], "--compute") == 0;
    char** const args = child ? argv + 2 : argv + 1;
    // A negative value would end the prime test with a run-time error.
    if ((argc != 4 && !child) || !parse(args[0], first) || !parse(args[1], last) || first < 0) {
        std::fprintf(stderr, "usage: %s FIRST LAST OUTPUT_FILE (FIRST >= 0)\n", argv[0]);
        return 2;
    }
    if (child) {
        return compute(first, last, args[2]);
    }

    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) {
        std::perror("fork");
        return 1;
    }
    if (pid == 0) {
        char flag[] = "--compute";
        char* const child_argv[] = {argv[0], flag, argv[1], argv[2], argv[3], nullptr};
        ::execv("/proc/self/exe", child_argv);
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    const auto ended = std::chrono::steady_clock::now();
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::printf("wall_s=%.6f user_s=%.6f sys_s=%.6f maxrss_kb=%ld status=%d\n",
                std::chrono::duration<double>(ended - started).count(), seconds(usage.ru_utime),
                seconds(usage.ru_stime), usage.ru_maxrss, code);
    return code == 0 ? 0 : 1;
}
