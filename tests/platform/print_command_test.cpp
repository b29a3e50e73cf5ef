// A print command as a printer port inside the test process: its words, the
// codes of its start, what it writes shown line by line, and how its end turns
// into the run's code.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/command_words.hpp"
#include "platform/linux/errno_codes.hpp"
#include "platform/linux/job_output.hpp"
#include "platform/linux/print_command.hpp"
#include "platform/memory/memory_process.hpp"

namespace pp::platform {
namespace {

using namespace std::chrono_literals;

struct SplitCase {
    const char* command;
    CommandWords::Split result;
    std::vector<std::string> words;
};

TEST(CommandWords, SplitAtBlanksAndTabsWithNoQuotingAndNoExpansion) {
    const std::string many(CommandWords::word_limit + 1, 'w');
    std::string too_many_words;
    for (char c : many) {
        too_many_words += std::string(1, c) + " ";
    }
    const std::string too_long_text(CommandWords::text_limit, 'x');
    // At the limits: 64 words; 1023 bytes of words with their blanks.
    std::string most_words;
    for (std::size_t i = 0; i < CommandWords::word_limit; ++i) {
        most_words += "w ";
    }
    const std::string longest_word(CommandWords::text_limit - 1, 'x');
    const std::string longest_pair = std::string(511, 'a') + " " + std::string(511, 'b');
    const std::string too_long_pair = std::string(512, 'a') + " " + std::string(511, 'b');
    const SplitCase cases[] = {
        {"lp -d office -o raw", CommandWords::Split::ok, {"lp", "-d", "office", "-o", "raw"}},
        {"  lpr\t-l  -P\tQ \t", CommandWords::Split::ok, {"lpr", "-l", "-P", "Q"}},
        {"echo a;rm x", CommandWords::Split::ok, {"echo", "a;rm", "x"}},
        {"echo 'a b' \"$HOME\" `id` *", CommandWords::Split::ok, {"echo", "'a", "b'", "\"$HOME\"", "`id`", "*"}},
        {"", CommandWords::Split::empty, {}},
        {" \t ", CommandWords::Split::empty, {}},
        {too_many_words.c_str(), CommandWords::Split::too_many_words, {}},
        {too_long_text.c_str(), CommandWords::Split::too_long, {}},
        {most_words.c_str(), CommandWords::Split::ok, std::vector<std::string>(CommandWords::word_limit, "w")},
        {longest_word.c_str(), CommandWords::Split::ok, {longest_word}},
        {longest_pair.c_str(), CommandWords::Split::ok, {std::string(511, 'a'), std::string(511, 'b')}},
        {too_long_pair.c_str(), CommandWords::Split::too_long, {}},
    };
    for (const SplitCase& c : cases) {
        CommandWords words;
        EXPECT_EQ(words.split(c.command), c.result) << c.command;
        std::vector<std::string> found;
        for (std::size_t i = 0; i < words.count(); ++i) {
            found.emplace_back(words.word(i));
        }
        EXPECT_EQ(found, c.words) << c.command;
        EXPECT_EQ(words.argv()[words.count()], nullptr) << c.command;
    }
}

TEST(CommandWords, TheCommandAsANoteNamesItHasNoBlanksAround) {
    EXPECT_EQ(command_text(" \tlp -d  Q\t "), "lp -d  Q");
    EXPECT_EQ(command_text(""), "");
}

TEST(StartErrorCodes, FollowTheTableOfAPrintCommandsStart) {
    const std::pair<int, std::uint16_t> cases[] = {
        {ENOENT, 3}, {ENOTDIR, 3}, {EACCES, 5}, {EPERM, 5}, {ENOEXEC, 5},
        {EMFILE, 4}, {ENFILE, 4},  {EAGAIN, 152}, {ENOMEM, 162}, {EINVAL, 162},
    };
    for (const auto& [error, code] : cases) {
        EXPECT_EQ(start_error_code(error), code) << error;
    }
}

// The run's standard error, in memory.
class Report {
public:
    ProcessService& process() { return process_; }
    const std::string& text() const { return process_.standard_error; }

private:
    MemoryProcess process_;
};

TEST(JobOutput, EveryLineIsShownWithThePrefixAndALastLineGetsItsEnd) {
    const std::string long_line(5000, 'L');
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"request id is Q-1 (0 file(s))\n", "primeprint: printer: request id is Q-1 (0 file(s))\n"},
        {"a\nb", "primeprint: printer: a\nprimeprint: printer: b\n"},
        {"\n\n", "primeprint: printer: \nprimeprint: printer: \n"},
        // Across the relay's chunks.
        {long_line + "\nend\n", "primeprint: printer: " + long_line + "\nprimeprint: printer: end\n"},
    };
    for (const auto& [written, shown] : cases) {
        const int store = create_job_output_store();
        ASSERT_GE(store, 0);
        ASSERT_EQ(::write(store, written.data(), written.size()), static_cast<ssize_t>(written.size()));
        Report report;
        relay_job_output(store, report.process());
        ::close(store);
        EXPECT_EQ(report.text(), shown);
    }
}

