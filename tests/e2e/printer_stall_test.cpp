// A printer that stops taking bytes: while the program waits on it, the screen
// shows everything drawn before the wait, not what the view last caught up with.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/tmux_harness.hpp"

namespace pp::e2e {
namespace {

constexpr int pipe_size = 4096;

int next_prime_after(int value) {
    for (int n = value + 1;; ++n) {
        bool prime = n >= 2;
        for (int d = 2; prime && d * d <= n; ++d) {
            prime = n % d != 0;
        }
        if (prime) {
            return n;
        }
    }
}

class PrinterStall : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = make_temporary_folder();
        fifo_ = folder_ + "/printer";
        ASSERT_EQ(::mkfifo(fifo_.c_str(), 0600), 0);
        reader_ = ::open(fifo_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader_, 0);
        // One page: a few hundred lines fill it, and a full page means the writer waits.
        ASSERT_EQ(::fcntl(reader_, F_SETPIPE_SZ, pipe_size), pipe_size);
    }
    void TearDown() override {
        if (reader_ >= 0) {
            ::close(reader_);
        }
        remove_folder(folder_);
    }
    int bytes_waiting() const {
        int count = 0;
        ::ioctl(reader_, FIONREAD, &count);
        return count;
    }

    std::string folder_;
    std::string fifo_;
    int reader_ = -1;
};

TEST_F(PrinterStall, TheScreenShowsTheValueWhosePrinterStatementWaits) {
    TmuxSession session({.environment = {"LPT1=" + fifo_}});
    ASSERT_TRUE(session.wait_for_text("Press any key when ready")) << session.capture().dump();
    session.send_literal("x1\r1000000\r");

    // No line is longer than 9 bytes, so a page this full cannot take the next one;
    // and the kernel says where the program sleeps.
    const std::string wchan = "/proc/" + std::to_string(session.program_pid()) + "/wchan";
    ASSERT_TRUE(session.wait_until([&](const Screen&) {
        // In the write itself, or in the poll that waits for the pipe to take it.
        const std::string where = read_file(wchan);
        return bytes_waiting() > pipe_size - 9 &&
               (where.find("pipe_write") != std::string::npos || where.find("poll") != std::string::npos);
    })) << bytes_waiting() << " bytes in the pipe, waiting in " << read_file(wchan);
    // Held where it waits, the program cannot draw anything further meanwhile.
    ASSERT_EQ(::kill(session.program_pid(), SIGSTOP), 0);

    std::string printed(pipe_size, '\0');
    const ssize_t got = ::read(reader_, printed.data(), printed.size());
    ASSERT_GT(got, 0);
    printed.resize(static_cast<std::size_t>(got));
    ASSERT_EQ(printed.substr(printed.size() - 2), "\r\n");
    const std::size_t line_start = printed.rfind("\r\n", printed.size() - 3) + 2;
    const std::string waiting = std::to_string(next_prime_after(std::stoi(printed.substr(line_start))));
    const bool shown = session.wait_until([&](const Screen& screen) { return screen.text(screen.rows() - 1) == waiting; });

    ::kill(session.program_pid(), SIGCONT);
    EXPECT_TRUE(shown) << "the printer waits on " << waiting << "\n" << session.capture().dump();
    session.send_key("C-c");
    EXPECT_TRUE(session.wait_for_exit());
}

}  // namespace
}  // namespace pp::e2e
