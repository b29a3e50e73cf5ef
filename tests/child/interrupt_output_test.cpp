// The interrupt key while the terminal is behind: whatever screen output is still
// queued for the terminal at that moment must reach it, or the program's idea of
// the screen and the real one part, and the final screen shows values that were
// never listed. The run's terminal output is played back in tmux to see the
// screen that a person would be left with.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/child/pty_run.hpp"
#include "tests/reference/literal_prime_test.hpp"

namespace pp::testing {
namespace {

bool prime(long n) { return reference::mended_literal_is_prime(static_cast<std::int32_t>(n)); }

long next_prime(long n) {
    do {
        ++n;
    } while (!prime(n));
    return n;
}

bool all_digits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

std::string shell_output(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char chunk[4096];
        std::size_t got = 0;
        while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) {
            out.append(chunk, got);
        }
        ::pclose(pipe);
    }
    return out;
}

// The rows of the screen that a terminal shows after receiving bytes, as tmux
// draws them; trailing blanks dropped.
std::vector<std::string> screen_after(const std::string& bytes, const std::string& folder) {
    const std::string file = folder + "/terminal-bytes";
    std::ofstream(file, std::ios::binary) << bytes;
    const std::string server = "pp-playback-" + std::to_string(::getpid());
    const std::string tmux = "tmux -L " + server + " ";
    // The title, set after the bytes, says that tmux has read every one of them.
    const std::string player = "stty raw -echo; cat " + file + "; printf '\\033]2;played\\033\\\\'; exec sleep 3600";
    std::system((tmux + "-f /dev/null -u new-session -d -x 80 -y 25 -e LANG=C.UTF-8 \"" + player + "\"").c_str());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (shell_output(tmux + "display -p '#{pane_title}'") != "played\n" &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::istringstream captured(shell_output(tmux + "capture-pane -p"));
    const std::string socket = shell_output(tmux + "display -p '#{socket_path}'");
    std::system((tmux + "kill-server").c_str());
    if (!socket.empty()) {
        std::filesystem::remove(socket.substr(0, socket.size() - 1));
    }
    std::vector<std::string> rows;
    for (std::string row; std::getline(captured, row);) {
        rows.push_back(row.substr(0, row.find_last_not_of(' ') + 1));
    }
    return rows;
}

// True while the process sleeps in a write to its terminal.
bool blocked_writing_to_terminal(pid_t pid) {
    std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    std::string fd_argument;
    syscall >> number >> fd_argument;
    if (number != 1) {  // write
        return false;
    }
    const long fd = std::strtol(fd_argument.c_str(), nullptr, 16);
    std::error_code error;
    const auto target =
        std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), error);
    return !error && (target == "/dev/tty" || target.string().rfind("/dev/pts/", 0) == 0);
}

TEST(InterruptKey, OutputQueuedForTheTerminalIsNotLost) {
    PtyRun run;
    ASSERT_TRUE(run.wait_for_output("Press any key when ready"));
    run.type("x1\r2147483647\r");
    // The terminal stops reading: once the listing is under way, the screen
    // output piles up in the terminal's queue until the program waits in its write.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!blocked_writing_to_terminal(run.pid()) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(blocked_writing_to_terminal(run.pid()));
    run.type("\x03");
    ASSERT_TRUE(run.wait_for_exit());
    EXPECT_EQ(run.exit_status(), 255);

    const std::vector<std::string> rows = screen_after(run.terminal_output(), run.directory());
    ASSERT_EQ(rows.size(), 25u);
    int notice = 24;
    while (notice > 0 && rows[static_cast<std::size_t>(notice)].empty()) {
        --notice;
    }
    ASSERT_EQ(rows[static_cast<std::size_t>(notice)], "^C");
    ASSERT_EQ(notice, 23);  // the listing has filled the screen, and the notice's line end scrolled it
    // Every row above the notice holds the next prime after the row above it.
    std::string screen;
    for (const std::string& row : rows) {
        screen += row + "\n";
    }
    for (int row = 0; row < notice; ++row) {
        ASSERT_TRUE(all_digits(rows[static_cast<std::size_t>(row)])) << screen;
        const long value = std::stol(rows[static_cast<std::size_t>(row)]);
        EXPECT_TRUE(prime(value)) << "row " << row + 1 << "\n" << screen;
        if (row > 0) {
            EXPECT_EQ(value, next_prime(std::stol(rows[static_cast<std::size_t>(row - 1)])))
                << "row " << row + 1 << "\n" << screen;
        }
    }
    // The value drawn last never reached the printer; the one before it did.
    const std::string printer = read_file(run.directory() + "/LPT1");
    const std::string last_shown = rows[static_cast<std::size_t>(notice - 1)];
    const std::string before_it = rows[static_cast<std::size_t>(notice - 2)];
    const std::string tail = "\r\n" + before_it + "\r\n";
    ASSERT_GE(printer.size(), tail.size());
    EXPECT_EQ(printer.substr(printer.size() - tail.size()), tail) << "last shown: " << last_shown;
}

}  // namespace
}  // namespace pp::testing
