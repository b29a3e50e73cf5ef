// How the built program ends: exit codes, the run-time error message on standard
// output and the locations it names, checked against the executable's symbols;
// a start without a terminal, and a terminal that goes away under the run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/child/built_program.hpp"
#include "tests/child/message_location.hpp"
#include "tests/support/test_files.hpp"

namespace pp::testing {
namespace {

constexpr const char* prompt = "Press any key when ready";

class ProgramEnd : public ::testing::Test {
protected:
    // Starts the run, waits for the title screen and types every key ahead.
    void run_with_keys(PtyDriver& run, const std::string& keys) {
        ASSERT_TRUE(run.wait_for_output(prompt)) << run.standard_error();
        run.type(keys);
        ASSERT_TRUE(run.wait_for_exit());
    }

    void expect_location_inside(const std::string& message, const std::string& symbol) {
        const MessageLocation location = parse_error_message(message);
        ASSERT_TRUE(location.found) << "message: " << message;
        const SymbolRange range = symbol_range(PRIMEPRINT_BINARY, symbol);
        ASSERT_TRUE(range.found) << symbol;
        EXPECT_GE(location.location, range.start) << symbol;
        EXPECT_LT(location.location, range.end) << symbol;
    }
};

TEST_F(ProgramEnd, ANormalRunEndsWithZeroAndPrintsNothing) {
    PtyDriver run(built_program());
    run_with_keys(run, "x1\r10\rx");
    EXPECT_EQ(run.exit_status(), 0);
    EXPECT_EQ(run.standard_output(), "");
    EXPECT_EQ(read_file(run.directory() + "/LPT1"),
              "Enter Starting Integer:1\r\nEnter Ending Integer:10\r\nPrimes between 1 and 10:\r\n"
              "2\r\n3\r\n5\r\n7\r\nDone!\r\n");
}

TEST_F(ProgramEnd, LettersStopWith106AtTheCheckInsideTheProgramRun) {
    PtyDriver run(built_program());
    run_with_keys(run, "xabc\r");
    EXPECT_EQ(run.exit_status(), 106);
    EXPECT_EQ(run.standard_output().substr(0, 18), "Runtime error 106 ");
    expect_location_inside(run.standard_output(), "pp::app::run_program(pp::app::RunContext&)");
}

TEST_F(ProgramEnd, TheLocationIsTheSameOnEveryRun) {
    std::string messages[2];
    for (auto& message : messages) {
        PtyDriver run(built_program());
        run_with_keys(run, "x5\rzz\r");
        EXPECT_EQ(run.exit_status(), 106);
        message = run.standard_output();
    }
    EXPECT_EQ(messages[0], messages[1]);
    ASSERT_TRUE(parse_error_message(messages[0]).found);
}

TEST_F(ProgramEnd, ANegativeCandidateStopsWith207InsideThePrimeTest) {
    PtyDriver run(built_program());
    run_with_keys(run, "x-3\r5\r");
    EXPECT_EQ(run.exit_status(), 207);
    expect_location_inside(run.standard_output(), "pp::app::is_prime(pp::runtime::RunTime&, pp::app::PrimalityState&, int)");
    EXPECT_EQ(read_file(run.directory() + "/LPT1"),
              "Enter Starting Integer:-3\r\nEnter Ending Integer:5\r\nPrimes between -3 and 5:\r\n");
}

TEST_F(ProgramEnd, ACodeBelowOneHundredIsPrintedWithLeadingZeros) {
    PtyDriver run(built_program({.environment = {"LPT1=/nonexistent-folder/printer"}}));
    ASSERT_TRUE(run.wait_for_exit());
    EXPECT_EQ(run.exit_status(), 3);
    EXPECT_EQ(run.standard_output().substr(0, 22), "Runtime error 003 at 0");
    expect_location_inside(run.standard_output(), "pp::app::run_program(pp::app::RunContext&)");
    EXPECT_EQ(run.terminal_text().find(prompt), std::string::npos);
}

TEST_F(ProgramEnd, WithStandardOutputInAFileTheMessageLandsThere) {
    const TemporaryFolder folder;
    const std::string path = folder.path("out");
    {
        PtyDriver run(built_program({.standard_output_path = path}));
        run_with_keys(run, "x$\r");
        EXPECT_EQ(run.exit_status(), 106);
        EXPECT_EQ(run.terminal_output().find("Runtime error"), std::string::npos);
    }
    const std::string message = read_file(path);
    EXPECT_TRUE(parse_error_message(message).found) << message;
    EXPECT_EQ(message.substr(0, 17), "Runtime error 106");
}

TEST_F(ProgramEnd, AnInterruptEndsWith255AndNoMessage) {
    PtyDriver run(built_program());
    ASSERT_TRUE(run.wait_for_output(prompt));
    run.send_signal(SIGINT);
    ASSERT_TRUE(run.wait_for_exit());
    EXPECT_EQ(run.exit_status(), 255);
    EXPECT_EQ(run.standard_output(), "");
    EXPECT_NE(run.terminal_output().find("^C"), std::string::npos);
}

TEST_F(ProgramEnd, TerminationSignalsEndTheRunByTheSameSignal) {
    for (const int signal : {SIGTERM, SIGHUP, SIGQUIT}) {
        PtyDriver run(built_program());
        ASSERT_TRUE(run.wait_for_output(prompt));
        run.type("x");
        ASSERT_TRUE(run.wait_for_output("Enter Starting Integer:"));
        run.send_signal(signal);
        ASSERT_TRUE(run.wait_for_exit());
        EXPECT_EQ(run.exit_signal(), signal);
        EXPECT_EQ(run.standard_output(), "");
        EXPECT_EQ(read_file(run.directory() + "/LPT1"), "Enter Starting Integer:");
    }
}

TEST_F(ProgramEnd, AClosedPipeAsStandardOutputDoesNotKillTheRunThatWritesItsMessage) {
    const TemporaryFolder scratch{"primeprint-stdout"};
    const std::string closed = scratch.path() + "/reader-gone";
    // The reader closes its end and says so before the run has anything to write.
    PtyDriver run(built_program({.command = {"/bin/bash", "-c",
                                             "\"$1\" | { exec 0<&-; : > \"$0\"; }; exit \"${PIPESTATUS[0]}\"", closed}}));
    ASSERT_TRUE(run.wait_for_output(prompt));
    ASSERT_TRUE(run.wait_until([&] { return file_exists(closed); }));
    run.type("xabc\r");
    ASSERT_TRUE(run.wait_for_exit());
    // 141 would be death by SIGPIPE.
    EXPECT_EQ(run.exit_status(), 106);
}

// A run of the program without a controlling terminal: a new session, standard
// input from /dev/null, standard output and error to files.
struct DetachedRun {
    bool exited = false;
    int status = -1;
    std::string standard_output;
    std::string standard_error;
};

DetachedRun run_without_terminal(const std::string& working_directory, const std::vector<std::string>& environment) {
    const TemporaryFolder streams;
    const std::string out_path = streams.path("stdout");
    const std::string err_path = streams.path("stderr");
    std::vector<std::string> env = {"LANG=C.UTF-8", "TERM=xterm-256color", "PATH=/usr/bin:/bin"};
    env.insert(env.end(), environment.begin(), environment.end());
    std::vector<char*> envp;
    for (std::string& entry : env) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    std::string program = PRIMEPRINT_BINARY;
    char* argv[] = {program.data(), nullptr};

    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        ::setsid();
        if (::chdir(working_directory.c_str()) != 0) {
            ::_exit(126);
        }
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(in, STDIN_FILENO);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        ::execve(argv[0], argv, envp.data());
        ::_exit(127);
    }
    DetachedRun run;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int status = 0;
    while (pid > 0) {
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            run.exited = WIFEXITED(status);
            run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    run.standard_output = read_file(out_path);
    run.standard_error = read_file(err_path);
    return run;
}

TEST(NoTerminal, RunWithoutTerminalSaysSoAndChangesNothing) {
    const TemporaryFolder folder;
    const std::string printer = folder.path("printer");
    for (const std::vector<std::string>& environment :
         {std::vector<std::string>{}, std::vector<std::string>{"LPT1=" + printer}}) {
        const DetachedRun run = run_without_terminal(folder.path(), environment);
        EXPECT_TRUE(run.exited);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.standard_error, "primeprint: no terminal: No such device or address\n");
        EXPECT_EQ(run.standard_output, "");
    }
    EXPECT_FALSE(file_exists(folder.path("LPT1")));
    EXPECT_FALSE(file_exists(printer));
}

// The terminal goes away under a run that gets no hang-up signal: the program is
// not the session leader (which alone the kernel signals), and it has the signal
// blocked as well. The end of file on the terminal ends the run as the signal would.
TEST(NoTerminal, TerminalThatGoesAwayEndsTheRunAsAHangUp) {
    // The session leader on the terminal outlives the hang-up and passes on how
    // the program ended. The program is in its process group, so the driver ends
    // both if the test fails.
    PtyDriver leader({.child = [] {
        ::signal(SIGHUP, SIG_IGN);
        const pid_t run = ::fork();
        if (run == 0) {
            ::signal(SIGHUP, SIG_DFL);
            sigset_t hang_up;
            sigemptyset(&hang_up);
            sigaddset(&hang_up, SIGHUP);
            ::sigprocmask(SIG_BLOCK, &hang_up, nullptr);
            // The terminal is only the controlling one: no standard stream is on it.
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, STDIN_FILENO);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
            ::execle(PRIMEPRINT_BINARY, PRIMEPRINT_BINARY, static_cast<char*>(nullptr), environ);
            ::_exit(127);
        }
        int run_status = 0;
        ::waitpid(run, &run_status, 0);
        ::_exit(WIFSIGNALED(run_status) ? 128 + WTERMSIG(run_status) : WEXITSTATUS(run_status));
    }});
    EXPECT_TRUE(leader.wait_for_output(prompt)) << leader.terminal_output();
    leader.hang_up();
    if (!leader.wait_for_exit(std::chrono::seconds(30))) {
        ADD_FAILURE() << "the run went on without its terminal";
    } else {
        EXPECT_EQ(leader.exit_status(), 128 + SIGHUP);
    }
}

}  // namespace
}  // namespace pp::testing
