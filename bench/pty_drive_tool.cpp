// Drives one whole run of primeprint on a pseudo-terminal of its own, the way a
// person with every key typed ahead would: waits for the title's prompt, types a
// key, the two numbers and the closing key at once, and reads the terminal until
// the program has exited. Reports the wall time from the start of the child to
// its exit and the child's maximum resident set.
//
//   pty_drive_tool PRIMEPRINT FIRST LAST PRINTER_FILE
//
// One line on standard output: wall_s=... user_s=... sys_s=... maxrss_kb=... status=... terminal_bytes=...
// Exit status 0 when the run ended with status 0.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

double seconds(const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

constexpr std::string_view prompt = "Press any key when ready";
// Generous: the longest benchmark range takes a few seconds.
constexpr auto prompt_bound = std::chrono::seconds(30);
constexpr auto run_bound = std::chrono::seconds(600);

using Clock = std::chrono::steady_clock;

[[noreturn]] void exec_primeprint(const char* binary, const char* printer) {
    std::string lpt1 = std::string("LPT1=") + printer;
    char term[] = "TERM=xterm-256color";
    char lang[] = "LANG=C.UTF-8";
    char path[] = "PATH=/usr/bin:/bin";
    char* const envp[] = {term, lang, path, lpt1.data(), nullptr};
    char* const argv[] = {const_cast<char*>(binary), nullptr};
    ::execve(binary, argv, envp);
    ::_exit(127);
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
        } else if (written < 0 && errno != EINTR && errno != EAGAIN) {
            return false;
        } else {
            pollfd out{fd, POLLOUT, 0};
            ::poll(&out, 1, 100);
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s PRIMEPRINT FIRST LAST PRINTER_FILE\n", argv[0]);
        return 2;
    }
    const std::string keys = std::string("x") + argv[2] + "\r" + argv[3] + "\rx";

    winsize size{};
    size.ws_col = 80;
    size.ws_row = 25;
    int master = -1;
    const Clock::time_point started = Clock::now();
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) {
        std::perror("forkpty");
        return 1;
    }
    if (pid == 0) {
        exec_primeprint(argv[1], argv[4]);
    }

    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);

    // Until the prompt shows, the tail of the output is kept to find it across
    // reads; after it, the output is only counted.
    std::string seen;
    bool typed = false;
    std::size_t terminal_bytes = 0;
    int status = 0;
    rusage usage{};
    Clock::time_point ended{};
    char bytes[65536];
    for (;;) {
        pollfd watched{master, POLLIN, 0};
        ::poll(&watched, 1, 100);
        bool hung_up = false;
        for (;;) {
            const ssize_t got = ::read(master, bytes, sizeof bytes);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                // The child's end closes the terminal's other side: EIO here.
                hung_up = got == 0 || errno == EIO;
                break;
            }
            terminal_bytes += static_cast<std::size_t>(got);
            if (!typed) {
                seen.append(bytes, static_cast<std::size_t>(got));
                if (seen.find(prompt) != std::string::npos) {
                    typed = write_all(master, keys);
                } else if (seen.size() > 4096) {
                    seen.erase(0, seen.size() - prompt.size());
                }
            }
        }
        const pid_t waited = ::wait4(pid, &status, hung_up ? 0 : WNOHANG, &usage);
        if (waited == pid) {
            ended = Clock::now();
            break;
        }
        const auto elapsed = Clock::now() - started;
        if ((!typed && elapsed > prompt_bound) || elapsed > run_bound) {
            std::fprintf(stderr, "pty_drive_tool: %s\n", typed ? "the run did not end" : "no prompt");
            ::kill(pid, SIGKILL);
            ::wait4(pid, &status, 0, &usage);
            return 1;
        }
    }
    ::close(master);

    const double wall = std::chrono::duration<double>(ended - started).count();
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::printf("wall_s=%.6f user_s=%.6f sys_s=%.6f maxrss_kb=%ld status=%d terminal_bytes=%zu\n", wall,
                seconds(usage.ru_utime), seconds(usage.ru_stime), usage.ru_maxrss, code, terminal_bytes);
    if (!typed) {
        std::fprintf(stderr, "pty_drive_tool: the run ended before its prompt\n");
        return 1;
    }
    return code == 0 ? 0 : 1;
}
