// The file calls on POSIX and the path printer: regular files, and writes that
// the system takes in part or interrupts.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/printer/path_printer.hpp"
#include "platform/linux/files/posix_files.hpp"
#include "tests/support/test_files.hpp"

namespace pp::platform {
namespace {

// Each test's LPT1 setting is its own; the one found is put back.
class FilesInAFolder : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("LPT1");
        // The text is copied at once, since a later setenv may invalidate the pointer getenv
        // returned.
        saved_ = old != nullptr ? old : "";
        // An LPT1 set to nothing and one not set at all both leave saved_ empty; had_ tells them
        // apart, so that TearDown sets the one and unsets the other.
        had_ = old != nullptr;
    }
    void TearDown() override {
        if (had_) {
            ::setenv("LPT1", saved_.c_str(), 1);
        } else {
            ::unsetenv("LPT1");
        }
    }
    std::string saved_;
    bool had_ = false;
    const pp::testing::TemporaryFolder folder_{"primeprint-files"};
};

TEST_F(FilesInAFolder, APathPrinterEmptiesARegularFileAndTakesEachStatementWhole) {
    const std::string path = folder_.path("printer");
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_EQ(::write(fd, "old contents", 12), 12);
        ::close(fd);
    }
    PathPrinter printer;
    printer.set_path(path.c_str());
    ASSERT_EQ(printer.open_or_stop(), 0);
    const std::uint8_t bytes[] = {'7', '\r', '\n'};
    EXPECT_EQ(printer.write_or_stop(bytes, 3), 0);
    EXPECT_EQ(printer.close(0).exit_code, 0);
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    // Had the old contents stayed, three bytes written over the first of them would leave the size
    // at 12, and three appended would make it 15.
    EXPECT_EQ(status.st_size, 3);
}

TEST_F(FilesInAFolder, EveryNameIsAnOrdinaryFileTheNameOfThePrinterToo) {
    PosixFiles files;
    // The printer's setting points elsewhere; the file service does not look at it.
    const std::string elsewhere = folder_.path("elsewhere");
    ::setenv("LPT1", elsewhere.c_str(), 1);
    // The bare name is resolved against the current folder, which the whole process shares. It is
    // put back before the first ASSERT, so that a failure cannot leave later tests in the
    // temporary folder.
    const std::string found_folder = std::filesystem::current_path();
    std::filesystem::current_path(folder_.path());
    const OpenResult printer = files.create_or_stop("lpt1");
    std::filesystem::current_path(found_folder);
    ::unsetenv("LPT1");
    ASSERT_EQ(printer.code, 0);
    EXPECT_EQ(files.device_info(printer.handle).device_bits, 0u);
    files.close(printer.handle);
    EXPECT_TRUE(std::filesystem::exists(folder_.path("lpt1")));
    EXPECT_FALSE(std::filesystem::exists(elsewhere));
    const std::string path = folder_.path("plain");
    const OpenResult created = files.create_or_stop(path);
    ASSERT_EQ(created.code, 0);
    EXPECT_EQ(files.device_info(created.handle).device_bits, 0u);
    files.close(created.handle);
    EXPECT_EQ(files.create_or_stop(folder_.path("missing/file")).code, 3);
    EXPECT_EQ(files.create_or_stop(folder_.path()).code, 5);
    EXPECT_EQ(files.open_for_reading_or_stop(folder_.path("absent")).code, 3);
}

// An empty handler, not SIG_IGN: an ignored signal would interrupt no call.
void ignore_alarm(int) {}

TEST(PosixWrite, GoesOnAfterAPartialOrInterruptedWriteSoNoByteIsLost) {
    // A write larger than the pipe, into a reader that drains slowly, with a timer
    // signal interrupting it again and again: the system takes it in parts.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::fcntl(ends[1], F_SETPIPE_SZ, 4096);
    struct sigaction action {};
    action.sa_handler = &ignore_alarm;  // no SA_RESTART: interrupted calls return
    struct sigaction saved {};
    ::sigaction(SIGALRM, &action, &saved);
    // The first pair is the repeat interval, the second the time to the first signal, both 1000
    // microseconds.
    itimerval every_ms{{0, 1000}, {0, 1000}};
    ::setitimer(ITIMER_REAL, &every_ms, nullptr);

    std::vector<std::uint8_t> bytes(256 * 1024);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // i * 7 alone repeats every 256 bytes, so a lost block of that size could pass unseen. The
        // second term shifts the pattern: byte 0 is 0, byte 256 is 1793 mod 256, which is 1.
        bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    }
    std::vector<std::uint8_t> received;
    std::thread reader([&] {
        std::uint8_t chunk[97];
        // The signal may reach this thread too: a read that returns -1 is tried again, and only 0,
        // the write end closed and the pipe drained, ends the loop.
        for (ssize_t got; (got = ::read(ends[0], chunk, sizeof chunk)) != 0;) {
            if (got > 0) {
                received.insert(received.end(), chunk, chunk + got);
                std::this_thread::sleep_for(std::chrono::microseconds(20));
            }
        }
    });
    sigset_t alarm_only;
    sigemptyset(&alarm_only);
    sigaddset(&alarm_only, SIGALRM);
    const TransferResult written = PosixFiles().write_or_stop(ends[1], bytes.data(), bytes.size());

    // A zero time stops the timer. This comes before the old action is put back, because the
    // default action of SIGALRM ends the process.
    itimerval off{};
    ::setitimer(ITIMER_REAL, &off, nullptr);
    ::sigaction(SIGALRM, &saved, nullptr);
    ::close(ends[1]);
    // The reader ends only once the write end is closed, so the join follows that close. After it,
    // received can be read without a lock.
    reader.join();
    ::close(ends[0]);
    EXPECT_EQ(written.code, 0);
    EXPECT_EQ(written.count, bytes.size());
    EXPECT_EQ(received, bytes);
}

TEST(PosixWrite, AReaderThatWentAwayIsAWriteFault) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    struct sigaction ignore {};
    // By default SIGPIPE would end the test process inside the write; ignored, it lets the write
    // fail with EPIPE, which comes back as 160.
    ignore.sa_handler = SIG_IGN;
    struct sigaction saved {};
    ::sigaction(SIGPIPE, &ignore, &saved);
    const std::uint8_t bytes[] = {'x'};
    EXPECT_EQ(PosixFiles().write_or_stop(ends[1], bytes, 1).code, 160);
    ::sigaction(SIGPIPE, &saved, nullptr);
    ::close(ends[1]);
}

}  // namespace
}  // namespace pp::platform
