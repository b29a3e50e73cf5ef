// The printer as a print command, whatever the command is: no shell between the
// run and the command, start failures as codes, a command that reads nothing, one
// that never ends, and the keys and signals while the run waits for it at the end.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/child/built_program.hpp"
#include "tests/support/test_files.hpp"
#include "tests/support/processes.hpp"

namespace pp::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* title_prompt = "Press any key when ready";

// Ends a command that the run left running, whatever the test's outcome.
struct LeftRunning {
    pid_t pid = -1;
    ~LeftRunning() {
        if (pid > 0 && !has_ended(pid)) {
            ::kill(pid, SIGKILL);
        }
    }
};

// Waits at the title until the print command has ended on its own, then lets
// the run go on to its first printer statement and its end.
void end_after_the_command(PtyDriver& run) {
    ASSERT_TRUE(run.wait_for_output(title_prompt));
    const pid_t command = wait_for_child(run.pid());
    ASSERT_TRUE(wait_until({command}, &has_ended));
    run.type("x");
    ASSERT_TRUE(run.wait_for_exit());
}

TEST(CommandPrinter, ACommandThatDoesNotExistGives3AtTheFirstCheck) {
    PtyDriver run(built_program({.environment = {"LPT1=|no-such-command-for-primeprint -x"}}));
    ASSERT_TRUE(run.wait_for_exit());
    EXPECT_EQ(run.exit_status(), 3);
    EXPECT_EQ(run.standard_output().rfind("Runtime error 003 at ", 0), 0u) << run.standard_output();
    EXPECT_EQ(run.terminal_output().find(title_prompt), std::string::npos);
}

TEST(CommandPrinter, AnEmptyCommandIsAGeneralFailure) {
    PtyDriver run(built_program({.environment = {"LPT1=| \t "}}));
    ASSERT_TRUE(run.wait_for_exit());
    EXPECT_EQ(run.exit_status(), 162);
}

TEST(CommandPrinter, TheWordsGoToTheCommandAsTheyStandWithNoShell) {
    const TemporaryFolder scratch{"primeprint-command"};
    const std::string folder = scratch.path();
    std::ofstream(folder + "/x") << "kept";
    PtyDriver run(built_program({.environment = {"LPT1=|echo a;rm x $HOME `id`"}, .directory = folder}));
    ASSERT_NO_FATAL_FAILURE(end_after_the_command(run));
    // echo reads nothing: the first printer statement finds the pipe closed and
    // the command ended with 0, a write fault.
    EXPECT_EQ(run.exit_status(), 160);
    EXPECT_NE(run.standard_error().find("primeprint: printer: a;rm x $HOME `id`\n"), std::string::npos)
        << run.standard_error();
    EXPECT_TRUE(std::filesystem::exists(folder + "/x"));
}

TEST(CommandPrinter, ACommandThatEndsWithoutReadingGives160AtAWrite) {
    PtyDriver run(built_program({.environment = {"LPT1=|true"}}));
    ASSERT_NO_FATAL_FAILURE(end_after_the_command(run));
    EXPECT_EQ(run.exit_status(), 160);
    EXPECT_EQ(run.standard_output().rfind("Runtime error 160 at ", 0), 0u) << run.standard_output();
}

TEST(CommandPrinter, ACommandThatEndsWithoutReadingGives160AtTheClose) {
    PtyDriver run(built_program({.environment = {"LPT1=|sleep 3"}}));
    ASSERT_TRUE(run.wait_for_output(title_prompt));
    const pid_t command = wait_for_child(run.pid());
    run.type("x1\r10\r");
    // Every statement went into the pipe: the listing reached its end.
    ASSERT_TRUE(run.wait_for_output("Done!"));
    ASSERT_TRUE(wait_until({command}, &has_ended));
    run.type("x");
    ASSERT_TRUE(run.wait_for_exit());
    EXPECT_EQ(run.exit_status(), 160);
    EXPECT_EQ(run.standard_output(), "");
    EXPECT_NE(run.standard_error().find("primeprint: printer: 'sleep 3' ended without reading the last 96 bytes\n"),
              std::string::npos)
        << run.standard_error();
}

