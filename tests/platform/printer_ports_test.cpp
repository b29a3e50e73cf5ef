// The printer chosen from the value of LPT1 at the open: a print command for a
// value that begins with '|', a path for any other, and the file LPT1 in the
// current directory when the variable is unset or empty.
#include "platform/linux/printer_ports.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/memory/memory_process.hpp"
#include "tests/support/test_files.hpp"

namespace pp::platform {
namespace {

using pp::testing::file_exists;
using pp::testing::read_file;

// Each test runs in a folder of its own with its own LPT1; the setting, the
// working directory and SIGPIPE's disposition found are put back.
class LinuxPrinterChoice : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv(printer_name);
        had_ = old != nullptr;
        saved_ = had_ ? old : "";
        found_folder_ = std::filesystem::current_path();
        std::filesystem::current_path(folder_.path());
        // The run ignores it, so that a reader gone shows as EPIPE.
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGPIPE, &ignore, &found_pipe_);
    }
    void TearDown() override {
        ::sigaction(SIGPIPE, &found_pipe_, nullptr);
        std::filesystem::current_path(found_folder_);
        if (had_) {
            ::setenv(printer_name, saved_.c_str(), 1);
        } else {
            ::unsetenv(printer_name);
        }
    }

    // One statement through a printer opened on this value of LPT1 (nullptr:
    // unset), and the code of the close.
    std::uint16_t print_on(const char* value) {
        if (value == nullptr) {
            ::unsetenv(printer_name);
        } else {
            ::setenv(printer_name, value, 1);
        }
        LinuxPrinter printer(report_);
        if (const std::uint16_t code = printer.open_or_stop(); code != 0) {
            return code;
        }
        const std::uint8_t statement[] = {'7', '\r', '\n'};
        if (const std::uint16_t code = printer.write_or_stop(statement, sizeof statement); code != 0) {
            return code;
        }
        return printer.close(0).exit_code;
    }

    const pp::testing::TemporaryFolder folder_{"primeprint-choice"};
    MemoryProcess report_;

private:
    bool had_ = false;
    std::string saved_;
    std::filesystem::path found_folder_;
    struct sigaction found_pipe_ {};
};

TEST_F(LinuxPrinterChoice, AValueThatBeginsWithABarIsAPrintCommand) {
    ASSERT_EQ(print_on("|cat"), 0);
    EXPECT_EQ(report_.standard_error, "primeprint: printer: 7\n") << "cat's output, shown at the close";
    EXPECT_FALSE(file_exists(folder_.path("|cat")));
    EXPECT_FALSE(file_exists(folder_.path("LPT1")));
}

TEST_F(LinuxPrinterChoice, AnyOtherValueIsAPath) {
    for (const char* value : {"printer.txt", "cat|", " |cat"}) {
        SCOPED_TRACE(value);
        ASSERT_EQ(print_on(value), 0);
        EXPECT_EQ(read_file(folder_.path(value)), "7\r\n");
    }
    EXPECT_EQ(report_.standard_error, "");
}

TEST_F(LinuxPrinterChoice, UnsetOrEmptyIsTheFileLpt1Here) {
    for (const char* value : {static_cast<const char*>(nullptr), ""}) {
        SCOPED_TRACE(value == nullptr ? "unset" : "empty");
        std::filesystem::remove(folder_.path("LPT1"));
        ASSERT_EQ(print_on(value), 0);
        EXPECT_EQ(read_file(folder_.path("LPT1")), "7\r\n");
    }
    EXPECT_EQ(report_.standard_error, "");
}

}  // namespace
}  // namespace pp::platform
