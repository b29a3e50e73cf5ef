// The floors of a whole run: the same primes, each written to a file as its
// digits and CR LF with one write() per line, as the printer gets them, and
// nothing else (no terminal, no keyboard, no run-time layer). The primes come
// from the program's own prime test, or with --sieve from a plain segmented
// sieve of this tool's own, which shares no code with the program.
//
//   floor_tool [--sieve] FIRST LAST OUTPUT_FILE
//
// It times itself the way pty_drive_tool times primeprint, from the start of a
// child process to its exit, so that both figures carry the cost of starting a
// program: the child is this tool again, with --compute or --compute-sieve.
// One line on standard output: wall_s=... user_s=... sys_s=... maxrss_kb=... status=...
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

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

// Eleven characters hold every 32-bit value; CR LF follow.
struct PrinterLine {
    char bytes[13];

    std::size_t set(std::int32_t value) {
        char* end = std::to_chars(bytes, bytes + 11, value).ptr;
        *end++ = '\r';
        *end++ = '\n';
        return static_cast<std::size_t>(end - bytes);
    }
};

// Every value from first to last for which prime() holds, in ascending order.
// As in the program: the end test before the increment, so that a last value of
// 2147483647 does not overflow.
template <typename Test>
bool write_primes_by_test(int fd, std::int32_t first, std::int32_t last, Test prime) {
    PrinterLine line;
    if (first <= last) {
        for (std::int32_t candidate = first;; ++candidate) {
            if (prime(candidate) && !write_line(fd, line.bytes, line.set(candidate))) {
                return false;
            }
            if (candidate == last) {
                break;
            }
        }
    }
    return true;
}

bool write_primes_by_is_prime(int fd, std::int32_t first, std::int32_t last) {
    pp::app::PrimalityState state;
    return write_primes_by_test(fd, first, last,
                                [&](std::int32_t value) { return pp::testing::prime_verdict(state, value); });
}

// A plain segmented sieve of Eratosthenes over the odd values, one byte each.
class SegmentedSieve {
public:
    static constexpr std::int64_t segment_values = std::int64_t{1} << 18;

    explicit SegmentedSieve(std::int64_t last) : composite_(segment_values / 2) {
        std::int64_t root = 0;
        while ((root + 1) * (root + 1) <= last) {
            ++root;
        }
        std::vector<bool> small_composite(static_cast<std::size_t>(root) + 1);
        for (std::int64_t n = 3; n <= root; n += 2) {
            if (!small_composite[static_cast<std::size_t>(n)]) {
                sieving_primes_.push_back(n);
                for (std::int64_t m = n * n; m <= root; m += 2 * n) {
                    small_composite[static_cast<std::size_t>(m)] = true;
                }
            }
        }
    }

    // Calls found(p) for every prime p in [first, last], ascending; stops at the
    // first false.
    template <typename Found>
    bool each_prime(std::int64_t first, std::int64_t last, Found found) {
        if (first <= 2 && last >= 2 && !found(2)) {
            return false;
        }
        for (std::int64_t low = std::max<std::int64_t>(first, 3) & ~std::int64_t{1}; low <= last;
             low += segment_values) {
            // The odd values low + 1, low + 3, ... below high.
            const std::int64_t high = std::min(low + segment_values, last + 1);
            sieve(low, high);
            for (std::int64_t n = std::max(low + 1, first | 1); n < high; n += 2) {
                if (composite_[static_cast<std::size_t>((n - low) / 2)] == 0 && n > 1 && !found(n)) {
                    return false;
                }
            }
        }
        return true;
    }

private:
    void sieve(std::int64_t low, std::int64_t high) {
        std::fill(composite_.begin(), composite_.end(), std::uint8_t{0});
        for (const std::int64_t p : sieving_primes_) {
            if (p * p >= high) {
                break;
            }
            std::int64_t m = std::max(p * p, (low + p - 1) / p * p);
            if (m % 2 == 0) {
                m += p;
            }
            for (; m < high; m += 2 * p) {
                composite_[static_cast<std::size_t>((m - low) / 2)] = 1;
            }
        }
    }

    std::vector<std::int64_t> sieving_primes_;
    std::vector<std::uint8_t> composite_;
};

bool write_primes_by_sieve(int fd, std::int32_t first, std::int32_t last) {
    if (first > last) {
        return true;
    }
    SegmentedSieve sieve(last);
    PrinterLine line;
    return sieve.each_prime(first, last, [&](std::int64_t prime) {
        return write_line(fd, line.bytes, line.set(static_cast<std::int32_t>(prime)));
    });
}

int compute(bool by_sieve, std::int32_t first, std::int32_t last, const char* path) {
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        std::perror(path);
        return 1;
    }
    const bool written = by_sieve ? write_primes_by_sieve(fd, first, last)
                                  : write_primes_by_is_prime(fd, first, last);
    constexpr char done[] = "Done!\r\n";
    if (!written || !write_line(fd, done, sizeof done - 1) || ::close(fd) != 0) {
        std::perror(path);
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::int32_t first = 0;
    std::int32_t last = 0;
    const bool child = argc == 5 && (std::strcmp(argv[1], "--compute") == 0 ||
                                     std::strcmp(argv[1], "--compute-sieve") == 0);
    const bool by_sieve = child ? std::strcmp(argv[1], "--compute-sieve") == 0
                                : argc == 5 && std::strcmp(argv[1], "--sieve") == 0;
    char** const args = child || by_sieve ? argv + 2 : argv + 1;
    // A negative value would end the prime test with a run-time error.
    if ((argc != 4 && argc != 5) || (argc == 5 && !child && !by_sieve) || !parse(args[0], first) ||
        !parse(args[1], last) || first < 0) {
        std::fprintf(stderr, "usage: %s [--sieve] FIRST LAST OUTPUT_FILE (FIRST >= 0)\n", argv[0]);
        return 2;
    }
    if (child) {
        return compute(by_sieve, first, last, args[2]);
    }

    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) {
        std::perror("fork");
        return 1;
    }
    if (pid == 0) {
        char flag[] = "--compute";
        char sieve_flag[] = "--compute-sieve";
        char* const child_argv[] = {argv[0], by_sieve ? sieve_flag : flag, args[0], args[1], args[2], nullptr};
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