TEST(CommandPrinter, TheCommandStartsCleanInAProcessGroupOfItsOwnWithNoDescriptorOfTheRun) {
    PtyDriver run(built_program({.environment = {"LPT1=|sleep 30"}}));
    ASSERT_TRUE(run.wait_for_output(title_prompt));
    LeftRunning command{wait_for_child(run.pid())};
    ASSERT_GT(command.pid, 0);
    ASSERT_TRUE(wait_until({command.pid}, [](pid_t pid) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
        std::string name;
        std::getline(in, name);
        return name == "sleep";
    }));
    EXPECT_NE(::getpgid(command.pid), ::getpgid(run.pid()));
    EXPECT_EQ(::getpgid(command.pid), command.pid);
    std::ifstream status("/proc/" + std::to_string(command.pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        // No signal blocked, none ignored (the run ignores SIGPIPE), none caught;
        // signals 32 and 33 belong to the C library, which leaves them ignored in
        // every process it starts.
        const unsigned long long c_library_own = 3ull << 31;
        for (const char* field : {"SigBlk:", "SigIgn:", "SigCgt:"}) {
            if (line.rfind(field, 0) == 0) {
                EXPECT_EQ(std::stoull(line.substr(7), nullptr, 16) & ~c_library_own, 0u) << line;
            }
        }
    }
    std::vector<std::string> files = open_files(command.pid);
    std::sort(files.begin(), files.end());
    ASSERT_EQ(files.size(), 3u) << "only standard input, output and error";
    EXPECT_EQ(files[0].rfind("/memfd:", 0), 0u) << files[0];
    EXPECT_EQ(files[1], files[0]) << "standard output and error share the run's store";
    EXPECT_EQ(files[2].rfind("pipe:", 0), 0u) << files[2];
    run.send_signal(SIGKILL);
    ASSERT_TRUE(run.wait_for_exit());
}

TEST(CommandPrinter, EachStatementIsExactlyOneWriteIntoThePipe) {
    const TemporaryFolder scratch{"primeprint-command"};
    const std::string folder = scratch.path();
    const std::string trace = folder + "/trace";
    PtyDriver run(built_program({.command = {"/usr/bin/strace", "-qq", "-e", "trace=write,close", "-o", trace},
                                 .environment = {"LPT1=|cat"}}));
    ASSERT_TRUE(run.wait_for_output(title_prompt));
    run.type("x1\r10\rx");
    ASSERT_TRUE(run.wait_for_exit());
    EXPECT_EQ(run.exit_status(), 0);
    // The printer's pipe is where the first prompt's echo goes, alone; then every
    // write on it, in order, until the run closes it.
    const std::string log = read_file(trace);
    std::smatch first;
    ASSERT_TRUE(std::regex_search(log, first, std::regex("write\\(([0-9]+), \"Enter Starting Integer:\", 23\\)")))
        << log;
    const std::string writer = first[1];
    const std::regex call("(write|close)\\(" + writer + "(, \"[^\n]*\", ([0-9]+))?\\)\\s+=\\s+([0-9]+)");
    std::vector<int> sizes;
    for (auto it = std::sregex_iterator(log.begin() + first.position(0), log.end(), call);
         it != std::sregex_iterator() && (*it)[1] == "write"; ++it) {
        sizes.push_back(std::stoi((*it)[3]));
        EXPECT_EQ((*it)[3], (*it)[4]);
    }
    EXPECT_EQ(sizes, (std::vector<int>{23, 3, 21, 4, 26, 3, 3, 3, 3, 7}));
    // cat gave every byte back, shown after the run.
    EXPECT_NE(run.standard_error().find("primeprint: printer: Enter Starting Integer:1\r\n"), std::string::npos)
        << run.standard_error();
}

// Whoever started the run ignores SIGCHLD, so the system reaps the command and
// its status is lost: the run cannot tell that the job went well.
TEST(CommandPrinter, ACommandWhoseStatusIsLostCountsAsAFailureAtTheClose) {
    PtyDriver run(built_program({.command = {"/bin/bash", "-c", "trap '' CHLD; exec \"$0\""},
                                 .environment = {"LPT1=|cat"}}));
    ASSERT_TRUE(run.wait_for_output(title_prompt));
    run.type("x1\r10\rx");
    ASSERT_TRUE(run.wait_for_exit());
    EXPECT_EQ(run.exit_status(), 160);
    EXPECT_NE(run.standard_error().find("primeprint: printer: 'cat' ended with a status the run cannot know\n"),
              std::string::npos)
        << run.standard_error();
}

// ------------------------------------------------- the wait at the close

// The run has closed its writing end of the command's pipe and waits for the
// command.
bool waits_at_the_close(pid_t program, pid_t command) {
    const std::vector<std::string> command_files = open_files(command);
    const auto input = std::find_if(command_files.begin(), command_files.end(),
                                    [](const std::string& f) { return f.rfind("pipe:", 0) == 0; });
    return input != command_files.end() && !open_files(program).empty() && !writes_to(program, *input);
}

class CloseWait : public ::testing::Test {
protected:
    // A run through 1 to 10 into '|sleep 30', up to its wait at the close.
    void reach_the_wait(PtyOptions options = {}) { ASSERT_NO_FATAL_FAILURE(go_to_the_wait(std::move(options))); }

