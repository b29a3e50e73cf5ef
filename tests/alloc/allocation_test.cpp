// No heap allocation after start-up: whole runs of the program in a child on a
// pseudo-terminal, with the Linux services bound as in the program, and every
// allocation from the first key wait to the exit counted.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/program.hpp"
#include "platform/linux/linux_process.hpp"
#include "platform/linux/posix_files.hpp"
#include "platform/linux/printer_ports.hpp"
#include "platform/linux/tty_console.hpp"
#include "platform/services.hpp"
#include "tests/alloc/allocation_log.hpp"
#include "tests/alloc/counting_console.hpp"

namespace pp::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view prompt = "Press any key when ready";

// The child: the program as app/main.cpp binds it, but with the counting console.
[[noreturn]] void run_program_in_child(const std::string& directory, const std::string& printer, AllocationLog& log) {
    if (::chdir(directory.c_str()) != 0) {
        ::_exit(126);
    }
    ::setenv("TERM", "xterm-256color", 1);
    ::setenv("LANG", "C.UTF-8", 1);
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_CTYPE");
    ::setenv("LPT1", printer.c_str(), 1);
    attach_allocation_log(&log);
    prepare_allocation_backtraces();
    static CountingConsole console(platform::tty_console(), log);
    platform::Services& services = platform::services();
    services.console = &console;
    services.files = &platform::posix_files();
    services.process = &platform::linux_process();
    services.printer = &platform::linux_printer();
    app::run_program();
}

// What the printer receives from a whole run, the primes found by a sieve.
std::string printer_listing(int first, int last) {
    std::vector<bool> composite(static_cast<std::size_t>(last) + 1);
    std::string out = "Enter Starting Integer:" + std::to_string(first) + "\r\nEnter Ending Integer:" +
                      std::to_string(last) + "\r\nPrimes between " + std::to_string(first) + " and " +
                      std::to_string(last) + ":\r\n";
    for (int n = 2; n <= last; ++n) {
        if (composite[static_cast<std::size_t>(n)]) {
            continue;
        }
        for (long long m = 1LL * n * n; m <= last; m += n) {
            composite[static_cast<std::size_t>(m)] = true;
        }
        if (n >= first) {
            out += std::to_string(n) + "\r\n";
        }
    }
    return out + "Done!\r\n";
}

class AllocationRun : public ::testing::Test {
protected:
    void SetUp() override {
        log_ = make_shared_allocation_log();
        ASSERT_NE(log_, nullptr);
        char pattern[] = "/tmp/primeprint-alloc-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        directory_ = pattern;
        printer_ = directory_ + "/printer";
    }

    void TearDown() override {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status_, 0);
        }
        if (master_ >= 0) {
            ::close(master_);
        }
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
        release_shared_allocation_log(log_);
    }

    void start() {
        winsize size{};
        size.ws_col = 80;
        size.ws_row = 25;
        pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {
            run_program_in_child(directory_, printer_, *log_);
        }
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    }

    void type(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t written = ::write(master_, bytes.data(), bytes.size());
            if (written > 0) {
                bytes.remove_prefix(static_cast<std::size_t>(written));
            } else if (written < 0 && errno != EINTR && errno != EAGAIN) {
                return;
            } else {
                pump(5ms);
            }
        }
    }

    // Reads what the program drew, so that it never waits on a full terminal.
    void pump(std::chrono::milliseconds wait) {
        pollfd watched{master_, POLLIN, 0};
        ::poll(&watched, 1, static_cast<int>(wait.count()));
        char bytes[8192];
        for (;;) {
            const ssize_t got = ::read(master_, bytes, sizeof bytes);
            if (got > 0) {
                terminal_.append(bytes, static_cast<std::size_t>(got));
            } else if (!(got < 0 && errno == EINTR)) {
                break;
            }
        }
        int status = 0;
        if (!exited_ && ::waitpid(pid_, &status, WNOHANG | WUNTRACED) == pid_) {
            stopped_ = WIFSTOPPED(status);
            exited_ = !stopped_;
            status_ = status;
        }
    }

    template <typename Condition>
    bool wait_until(Condition condition, std::chrono::milliseconds bound) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            pump(10ms);
        }
        return true;
    }

    bool wait_for_terminal(std::string_view text) {
        return wait_until([&] { return terminal_.find(text) != std::string::npos || exited_; }, 10s) &&
               terminal_.find(text) != std::string::npos;
    }

    // The listing went on by some bytes (or the run stopped, or ended).
    bool wait_for_listing(std::uintmax_t bytes) {
        const std::uintmax_t beyond = printer_size() + bytes;
        return wait_until([&] { return exited_ || stopped_ || printer_size() > beyond; }, 30s) && !exited_;
    }

    bool wait_for_exit() { return wait_until([&] { return exited_; }, 60s); }

    int exit_status() const { return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }

    std::uintmax_t printer_size() const {
        std::error_code missing;
        const std::uintmax_t size = std::filesystem::file_size(printer_, missing);
        return missing ? 0 : size;
    }

    std::string printer_contents() const {
        std::string contents;
        const int fd = ::open(printer_.c_str(), O_RDONLY | O_CLOEXEC);
        char bytes[65536];
        for (ssize_t got; fd >= 0 && (got = ::read(fd, bytes, sizeof bytes)) > 0;) {
            contents.append(bytes, static_cast<std::size_t>(got));
        }
        if (fd >= 0) {
            ::close(fd);
        }
        return contents;
    }

    // The log's verdict: armed by the first key wait, ended through the stop
    // sequence, and nothing allocated in between.
    void expect_no_allocation() const {
        EXPECT_TRUE(log_->armed) << "the run never reached a key wait";
        EXPECT_TRUE(log_->finished) << "the run did not end through the stop sequence";
        EXPECT_EQ(log_->count, 0u) << describe_allocations(*log_);
    }

    AllocationLog* log_ = nullptr;
    std::string directory_;
    std::string printer_;
    std::string terminal_;
    pid_t pid_ = -1;
    int master_ = -1;
    int status_ = 0;
    bool exited_ = false;
    bool stopped_ = false;
};

