// A print command's job in a whole run of the built program, where only a real
// process shows it: one write per statement, the keys and signals while the run
// waits for the command at the end, a stalled pipe given up with Ctrl-C, and the
// report on a standard error that nobody reads. (The port's own rules are tested
// in tests/platform/print_command_test.cpp, the spooler's in tests/spooler.)
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/child/built_program.hpp"
#include "tests/support/processes.hpp"
#include "tests/support/test_files.hpp"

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

std::string waiting_channel(pid_t pid) { return read_file("/proc/" + std::to_string(pid) + "/wchan"); }

bool asleep_in_poll(pid_t pid) { return waiting_channel(pid).find("poll") != std::string::npos; }

// What the command's input pipe holds and it has not read, through a reader of
// the test's own on the same pipe.
int unread_input(pid_t command) {
    const int reader = ::open(("/proc/" + std::to_string(command) + "/fd/0").c_str(), O_RDONLY | O_NONBLOCK);
    int count = -1;
    if (reader >= 0) {
        ::ioctl(reader, FIONREAD, &count);
        ::close(reader);
    }
    return count;
}

TEST(PrintJob, EachStatementIsExactlyOneWriteIntoThePipe) {
    const TemporaryFolder scratch{"primeprint-command"};
    const std::string trace = scratch.path() + "/trace";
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
    EXPECT_NE(run.standard_error().find("primeprint: printer: Enter Starting Integer:1\n"), std::string::npos)
        << run.standard_error();
}

// A command that reads the whole job and then says far more than the store keeps
// ends well, and so does the run: its writes never fail. Standard error gets the
// first 64 KiB of what it said and one note with the size of the rest.
TEST(PrintJob, AChattyCommandThatEndsWellEndsTheRunWith0) {
    const TemporaryFolder scratch{"primeprint-command"};
    const std::string script = scratch.path() + "/reads-then-says-much";
    std::ofstream(script) << "#!/bin/sh\ncat >/dev/null\nseq 1 40000\n";
    ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
    PtyDriver run(built_program({.environment = {"LPT1=|" + script}}));
    ASSERT_TRUE(run.wait_for_output(title_prompt, output_bound));
    run.type("x1\r10\rx");
    ASSERT_TRUE(run.wait_for_exit(exit_bound));
    EXPECT_EQ(run.exit_status(), 0) << run.standard_error().substr(0, 300);
    const std::string& said = run.standard_error();
    EXPECT_EQ(said.rfind("primeprint: printer: 1\nprimeprint: printer: 2\n", 0), 0u) << said.substr(0, 100);
    // seq 1 40000 writes 228894 bytes; 64 KiB end in the line of 12774.
    const std::string end = "primeprint: printer: 12773\nprimeprint: printer: 1277\n"
                            "primeprint: printer: 163358 more bytes of the command's output were left out\n";
    EXPECT_TRUE(said.ends_with(end)) << said.substr(said.size() > 300 ? said.size() - 300 : 0);
    EXPECT_EQ(said.find("left out"), said.rfind("left out")) << "one note";
}

// A command that never reads, a listing that fills its pipe: the run waits for
// the printer until Ctrl-C gives it up. The command is known not to be reading,
// so the run closes the pipe and ends at once, leaving it running.
TEST(PrintJob, CtrlCThatGivesUpAStalledCommandEndsWith255WithoutWaitingForIt) {
    const TemporaryFolder scratch{"primeprint-command"};
    const std::string script = scratch.path() + "/says-and-sleeps";
    std::ofstream(script) << "#!/bin/sh\necho listening\nexec sleep 60\n";
    ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
    PtyDriver run(built_program({.environment = {"LPT1=|" + script}}));
    ASSERT_TRUE(run.wait_for_output(title_prompt, output_bound));
    LeftRunning command{wait_for_child(run.pid())};
    ASSERT_GT(command.pid, 0);
    ASSERT_TRUE(wait_until({command.pid}, [](pid_t pid) {
        return read_file("/proc/" + std::to_string(pid) + "/comm") == "sleep\n";
    }));
    run.type("x1\r2147483647\r");
    ASSERT_TRUE(run.wait_until([&] { return unread_input(command.pid) >= 60000 && asleep_in_poll(run.pid()); }))
        << "the pipe never filled: " << unread_input(command.pid) << " bytes, asleep in "
        << waiting_channel(run.pid());
    run.type("\x03");
    ASSERT_TRUE(run.wait_for_exit(exit_bound));
    EXPECT_EQ(run.exit_status(), 255);
    EXPECT_FALSE(has_ended(command.pid)) << "left running";
    // The break that gave the printer up belongs to the run's end: the report
    // is written whole.
    EXPECT_EQ(run.standard_error(), "primeprint: printer: listening\nprimeprint: printer: '" + script +
                                        "' is not reading; it is left to finish on its own\n");
}

