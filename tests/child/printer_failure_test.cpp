// A run stopped by a printer error says what failed in words: the run-time error
// message on standard output, then, on standard error, the printer's path (or
// the command that could not start) and the system's reason. Both streams go to
// one pipe here, so that their order shows.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/child/built_program.hpp"
#include "tests/support/test_files.hpp"

namespace pp::testing {
namespace {

constexpr const char* title_prompt = "Press any key when ready";
// A node that no system has under /dev/.
constexpr const char* absent_device = "/dev/primeprint-no-such-printer";

struct FailureCase {
    std::string name;
    // The value of LPT1; empty: unset.
    std::string printer;
    int code;
    std::string reason_line;
    // The failure comes at the first printer statement, after the title's key;
    // otherwise at the open, before the title is drawn.
    bool at_a_write = false;
};

std::string words(std::size_t count) {
    std::string text = "true";
    for (std::size_t i = 1; i < count; ++i) {
        text += " w";
    }
    return text;
}

// Where each case's run takes place: a folder of its own, with a directory in it
// and a FIFO whose reader the test holds.
class PrinterFailure : public ::testing::Test {
protected:
    PrinterFailure() { ::mkfifo(fifo_.c_str(), 0600); }
    ~PrinterFailure() override {
        if (fifo_reader_ >= 0) {
            ::close(fifo_reader_);
        }
    }

    // The run with both of its streams in one pipe, in the order written; prefix
    // runs it (strace, ...), child starts it instead (a process limit).
    PtyOptions options(const FailureCase& c, std::vector<std::string> prefix = {}) const {
        PtyOptions run{.command = {"/bin/sh", "-c", "exec \"$@\" 2>&1", "sh"}, .directory = folder_.path()};
        run.command.insert(run.command.end(), prefix.begin(), prefix.end());
        if (!c.printer.empty()) {
            run.environment.push_back("LPT1=" + c.printer);
        }
        return built_program(std::move(run));
    }

    void expect_message_then_reason(PtyDriver& run, const FailureCase& c) {
        if (c.at_a_write) {
            ASSERT_TRUE(run.wait_for_output(title_prompt, output_bound)) << run.standard_output();
            if (fifo_reader_ >= 0) {
                ::close(fifo_reader_);
                fifo_reader_ = -1;
            }
            run.type("x");
        }
        ASSERT_TRUE(run.wait_for_exit(exit_bound));
        EXPECT_EQ(run.exit_status(), c.code);
        char message_start[32];
        std::snprintf(message_start, sizeof message_start, "Runtime error %03d at ", c.code);
        const std::string& both = run.standard_output();
        const std::size_t message_end = both.find("\r\n");
        ASSERT_NE(message_end, std::string::npos) << both;
        EXPECT_EQ(both.rfind(message_start, 0), 0u) << both;
        EXPECT_EQ(both.substr(message_end + 2), c.reason_line + "\n");
        EXPECT_EQ(run.terminal_text().find(title_prompt) != std::string::npos, c.at_a_write);
    }

    void open_fifo_reader() { fifo_reader_ = ::open(fifo_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); }

    const TemporaryFolder folder_{"primeprint-printer-failure"};
    const std::string directory_ = folder_.path("a-directory");
    const std::string fifo_ = folder_.path("fifo");
    int fifo_reader_ = -1;
};

TEST_F(PrinterFailure, EachSaysWhatFailedAfterTheMessage) {
    ::mkdir(directory_.c_str(), 0700);
    const std::string long_path = "/tmp/" + std::string(5000, 'p');
    const std::string long_word(1024, 'x');
    const FailureCase cases[] = {
        {"missing folder", "/nonexistent-folder/printer", 3,
         "primeprint: printer: /nonexistent-folder/printer: No such file or directory"},
        {"a directory", directory_, 5, "primeprint: printer: " + directory_ + ": Is a directory"},
        {"a full device", "/dev/full", 159, "primeprint: printer: /dev/full: No space left on device", true},
        {"a FIFO whose reader left", fifo_, 160, "primeprint: printer: " + fifo_ + ": Broken pipe", true},
        {"no such command", "|nosuchcmd -d q", 3,
         "primeprint: printer: cannot start 'nosuchcmd -d q': No such file or directory"},
        {"an empty command", "|", 162, "primeprint: printer: cannot start '': the command is empty"},
        {"a device that is not there", absent_device, 152,
         std::string("primeprint: printer: ") + absent_device + ": No such file or directory"},
        // The path as the run used it, and outside text with its control bytes shown.
        {"the default path", "", 5, "primeprint: printer: ./LPT1: Is a directory"},
        {"control bytes", "/nonexistent-folder/\x1b[31mred\nline", 3,
         "primeprint: printer: /nonexistent-folder/\\033[31mred\\nline: No such file or directory"},
        // The limits of the run's own fixed storage.
        {"65 words", "|" + words(65), 162, "primeprint: printer: cannot start '" + words(65) + "': more than 64 words"},
        {"1024 bytes", "|" + long_word, 162,
         "primeprint: printer: cannot start '" + long_word + "': its words take more than 1023 bytes"},
        {"a 5000-character path", long_path, 162, "primeprint: printer: " + long_path + ": File name too long"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string default_printer = folder_.path("LPT1");
        ::rmdir(default_printer.c_str());
        if (c.printer.empty()) {
            ::mkdir(default_printer.c_str(), 0700);
        }
        if (c.printer == fifo_) {
            open_fifo_reader();
        }
        PtyDriver run(options(c));
        expect_message_then_reason(run, c);
        EXPECT_FALSE(file_exists(absent_device));
    }
}

// A process limit refuses the spawn with EAGAIN: the printer is not ready. The
// limit does not bind root, so a test run by root gives the run to nobody first.
TEST_F(PrinterFailure, ASpawnRefusedByTheProcessLimitSaysSo) {
    const FailureCase c{"process limit", "|true", 152,
                        "primeprint: printer: cannot start 'true': Resource temporarily unavailable"};
    PtyOptions run_options = options(c);
    // nobody must reach the program wherever the build lies (a clone under
    // /root, whose mode is 700, for one): a copy in this test's folder, which
    // anyone may pass through.
    const std::string program = folder_.path("primeprint");
    std::filesystem::copy_file(PRIMEPRINT_BINARY, program);
    ASSERT_EQ(::chmod(folder_.path().c_str(), 0711), 0);
    run_options.command.back() = program;
    run_options.child = [command = run_options.command] {
        const rlimit none{0, 0};
        ::setrlimit(RLIMIT_NPROC, &none);
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            ::_exit(125);
        }
        std::vector<std::string> strings = command;
        ::execv(strings[0].c_str(), exec_pointers(strings).data());
    };
    PtyDriver run(run_options);
    expect_message_then_reason(run, c);
}

// Memory that the spawn cannot get, as strace makes every clone fail.
TEST_F(PrinterFailure, ASpawnRefusedForMemorySaysSo) {
    const std::string strace = find_program("strace");
    if (strace.empty()) {
        GTEST_SKIP() << "no strace";
    }
    const FailureCase c{"memory", "|true", 162, "primeprint: printer: cannot start 'true': Cannot allocate memory"};
    PtyDriver run(options(
        c, {strace, "-qq", "-o", "/dev/null", "-e", "trace=clone,clone3,fork,vfork", "-e",
            "inject=clone,clone3,fork,vfork:error=ENOMEM"}));
    expect_message_then_reason(run, c);
}

}  // namespace
}  // namespace pp::testing
