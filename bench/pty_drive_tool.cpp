// Drives one whole run of primeprint on a pseudo-terminal of its own, the way a
// person with every key typed ahead would: waits for the title's prompt, types a
// key, the two numbers and the closing key at once, and reads the terminal until
// the program has exited. Reports the wall time from the start of the child to
// its exit and the child's maximum resident set.
//
//   pty_drive_tool [--terminal-rate=BYTES_PER_SECOND] PRIMEPRINT FIRST LAST PRINTER_FILE
//
// With a rate, the terminal is read no faster than that, as over a slow link.
// One line on standard output: wall_s=... user_s=... sys_s=... maxrss_kb=... status=... terminal_bytes=...
// listing_s=... (from the keys typed until "Done!" was on the printer, seen every 10 ms)
// waits=... preempted=... (the child's voluntary and involuntary context switches)
// Exit status 0 when the run ended with status 0.
#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

#include "tests/support/pty_driver.hpp"

namespace {

double seconds(const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

constexpr std::string_view prompt = "Press any key when ready";
// Generous: the longest benchmark range takes a few seconds.
constexpr auto prompt_bound = std::chrono::seconds(30);
constexpr auto run_bound = std::chrono::seconds(600);

// Whether the printer file ends with the listing's last line.
bool listing_done(const char* printer) {
    constexpr std::string_view done = "Done!\r\n";
    const int fd = ::open(printer, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char tail[8] = {};
    const off_t size = ::lseek(fd, 0, SEEK_END);
    const bool found = size >= static_cast<off_t>(done.size()) &&
                       ::pread(fd, tail, done.size(), size - static_cast<off_t>(done.size())) ==
                           static_cast<ssize_t>(done.size()) &&
                       std::string_view(tail, done.size()) == done;
    ::close(fd);
    return found;
}

int drive(const char* binary, const char* first, const char* last, const char* printer, std::size_t rate) {
    // The program's streams stay on the terminal, and the terminal's bytes are
    // only counted: the driver must not cost the run more than reading does.
    pp::testing::PtyDriver run({.command = {binary},
                                .environment = {std::string("LPT1=") + printer},
                                .directory = std::filesystem::current_path().string(),
                                .streams_on_terminal = true,
                                .keep_terminal_output = false,
                                .terminal_read_rate = rate});
    if (!run.wait_for_output(prompt, prompt_bound)) {
        std::fprintf(stderr, "pty_drive_tool: %s\n", run.exited() ? "the run ended before its prompt" : "no prompt");
        return 1;
    }
    // From the keys on: a slow terminal takes its time over the title screen too.
    const auto started = std::chrono::steady_clock::now();
    run.type(std::string("x") + first + "\r" + last + "\rx");
    run.wait_until([&] { return run.exited() || listing_done(printer); }, run_bound);
    const double listing_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!run.wait_for_exit(run_bound)) {
        std::fprintf(stderr, "pty_drive_tool: the run did not end\n");
        return 1;
    }
    const rusage& usage = run.resource_usage();
    const int code = run.exit_status() >= 0 ? run.exit_status() : 128 + run.exit_signal();
    std::printf("wall_s=%.6f user_s=%.6f sys_s=%.6f maxrss_kb=%ld status=%d terminal_bytes=%zu listing_s=%.3f waits=%ld preempted=%ld\n",
                std::chrono::duration<double>(run.run_time()).count(), seconds(usage.ru_utime),
                seconds(usage.ru_stime), usage.ru_maxrss, code, run.terminal_bytes(), listing_s, usage.ru_nvcsw,
                usage.ru_nivcsw);
    return code == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    constexpr std::string_view rate_option = "--terminal-rate=";
    std::size_t rate = 0;
    if (argc == 6 && std::string_view(argv[1]).substr(0, rate_option.size()) == rate_option) {
        rate = std::strtoul(argv[1] + rate_option.size(), nullptr, 10);
        --argc;
        ++argv;
    }
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s [--terminal-rate=BYTES_PER_SECOND] PRIMEPRINT FIRST LAST PRINTER_FILE\n", argv[0]);
        return 2;
    }
    try {
        return drive(argv[1], argv[2], argv[3], argv[4], rate);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "pty_drive_tool: %s\n", failure.what());
        return 1;
    }
}
