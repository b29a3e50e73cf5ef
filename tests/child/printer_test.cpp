// The printer as the built program meets it: files, FIFOs and devices that fail,
// stall or go away, with the codes that the run ends with.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/child/built_program.hpp"
#include "tests/child/message_location.hpp"
#include "tests/support/test_files.hpp"

namespace pp::testing {
namespace {

constexpr const char* prompt = "Press any key when ready";

std::string listing(int first, int last);

// A FIFO in a folder of its own with a reader in the test: what arrives, read by
// read. The folder goes with the reader.
class FifoReader {
public:
    FifoReader() : path_(folder_.path("printer")) { ::mkfifo(path_.c_str(), 0600); }
    ~FifoReader() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    // NAME=value for the run's environment.
    std::string environment() const { return "LPT1=" + path_; }
    // Opens the reading end without waiting for the writer.
    void open() {
        fd_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        // The smallest pipe, so that the writer meets a full one again and again.
        ::fcntl(fd_, F_SETPIPE_SZ, 4096);
    }
    // Reads what is there, at most limit bytes; returns the count.
    std::size_t read_some(std::size_t limit = 65536) {
        std::vector<char> bytes(limit);
        const ssize_t got = ::read(fd_, bytes.data(), limit);
        if (got <= 0) {
            return 0;
        }
        received.append(bytes.data(), static_cast<std::size_t>(got));
        reads.push_back(static_cast<std::size_t>(got));
        return static_cast<std::size_t>(got);
    }
    void close() {
        ::close(fd_);
        fd_ = -1;
    }
    std::string received;
    std::vector<std::size_t> reads;

private:
    TemporaryFolder folder_;
    std::string path_;
    int fd_ = -1;
};

TEST(Printer, AFullDeviceStopsWith159AtTheFirstPrinterStatement) {
    PtyDriver run(built_program({.environment = {"LPT1=/dev/full"}}));
    ASSERT_TRUE(run.wait_for_output(prompt));
    run.type("x");
    ASSERT_TRUE(run.wait_for_exit());
    EXPECT_EQ(run.exit_status(), 159);
    EXPECT_NE(run.terminal_output().find("Enter Starting Integer:"), std::string::npos);
    EXPECT_EQ(run.standard_output().substr(0, 18), "Runtime error 159 ");
}

TEST(Printer, OpenFailuresGiveTheirCodesAtTheFirstCheck) {
    struct Case {
        std::string path;
        int code;
    };
    const TemporaryFolder folder;
    for (const Case& c : {Case{"/nonexistent-folder/printer", 3}, Case{folder.path(), 5}}) {
        PtyDriver run(built_program({.environment = {"LPT1=" + c.path}}));
        ASSERT_TRUE(run.wait_for_exit());
        EXPECT_EQ(run.exit_status(), c.code) << c.path;
        EXPECT_TRUE(parse_error_message(run.standard_output()).found) << run.standard_output();
        EXPECT_EQ(run.terminal_text().find(prompt), std::string::npos);
    }
}

TEST(Printer, AFifoWhoseReaderGoesAwayStopsWith160AndEveryStatementBeforeArrivedWhole) {
    FifoReader reader;
    reader.open();
    PtyDriver run(built_program({.environment = {reader.environment()}}));
    ASSERT_TRUE(run.wait_for_output(prompt));
    run.type("x");
    ASSERT_TRUE(run.wait_for_output("Enter Starting Integer:"));
    run.type("1\r");
    ASSERT_TRUE(run.wait_for_output("Enter Ending Integer:"));
    // Every statement so far is in the pipe: read it, then go away.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (reader.received.size() < 47 && std::chrono::steady_clock::now() < deadline) {
        reader.read_some();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    reader.close();
    run.type("10\r");
    ASSERT_TRUE(run.wait_for_exit());
    EXPECT_EQ(run.exit_status(), 160);
    EXPECT_EQ(run.standard_output().rfind("Runtime error 160 at ", 0), 0u) << run.standard_output();
    EXPECT_EQ(reader.received, "Enter Starting Integer:1\r\nEnter Ending Integer:");
}

TEST(Printer, ASlowReaderInSmallPiecesGetsEveryByteInOrderOneWritePerStatement) {
    FifoReader reader;
    reader.open();
    PtyDriver run(built_program({.environment = {reader.environment()}}));
    ASSERT_TRUE(run.wait_for_output(prompt));
    run.type("x1\r200000\rx");
    // Drain a few bytes at a time while the program runs.
    const std::string expected = listing(1, 200000);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (reader.received.size() < expected.size() && std::chrono::steady_clock::now() < deadline) {
        if (reader.read_some(7) == 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        run.drain();
    }
    ASSERT_TRUE(run.wait_for_exit());
    EXPECT_EQ(run.exit_status(), 0);
    EXPECT_EQ(reader.received, expected);
}

TEST(Printer, EachStatementIsExactlyOneWrite) {
    const TemporaryFolder folder;
    const std::string trace = folder.path("trace");
    const std::string printer = folder.path("printer");
    PtyDriver run(built_program({.command = {"/usr/bin/strace", "-qq", "-e", "trace=openat,write", "-o", trace},
                                 .environment = {"LPT1=" + printer}}));
    ASSERT_TRUE(run.wait_for_output(prompt));
    run.type("x1\r10\rx");
    ASSERT_TRUE(run.wait_for_exit());
    EXPECT_EQ(run.exit_status(), 0);
    EXPECT_EQ(read_file(printer), listing(1, 10));
    // The printer's handle, from its open (of the name, in its folder opened
    // before); then every write on it, in order.
    const std::string log = read_file(trace);
    const std::regex opened("openat\\([0-9]+, \"printer\", O_WRONLY[^\n]*\\) = ([0-9]+)");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(log, match, opened)) << log;
    const std::regex written("write\\(" + match[1].str() + ", \"[^\n]*\", ([0-9]+)\\)\\s+=\\s+([0-9]+)");
    std::vector<int> sizes;
    // Only what follows the open: the number may have served another file before.
    const auto after_open = log.begin() + match.position(0) + match.length(0);
    for (auto it = std::sregex_iterator(after_open, log.end(), written); it != std::sregex_iterator(); ++it) {
        sizes.push_back(std::stoi((*it)[1]));
        EXPECT_EQ((*it)[1], (*it)[2]);
    }
    EXPECT_EQ(sizes, (std::vector<int>{23, 3, 21, 4, 26, 3, 3, 3, 3, 7}));
}

TEST(Printer, TheInterruptKeyEndsARunThatWaitsOnAStalledPrinter) {
    FifoReader reader;
    reader.open();  // and never reads until the run has ended
    PtyDriver run(built_program({.environment = {reader.environment()}}));
    ASSERT_TRUE(run.wait_for_output(prompt));
    run.type("x1\r1000000");
    ASSERT_TRUE(run.wait_for_output("1000000"));
    // The listing fills the pipe, then the program waits on its printer write.
    run.type("\r");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::size_t shown = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        run.drain();
        if (run.terminal_output().size() == shown && shown != 0) {
            break;
        }
        shown = run.terminal_output().size();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_FALSE(run.exited());
    run.send_signal(SIGINT);
    ASSERT_TRUE(run.wait_for_exit());
    EXPECT_EQ(run.exit_status(), 255);
    EXPECT_EQ(run.standard_output(), "");
    EXPECT_NE(run.terminal_output().find("^C", shown), std::string::npos);
    // Nothing more went to the printer, and what it holds is whole statements.
    while (reader.read_some() != 0) {
    }
    ASSERT_GE(reader.received.size(), 2u);
    EXPECT_EQ(reader.received.substr(reader.received.size() - 2), "\r\n");
    EXPECT_EQ(listing(1, 1000000).rfind(reader.received, 0), 0u);
}

std::string listing(int first, int last) {
    std::string out = "Enter Starting Integer:" + std::to_string(first) + "\r\nEnter Ending Integer:" +
                      std::to_string(last) + "\r\nPrimes between " + std::to_string(first) + " and " +
                      std::to_string(last) + ":\r\n";
    for (int n = std::max(first, 2); n <= last; ++n) {
        bool prime = true;
        for (int d = 2; d * d <= n; ++d) {
            if (n % d == 0) {
                prime = false;
                break;
            }
        }
        if (prime) {
            out += std::to_string(n) + "\r\n";
        }
    }
    return out + "Done!\r\n";
}

}  // namespace
}  // namespace pp::testing
