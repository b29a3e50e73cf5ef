// A printer that stops taking bytes: while the program waits on it, the screen
// shows everything drawn before the wait, not what the view last caught up with.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/e2e/tmux_harness.hpp"

namespace pp::e2e {
namespace {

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

TEST(PrinterStall, TheScreenShowsTheValueWhosePrinterStatementWaits) {
    const std::string folder = make_temporary_folder();
    const std::string fifo = folder + "/printer";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    // The smallest pipe: it fills after a few hundred lines and the program waits.
    ::fcntl(reader, F_SETPIPE_SZ, 4096);

    TmuxSession session({.environment = {"LPT1=" + fifo}});
    ASSERT_TRUE(session.wait_for_text("Press any key when ready")) << session.capture().dump();
    session.send_literal("x1\r1000000\r");

    // The listing runs until the pipe is full, then waits: the bottom value settles.
    std::string last_shown;
    const auto settled = [&](const Screen& screen) {
        const std::string value = screen.text(screen.rows() - 1);
        const bool same = !value.empty() && value == last_shown;
        last_shown = value;
        return same;
    };
    ASSERT_TRUE(session.wait_until([&](const Screen& screen) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return settled(screen);
    })) << session.capture().dump();

    // What the pipe holds is every printer statement up to the one that waits.
    std::string printed(8192, '\0');
    const ssize_t got = ::read(reader, printed.data(), printed.size());
    ASSERT_GT(got, 0);
    printed.resize(static_cast<std::size_t>(got));
    ASSERT_GE(printed.size(), 4u);
    ASSERT_EQ(printed.substr(printed.size() - 2), "\r\n");
    const std::size_t line_start = printed.rfind("\r\n", printed.size() - 3) + 2;
    const int last_printed = std::stoi(printed.substr(line_start));
    EXPECT_EQ(std::stoi(last_shown), next_prime_after(last_printed))
        << "printed up to " << last_printed << ", shown " << last_shown;

    session.send_key("C-c");
    EXPECT_TRUE(session.wait_for_exit());
    ::close(reader);
    remove_folder(folder);
}

}  // namespace
}  // namespace pp::e2e