// The run ignores SIGPIPE, so that a reader gone shows as EPIPE.
class PrintCommandPort : public ::testing::Test {
protected:
    void SetUp() override {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGPIPE, &ignore, &found_);
    }
    void TearDown() override {
        if (port_.pid() > 0 && ::kill(port_.pid(), 0) == 0) {
            ::kill(port_.pid(), SIGKILL);
            ::waitpid(port_.pid(), nullptr, 0);
        }
        ::sigaction(SIGPIPE, &found_, nullptr);
    }

    std::uint16_t start(const char* command) {
        port_.set_command(command);
        return port_.open();
    }
    std::uint16_t write(const std::string& text) {
        return port_.write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    }
    // Until the command has ended, without reaping it: the port does that.
    void wait_for_the_command_to_end() {
        siginfo_t info{};
        ::waitid(P_PID, static_cast<id_t>(port_.pid()), &info, WEXITED | WNOWAIT);
    }

    Report report_;
    PrintCommand port_{report_.process(), 300ms};
    struct sigaction found_ {};
};

TEST_F(PrintCommandPort, ACommandThatCannotStartGivesTheCodesOfItsStart) {
    const std::pair<const char*, std::uint16_t> cases[] = {
        {"no-such-command-for-primeprint", 3},
        {"/tmp", 5},
        {"/no-such-folder/lp", 3},
        {"   ", 162},
    };
    for (const auto& [command, code] : cases) {
        PrintCommand port{report_.process(), 300ms};
        port.set_command(command);
        EXPECT_EQ(port.open(), code) << command;
        EXPECT_EQ(port.close(0).exit_code, 0) << "a printer that never opened changes nothing";
    }
}

TEST_F(PrintCommandPort, TheStatementsReachTheCommandAndItsOutputIsShownAtTheClose) {
    ASSERT_EQ(start("cat"), 0);
    EXPECT_EQ(write("Enter Starting Integer:"), 0);
    EXPECT_EQ(write("1\r\n"), 0);
    const PrinterEnd end = port_.close(0);
    EXPECT_EQ(end.exit_code, 0);
    EXPECT_EQ(end.end_signal, 0);
    EXPECT_EQ(report_.text(), "primeprint: printer: Enter Starting Integer:1\r\n");
    EXPECT_EQ(port_.close(0).exit_code, 0) << "the job ends once";
}

TEST_F(PrintCommandPort, AFailureAtTheCloseTurnsANormalEndInto160AndLeavesAnErrorsCode) {
    for (const std::uint16_t run_code : {std::uint16_t{0}, std::uint16_t{106}}) {
        PrintCommand port{report_.process(), 2s};
        port.set_command("cat /no-such-file-for-primeprint");
        ASSERT_EQ(port.open(), 0);
        const PrinterEnd end = port.close(run_code);
        EXPECT_EQ(end.exit_code, run_code == 0 ? 160 : run_code);
    }
    const std::string report = report_.text();
    EXPECT_NE(report.find("primeprint: printer: cat: /no-such-file-for-primeprint: "), std::string::npos) << report;
    EXPECT_NE(report.find("primeprint: printer: 'cat /no-such-file-for-primeprint' failed (exit status 1)\n"),
              std::string::npos)
        << report;
}

TEST_F(PrintCommandPort, ABrokenPipeGives152WhenTheCommandFailedAnd160WhenItEndedWell) {
    const std::pair<const char*, std::uint16_t> cases[] = {{"false", 152}, {"true", 160}};
    for (const auto& [command, code] : cases) {
        PrintCommand port{report_.process(), 2s};
        port.set_command(command);
        ASSERT_EQ(port.open(), 0);
        siginfo_t info{};
        ::waitid(P_PID, static_cast<id_t>(port.pid()), &info, WEXITED | WNOWAIT);
        std::string text = "Enter Starting Integer:";
        EXPECT_EQ(port.write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), code) << command;
        port.close(code);
    }
}

TEST_F(PrintCommandPort, ACommandThatEndedWithLinesUnreadFailsTheClose) {
    ASSERT_EQ(start("sleep 0.2"), 0);
    EXPECT_EQ(write("Enter Starting Integer:"), 0);
    wait_for_the_command_to_end();
    EXPECT_EQ(port_.close(0).exit_code, 160);
    EXPECT_EQ(report_.text(), "primeprint: printer: 'sleep 0.2' ended without reading the last 23 bytes\n");
}

TEST_F(PrintCommandPort, ACommandStillRunningAfterTheBoundIsLeftRunningAndANormalEndBecomes152) {
    ASSERT_EQ(start("sleep 30"), 0);
    EXPECT_EQ(write("7\r\n"), 0);
    EXPECT_EQ(port_.close(0).exit_code, 152);
    EXPECT_EQ(::kill(port_.pid(), 0), 0) << "left running";
    EXPECT_EQ(report_.text(), "primeprint: printer: 'sleep 30' still running after 300 ms; left running\n");
}

TEST_F(PrintCommandPort, ACommandKilledBySignalFailsTheClose) {
    ASSERT_EQ(start("sleep 30"), 0);
    ::kill(port_.pid(), SIGKILL);
    wait_for_the_command_to_end();
    EXPECT_EQ(port_.close(0).exit_code, 160);
    EXPECT_EQ(report_.text(), "primeprint: printer: 'sleep 30' failed (killed by signal 9)\n");
}

}  // namespace
}  // namespace pp::platform
