// No heap allocation after start-up: whole runs of the program in a child on a
// pseudo-terminal, with the Linux services bound as in the program, and every
// allocation from the first key wait to the exit counted.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/program.hpp"
#include "platform/linux/process/linux_process.hpp"
#include "platform/linux/files/posix_files.hpp"
#include "platform/linux/printer/printer_ports.hpp"
#include "platform/linux/terminal/tty_console.hpp"
#include "app/run_context.hpp"
#include "tests/alloc/allocation_log.hpp"
#include "tests/alloc/counting_console.hpp"
#include "tests/support/pty_driver.hpp"

namespace pp::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view prompt = "Press any key when ready";

// The child: the program as app/main.cpp binds it, but with the counting console.
[[noreturn]] void run_program_in_child(AllocationLog& log) {
    attach_allocation_log(&log);
    prepare_allocation_backtraces();
    static platform::TtyConsole tty;
    static CountingConsole console(tty, log);
    static platform::PosixFiles files;
    static platform::LinuxProcess process;
    static platform::LinuxPrinter printer(process, &console);
    static app::RunContext context({console, files, process, printer});
    app::run_program(context);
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
    }

    void TearDown() override {
        run_.reset();
        release_shared_allocation_log(log_);
    }

    // The program in a child on a terminal of its own, its streams on the
    // terminal, the printer a file in the run's folder unless a test names one.
    void start() {
        AllocationLog* log = log_;
        const std::string printer = printer_setting_.empty() ? folder_.path("printer") : printer_setting_;
        run_ = std::make_unique<PtyDriver>(PtyOptions{.child = [log] { run_program_in_child(*log); },
                                                      .environment = {"LPT1=" + printer},
                                                      .directory = folder_.path(),
                                                      .streams_on_terminal = true});
    }

    bool wait_for_terminal(std::string_view text) { return run_->wait_for_output(text); }

    // The listing went on by some bytes (or the run stopped, or ended).
    bool wait_for_listing(std::uintmax_t bytes) {
        const std::uintmax_t beyond = printer_size() + bytes;
        return run_->wait_until([&] { return run_->exited() || run_->stopped() || printer_size() > beyond; }, 30s) &&
               !run_->exited();
    }

    bool wait_for_exit() { return run_->wait_for_exit(60s); }

    std::uintmax_t printer_size() const {
        std::error_code missing;
        const std::uintmax_t size = std::filesystem::file_size(folder_.path("printer"), missing);
        return missing ? 0 : size;
    }

    std::string printer_contents() const { return read_file(folder_.path("printer")); }

    // The log's verdict: armed by the first key wait, ended through the stop
    // sequence, and nothing allocated in between.
    void expect_no_allocation() const {
        EXPECT_TRUE(log_->armed) << "the run never reached a key wait";
        EXPECT_TRUE(log_->finished) << "the run did not end through the stop sequence";
        EXPECT_EQ(log_->count, 0u) << describe_allocations(*log_);
    }

    AllocationLog* log_ = nullptr;
    TemporaryFolder folder_{"primeprint-alloc"};
    std::string printer_setting_;
    std::unique_ptr<PtyDriver> run_;
};

// Every key typed ahead at the title: the listing of 17,984 primes scrolls the
// screen all the way and the view catches up many times on its own.
TEST_F(AllocationRun, AWholeRunAllocatesNothingAfterStartUp) {
    start();
    ASSERT_TRUE(wait_for_terminal(prompt));
    run_->type("x1\r200000\rx");
    ASSERT_TRUE(wait_for_exit());
    EXPECT_EQ(run_->exit_status(), 0);
    EXPECT_EQ(printer_contents(), printer_listing(1, 200000));
    expect_no_allocation();
}

// A print command: every statement goes into its pipe, and the stop sequence
// ends the job (the wait, the command's output shown line by line).
TEST_F(AllocationRun, ARunIntoAPrintCommandAllocatesNothing) {
    printer_setting_ = "|wc -c";
    start();
    ASSERT_TRUE(wait_for_terminal(prompt));
    run_->type("x1\r200000\rx");
    ASSERT_TRUE(wait_for_exit());
    EXPECT_EQ(run_->exit_status(), 0);
    EXPECT_NE(run_->terminal_output().find("primeprint: printer: " + std::to_string(printer_listing(1, 200000).size())),
              std::string::npos);
    expect_no_allocation();
}

// The error stop formats and writes the run-time error message on its way out.
TEST_F(AllocationRun, AnErrorStopAllocatesNothing) {
    start();
    ASSERT_TRUE(wait_for_terminal(prompt));
    run_->type("xabc\r");
    ASSERT_TRUE(wait_for_exit());
    EXPECT_EQ(run_->exit_status(), 106);
    EXPECT_NE(run_->terminal_output().find("Runtime error 106 at "), std::string::npos);
    expect_no_allocation();
}

// What a person does to a long listing: resizes the window, suspends and resumes
// it (each a full repaint), and breaks it off.
TEST_F(AllocationRun, AResizedSuspendedAndBrokenListingAllocatesNothing) {
    start();
    ASSERT_TRUE(wait_for_terminal(prompt));
    run_->type("x1\r2147483647\r");
    constexpr std::uintmax_t some_lines = 64 * 1024;
    ASSERT_TRUE(wait_for_listing(some_lines));
    run_->resize(60, 20);  // SIGWINCH to the program
    ASSERT_TRUE(wait_for_listing(some_lines));
    // Whether the stop is taken depends on the child's process group (the kernel
    // discards it in an orphaned one); either way the terminal is given back and
    // taken again.
    run_->send_signal(SIGTSTP);
    ASSERT_TRUE(wait_for_listing(some_lines));
    run_->send_signal(SIGCONT);
    ASSERT_TRUE(wait_for_listing(some_lines));
    run_->send_signal(SIGINT);
    ASSERT_TRUE(wait_for_exit());
    EXPECT_EQ(run_->exit_status(), 255);
    expect_no_allocation();
}

}  // namespace
}  // namespace pp::testing