// Standard error is a FIFO that the test holds open and never reads, and the
// command said more than the FIFO holds: the report waits, and only a signal
// gets the run out.
struct FullErrorCase {
    const char* name;
    int signal;
    int status;       // the exit status, when the signal does not end the process
    int exit_signal;  // the signal the process ends by, else 0
};

class ReportOnAFullStandardError : public ::testing::TestWithParam<FullErrorCase> {};

TEST_P(ReportOnAFullStandardError, IsAWaitThatSignalsEnd) {
    const FullErrorCase& c = GetParam();
    const TemporaryFolder scratch{"primeprint-stderr"};
    const std::string fifo = scratch.path() + "/stderr";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int held = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(held, 0);
    const std::string script = scratch.path() + "/says-much-and-fails";
    std::ofstream(script) << "#!/bin/sh\nseq 1 40000\nexit 1\n";
    ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
    PtyDriver run(built_program({.command = {"/bin/sh", "-c", "exec \"$1\" 2>\"$0\"", fifo},
                                 .environment = {"LPT1=|" + script}}));
    ASSERT_TRUE(run.wait_for_output(title_prompt, output_bound));
    // The command says far more than the store keeps, without reading, and ends.
    const pid_t command = wait_for_child(run.pid());
    ASSERT_GT(command, 0);
    ASSERT_TRUE(wait_until({command}, &has_ended));
    // The first statement finds the pipe closed by a command that failed: 152,
    // then the report of 64 KiB of its lines, more than the FIFO holds.
    run.type("x");
    ASSERT_TRUE(run.wait_until([&] {
        return run.standard_output().rfind("Runtime error 152 at ", 0) == 0 && asleep_in_poll(run.pid());
    })) << run.standard_output();
    if (c.signal == SIGINT) {
        run.type("\x03");
    } else {
        run.send_signal(c.signal);
    }
    ASSERT_TRUE(run.wait_for_exit(exit_bound)) << "the full standard error kept the run";
    EXPECT_EQ(run.exit_signal(), c.exit_signal);
    if (c.exit_signal == 0) {
        EXPECT_EQ(run.exit_status(), c.status);
    }
    ::close(held);
}

INSTANTIATE_TEST_SUITE_P(Signals, ReportOnAFullStandardError,
                         ::testing::Values(FullErrorCase{"SIGTERM", SIGTERM, -1, SIGTERM},
                                           FullErrorCase{"SIGHUP", SIGHUP, -1, SIGHUP},
                                           FullErrorCase{"SIGUSR1", SIGUSR1, -1, SIGUSR1},
                                           FullErrorCase{"ctrl_c_keeps_the_status", SIGINT, 152, 0}),
                         [](const ::testing::TestParamInfo<FullErrorCase>& c) { return std::string(c.param.name); });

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
        ASSERT_TRUE(run->wait_until([&] { return waits_at_the_close(program, command.pid); }))
            << "the run never closed its end of the pipe";
    }

    std::optional<PtyDriver> run;
    pid_t program = -1;
    LeftRunning command;
};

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
    // Still waiting: the command's end is what it sees next.
    ASSERT_TRUE(wait_until({program}, [](pid_t pid) { return process_state(pid) != 'T'; }));
    ::kill(command.pid, SIGKILL);
    ASSERT_TRUE(wait_until({program}, &has_ended));
    ASSERT_TRUE(run->wait_until(
        [&] { return run->standard_error().find("'sleep 30' failed (killed by signal 9)") != std::string::npos; }))
        << run->standard_error();
}

}  // namespace
}  // namespace pp::testing
