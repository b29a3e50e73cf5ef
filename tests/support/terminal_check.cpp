// Linked into the test programs that run the program on a terminal: where
// the machine has no pseudo-terminal to give (a build chroot without
// /dev/pts, a container without /dev/ptmx), each of their tests skips and
// says why, instead of failing as if the program were wrong.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>

namespace {

// Empty when a terminal pair opens, else what failed.
std::string pseudo_terminal_failure() {
    const int controller = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (controller < 0) {
        return std::string("posix_openpt: ") + std::strerror(errno);
    }
    std::string failure;
    const char* name = nullptr;
    if (::grantpt(controller) != 0 || ::unlockpt(controller) != 0 || (name = ::ptsname(controller)) == nullptr) {
        failure = std::string("grantpt, unlockpt or ptsname: ") + std::strerror(errno);
    } else {
        const int terminal = ::open(name, O_RDWR | O_NOCTTY);
        if (terminal < 0) {
            failure = std::string(name) + ": " + std::strerror(errno);
        } else {
            ::close(terminal);
        }
    }
    ::close(controller);
    return failure;
}

class NeedsAPseudoTerminal : public ::testing::Environment {
public:
    void SetUp() override {
        const std::string failure = pseudo_terminal_failure();
        if (!failure.empty()) {
            // GoogleTest counts the tests that a skip here leaves out as
            // passed and names none of them skipped: the line that it writes
            // for a skipped test is written here, so that ctest sees a skip.
            std::cout << "[  SKIPPED ] every test of this program: ";
            GTEST_SKIP() << "this machine gives no pseudo-terminal to run the program on (" << failure << ")";
        }
    }
};

[[maybe_unused]] ::testing::Environment* const registered =
    ::testing::AddGlobalTestEnvironment(new NeedsAPseudoTerminal);

}  // namespace
