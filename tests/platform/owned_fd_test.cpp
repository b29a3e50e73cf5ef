// A descriptor with one owner: closed once, when the owner lets it go or is
// gone; handed on without a close; and the path printer's kept that way on
// every path.
#include "platform/linux/process/owned_fd.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <utility>

#include "platform/linux/printer/path_printer.hpp"
#include "tests/support/test_files.hpp"

namespace pp::platform {
namespace {

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

int open_null() { return ::open("/dev/null", O_WRONLY | O_CLOEXEC); }

TEST(OwnedFd, ClosesWhatItHoldsOnceWhenItIsGone) {
    int fd = -1;
    {
        const OwnedFd owned{open_null()};
        fd = owned.get();
        ASSERT_TRUE(is_open(fd));
    }
    EXPECT_FALSE(is_open(fd));
}

TEST(OwnedFd, AMoveHandsTheDescriptorToTheNewOwnerAlone) {
    OwnedFd first{open_null()};
    const int fd = first.get();
    OwnedFd second{std::move(first)};
    EXPECT_FALSE(first.is_open());
    EXPECT_EQ(second.get(), fd);
    OwnedFd third;
    third = std::move(second);
    EXPECT_EQ(third.get(), fd);
    EXPECT_TRUE(is_open(fd));
    // The one it held before is closed by the assignment.
    OwnedFd other{open_null()};
    const int other_fd = other.get();
    other = std::move(third);
    EXPECT_FALSE(is_open(other_fd));
    EXPECT_TRUE(is_open(fd));
}

TEST(OwnedFd, ReleaseHandsItOnWithoutAClose) {
    OwnedFd owned{open_null()};
    const int fd = owned.release();
    EXPECT_FALSE(owned.is_open());
    EXPECT_TRUE(is_open(fd));
    ::close(fd);
}

TEST(OwnedFd, CloseSaysHowItWentAndLeavesNothingHeld) {
    OwnedFd owned{open_null()};
    const int fd = owned.get();
    EXPECT_EQ(owned.close(), 0);
    EXPECT_FALSE(owned.is_open());
    EXPECT_FALSE(is_open(fd));
    EXPECT_EQ(owned.close(), 0) << "nothing held, nothing to close";
    // A descriptor that was never open is a failure of its own.
    OwnedFd stale{fd};
    EXPECT_EQ(stale.close(), EBADF);
}

TEST(OwnedFd, ResetClosesTheOldOneAndKeepsTheSameOne) {
    OwnedFd owned{open_null()};
    const int fd = owned.get();
    owned.reset(fd);
    EXPECT_TRUE(is_open(fd));
    const int next = open_null();
    owned.reset(next);
    EXPECT_FALSE(is_open(fd));
    EXPECT_TRUE(is_open(next));
}

// The descriptors the test process has open (the count's own among them).
int open_descriptors() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

// The printer's descriptor: one after the open, none after the close, none
// after an open that failed, and none left by a second open.
TEST(PathPrinterDescriptor, IsClosedOnEveryPath) {
    const pp::testing::TemporaryFolder folder{"primeprint-owned"};
    const std::string path = folder.path("printer.txt");
    const std::string missing = folder.path("no-folder/printer.txt");
    const int before = open_descriptors();
    PathPrinter printer;
    printer.set_path(path.c_str());
    ASSERT_EQ(printer.open_or_stop(), 0);
    EXPECT_EQ(open_descriptors(), before + 1);
    ASSERT_EQ(printer.open_or_stop(), 0);
    EXPECT_EQ(open_descriptors(), before + 1) << "the first open's descriptor was kept";
    printer.close(0);
    EXPECT_EQ(open_descriptors(), before);
    printer.set_path(missing.c_str());
    EXPECT_NE(printer.open_or_stop(), 0);
    EXPECT_EQ(open_descriptors(), before);
    printer.close(0);
    EXPECT_EQ(open_descriptors(), before);
}

}  // namespace
}  // namespace pp::platform