    void go_to_the_wait(PtyOptions options) {
        const bool wrapped = !options.command.empty();
        options.environment.push_back("LPT1=|sleep 30");
        run.emplace(built_program(std::move(options)));
        ASSERT_TRUE(run->wait_for_output(title_prompt)) << run->terminal_output() << run->standard_error();
        program = wrapped ? wait_for_child(run->pid()) : run->pid();
        ASSERT_GT(program, 0);
        command.pid = wait_for_child(program);
        ASSERT_GT(command.pid, 0);
        run->type("x1\r10\r");
        ASSERT_TRUE(run->wait_for_output("Done!"));
        run->type("x");
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!waits_at_the_close(program, command.pid)) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the run never closed its end of the pipe";
            run->drain();
            std::this_thread::sleep_for(2ms);
        }
    }

    bool error_shows(const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + 40s;
        while (run->standard_error().find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            run->drain();
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }

    std::optional<PtyDriver> run;
    pid_t program = -1;
    LeftRunning command;
};

TEST_F(CloseWait, ACommandStillRunningAfterTenSecondsIsLeftRunningAndTheRunEndsWith152) {
    ASSERT_NO_FATAL_FAILURE(reach_the_wait());
    ASSERT_TRUE(run->wait_for_exit(40s));
    // 152, not 0: the run gave up waiting before the command ended.
    EXPECT_EQ(run->exit_status(), 152);
    EXPECT_EQ(run->standard_output(), "");
    EXPECT_NE(run->standard_error().find("primeprint: printer: 'sleep 30' still running after 10 s; left running\n"),
              std::string::npos)
        << run->standard_error();
    EXPECT_FALSE(has_ended(command.pid));
}

TEST_F(CloseWait, TheInterruptKeyStopsTheWaitAndTheStatusStays) {
    ASSERT_NO_FATAL_FAILURE(reach_the_wait());
    // The terminal is back in its own modes: the key is the interrupt signal, for
    // the run's process group only.
    run->type("\x03");
    ASSERT_TRUE(run->wait_for_exit());
    EXPECT_EQ(run->exit_status(), 0);
    EXPECT_NE(run->standard_error().find("primeprint: printer: stopped waiting for 'sleep 30'"), std::string::npos)
        << run->standard_error();
    EXPECT_FALSE(has_ended(command.pid));
}

TEST_F(CloseWait, ATerminationSignalEndsTheProcessByThatSignal) {
    ASSERT_NO_FATAL_FAILURE(reach_the_wait());
    run->send_signal(SIGTERM);
    ASSERT_TRUE(run->wait_for_exit());
    EXPECT_EQ(run->exit_signal(), SIGTERM);
    EXPECT_FALSE(has_ended(command.pid));
}

TEST_F(CloseWait, TheSuspendKeyStopsTheProcessAndItWaitsOnWhenContinued) {
    // A shell with job control gives the run a process group whose stop the
    // kernel does not discard, and stays in the session after the stop (reading a
    // line, with no process of its own left behind). Its job control takes the
    // terminal from standard error.
    ASSERT_NO_FATAL_FAILURE(reach_the_wait(
        {.command = {"/bin/bash", "-c", "exec 3>&2 2>/dev/tty; set -m; \"$1\" 2>&3; read -r line",
                            "job-control"}}));
    run->type("\x1a");
    ASSERT_TRUE(wait_until({program}, [](pid_t pid) { return process_state(pid) == 'T'; }));
    ::kill(program, SIGCONT);
    EXPECT_TRUE(error_shows("primeprint: printer: 'sleep 30' still running after 10 s; left running\n"))
        << run->standard_error();
    EXPECT_TRUE(wait_until({program}, &has_ended));
}

// ------------------------------------------------- standard output

TEST(StandardOutput, AClosedPipeDoesNotKillTheRunThatWritesItsMessage) {
    const TemporaryFolder scratch{"primeprint-command"};
    const std::string folder = scratch.path();
    const std::string closed = folder + "/reader-gone";
    // The reader closes its end and says so before the run has anything to write.
    PtyDriver run(built_program({.command = {"/bin/bash", "-c",
                                   "\"$1\" | { exec 0<&-; : > \"$0\"; }; exit \"${PIPESTATUS[0]}\"", closed}}));
    ASSERT_TRUE(run.wait_for_output(title_prompt));
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!std::filesystem::exists(closed)) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        std::this_thread::sleep_for(2ms);
    }
    run.type("xabc\r");
    ASSERT_TRUE(run.wait_for_exit());
    // 141 would be death by SIGPIPE.
    EXPECT_EQ(run.exit_status(), 106);
}

}  // namespace
}  // namespace pp::testing
