// The printer chosen from the value of LPT1 at the open: a print command for a
// value that begins with '|', a path for any other, and the file LPT1 in the
// current directory when the variable is unset or empty; the choice as a table,
// then one real open of each kind.
#include "platform/linux/printer/printer_ports.hpp"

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

struct ChoiceCase {
    const char* value;
    PrinterChoice::Kind kind;
    const char* argument;
};

TEST(PrinterChoice, ABarMakesThePrintCommandAndEveryOtherValueIsAPath) {
    using Kind = PrinterChoice::Kind;
    const ChoiceCase cases[] = {
        {"|cat", Kind::command, "cat"},
        {"|lp -d office -o raw", Kind::command, "lp -d office -o raw"},
        {"||cat", Kind::command, "|cat"},
        {"printer.txt", Kind::path, "printer.txt"},
        {"cat|", Kind::path, "cat|"},
        {" |cat", Kind::path, " |cat"},
        {"/dev/usb/lp0", Kind::path, "/dev/usb/lp0"},
        {default_printer_path.data(), Kind::path, "./LPT1"},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.value);
        const PrinterChoice choice = choose_printer(c.value);
        EXPECT_EQ(choice.kind, c.kind);
        EXPECT_STREQ(choice.argument, c.argument);
    }
}

TEST_F(LinuxPrinterChoice, TheSettingIsTheVariableWhenSetAndNotEmptyElseTheFileInTheCurrentFolder) {
    ::setenv(printer_name, "/somewhere/printer", 1);
    EXPECT_STREQ(printer_setting(), "/somewhere/printer");
    ::setenv(printer_name, "", 1);
    EXPECT_STREQ(printer_setting(), "./LPT1");
    ::unsetenv(printer_name);
    EXPECT_STREQ(printer_setting(), "./LPT1");
}

TEST_F(LinuxPrinterChoice, AValueThatBeginsWithABarIsAPrintCommand) {
    ASSERT_EQ(print_on("|cat"), 0);
    EXPECT_EQ(report_.standard_error, "primeprint: printer: 7\n") << "cat's output, shown at the close";
    EXPECT_FALSE(file_exists(folder_.path("|cat")));
    EXPECT_FALSE(file_exists(folder_.path("LPT1")));
}

TEST_F(LinuxPrinterChoice, AnyOtherValueIsAPath) {
    ASSERT_EQ(print_on("printer.txt"), 0);
    EXPECT_EQ(read_file(folder_.path("printer.txt")), "7\r\n");
    EXPECT_EQ(report_.standard_error, "");
}

// Once open, the statements go straight to the kind of printer chosen, with
// no call through the chooser.
TEST_F(LinuxPrinterChoice, HandsItsStatementsToTheKindItChose) {
    ::setenv(printer_name, "chosen", 1);
    LinuxPrinter printer(report_);
    EXPECT_EQ(&printer.statement_port(), &printer) << "nothing chosen before the open";
    ASSERT_EQ(printer.open_or_stop(), 0);
    PrinterPort& port = printer.statement_port();
    EXPECT_NE(&port, &printer);
    const std::uint8_t bytes[] = {'1', '1', '\r', '\n'};
    EXPECT_EQ(port.write_or_stop(bytes, sizeof bytes), 0);
    EXPECT_EQ(printer.close(0).exit_code, 0);
    EXPECT_EQ(read_file(folder_.path("chosen")), "11\r\n");
}

}  // namespace
}  // namespace pp::platform