// Every key typed ahead at the title: the listing of 17,984 primes scrolls the
// screen all the way and the view catches up many times on its own.
TEST_F(AllocationRun, AWholeRunAllocatesNothingAfterStartUp) {
    start();
    ASSERT_TRUE(wait_for_terminal(prompt));
    type("x1\r200000\rx");
    ASSERT_TRUE(wait_for_exit());
    EXPECT_EQ(exit_status(), 0);
    EXPECT_EQ(printer_contents(), printer_listing(1, 200000));
    expect_no_allocation();
}

// A print command: every statement goes into its pipe, and the stop sequence
// ends the job (the wait, the command's output shown line by line).
TEST_F(AllocationRun, ARunIntoAPrintCommandAllocatesNothing) {
    printer_ = "|wc -c";
    start();
    ASSERT_TRUE(wait_for_terminal(prompt));
    type("x1\r200000\rx");
    ASSERT_TRUE(wait_for_exit());
    EXPECT_EQ(exit_status(), 0);
    EXPECT_NE(terminal_.find("primeprint: printer: " + std::to_string(printer_listing(1, 200000).size())),
              std::string::npos);
    expect_no_allocation();
}

// The error stop formats and writes the run-time error message on its way out.
TEST_F(AllocationRun, AnErrorStopAllocatesNothing) {
    start();
    ASSERT_TRUE(wait_for_terminal(prompt));
    type("xabc\r");
    ASSERT_TRUE(wait_for_exit());
    EXPECT_EQ(exit_status(), 106);
    EXPECT_NE(terminal_.find("Runtime error 106 at "), std::string::npos);
    expect_no_allocation();
}

// What a person does to a long listing: resizes the window, suspends and resumes
// it (each a full repaint), and breaks it off.
TEST_F(AllocationRun, AResizedSuspendedAndBrokenListingAllocatesNothing) {
    start();
    ASSERT_TRUE(wait_for_terminal(prompt));
    type("x1\r2147483647\r");
    constexpr std::uintmax_t some_lines = 64 * 1024;
    ASSERT_TRUE(wait_for_listing(some_lines));
    winsize smaller{};
    smaller.ws_col = 60;
    smaller.ws_row = 20;
    ASSERT_EQ(::ioctl(master_, TIOCSWINSZ, &smaller), 0);  // SIGWINCH to the program
    ASSERT_TRUE(wait_for_listing(some_lines));
    // Whether the stop is taken depends on the child's process group (the kernel
    // discards it in an orphaned one); either way the terminal is given back and
    // taken again.
    ::kill(pid_, SIGTSTP);
    ASSERT_TRUE(wait_for_listing(some_lines));
    stopped_ = false;
    ::kill(pid_, SIGCONT);
    ASSERT_TRUE(wait_for_listing(some_lines));
    ::kill(pid_, SIGINT);
    ASSERT_TRUE(wait_for_exit());
    EXPECT_EQ(exit_status(), 255);
    expect_no_allocation();
}

}  // namespace
}  // namespace pp::testing
