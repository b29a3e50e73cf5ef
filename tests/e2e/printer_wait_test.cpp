// The built program in tmux while it waits on a printer that stopped taking
// lines, or for a print command's status after a broken pipe: the suspend key
// suspends it (fg brings it back and the wait goes on) and a resize redraws
// it, as at a key wait.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "tests/e2e/e2e_steps.hpp"

namespace pp::e2e {
namespace {

// Someone else spoils the screen; only a redraw by the program mends it.
void spoil_screen(TmuxSession& session) {
    const int fd = ::open(session.pane_tty().c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const char clear[] = "\x1b[m\x1b[H\x1b[2J";
    const ssize_t written = ::write(fd, clear, sizeof clear - 1);
    ::close(fd);
    ASSERT_EQ(written, static_cast<ssize_t>(sizeof clear - 1));
    ASSERT_TRUE(shows(session, [](const Screen& s) { return s.text(1).empty(); }, "the spoilt screen"));
}

// A full FIFO that nobody reads: the program waits on its next statement.
::testing::AssertionResult printer_full(const PrinterFifo& printer) {
    const auto capacity = static_cast<std::size_t>(printer.capacity());
    const auto deadline = std::chrono::steady_clock::now() + default_bound;
    while (printer.pending() + 12 <= capacity) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return ::testing::AssertionFailure() << "the printer holds " << printer.pending() << " of " << capacity;
        }
        std::this_thread::sleep_for(5ms);
    }
    return ::testing::AssertionSuccess();
}

// The parent process of pid, from /proc, or -1.
pid_t parent_of(pid_t pid) {
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos) {
        return -1;
    }
    char state = 0;
    int parent = -1;
    return std::sscanf(stat.c_str() + name_end + 1, " %c %d", &state, &parent) == 2 ? parent : -1;
}

bool nothing_of_the_shell(const Screen& s) { return !s.contains("Stopped") && !s.contains("$") && !s.contains("stty"); }

TEST(PrinterWait, TheSuspendKeyStopsTheRunAndFgGoesOnWaiting) {
    PrinterFifo printer;
    printer.set_capacity(4096);
    printer.pause();
    TmuxSession session(SessionOptions{.environment = {printer.environment()},
                                       .interactive_shell = {"bash", "--norc", "--noprofile", "-i"}});
    ShellSteps shell(session);
    ASSERT_TRUE(shell.ready());
    const std::string modes = shell.terminal_modes();
    ASSERT_FALSE(modes.empty());
    shell.start_program();
    ASSERT_TRUE(enter_range(session, "1", std::to_string(endless_last)));
    ASSERT_TRUE(printer_full(printer));

    session.send_key("C-z");
    ASSERT_TRUE(shows(session, [](const Screen& s) { return s.contains("Stopped"); }, "the shell's note"));
    ASSERT_TRUE(shell.ready());
    EXPECT_EQ(shell.terminal_modes(), modes) << "the suspended run did not give the terminal back";

    session.send_literal("fg");
    session.send_key("Enter");
    ASSERT_TRUE(shows(
        session, [](const Screen& s) { return nothing_of_the_shell(s) && rows_hold_consecutive_primes(s, 1, 24); },
        "the listing again on rows 1-24, with nothing of the shell's"));
    // The wait goes on where it was: the printer takes the rest when read again.
    const std::size_t before = printer.received_size() + printer.pending();
    printer.resume();
    const auto deadline = std::chrono::steady_clock::now() + default_bound;
    while (printer.received_size() < before + 4096 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_GE(printer.received_size(), before + 4096) << "the listing did not go on after fg";
    session.send_key("C-c");
    ASSERT_TRUE(shell.ready());
    EXPECT_EQ(shell.last_status(), 255);
    EXPECT_EQ(shell.terminal_modes(), modes);
    const std::string printed = printer.drain();
    EXPECT_TRUE(whole_statements_of(printed, stream_through_last_line(printed, 1, endless_last)));
}

TEST(PrinterWait, AResizeRedrawsTheScreen) {
    PrinterFifo printer;
    printer.set_capacity(4096);
    printer.pause();
    TmuxSession session(SessionOptions{.environment = {printer.environment()}});
    ASSERT_TRUE(enter_range(session, "1", std::to_string(endless_last)));
    ASSERT_TRUE(printer_full(printer));
    ASSERT_TRUE(shows(session, [](const Screen& s) { return rows_hold_consecutive_primes(s, 1, 24); },
                      "the listing on rows 1-24"));

    ASSERT_NO_FATAL_FAILURE(spoil_screen(session));
    session.resize(80, 24);
    ASSERT_TRUE(shows(session, [](const Screen& s) { return rows_hold_consecutive_primes(s, 1, 23); },
                      "the listing redrawn at the new size"));
    session.send_key("C-c");
    ASSERT_TRUE(session.wait_for_exit()) << session.capture().dump();
    EXPECT_EQ(session.exit_status(), 255);
    EXPECT_EQ(session.stty_after(), session.stty_before());
}

// The print command closed its input at once and goes on running: the first
// statement finds the pipe broken, and the run waits for the command's status
// to tell a refusal from a fault. That wait serves the suspend key and resizes
// as every printer wait does.
TEST(PrinterWait, TheWaitForAStatusAfterABrokenPipeServesTheSuspendKeyAndAResize) {
    const TemporaryFolder scratch{"pp-e2e-closein"};
    const std::string command = scratch.path("closein");
    const std::string pid_file = scratch.path("pid");
    {
        std::ofstream script(command);
        script << "#!/bin/sh\necho $$ > " << pid_file << "\nexec 0<&-\nexec sleep 60\n";
    }
    ASSERT_EQ(::chmod(command.c_str(), 0755), 0);
    TmuxSession session(SessionOptions{.environment = {"LPT1=|" + command},
                                       .interactive_shell = {"bash", "--norc", "--noprofile", "-i"}});
    ShellSteps shell(session);
    ASSERT_TRUE(shell.ready());
    const std::string modes = shell.terminal_modes();
    ASSERT_FALSE(modes.empty());
    shell.start_program();
    ASSERT_TRUE(shows(session, key_prompt_shown, "the title's key-wait prompt"));
    // The command runs with its input closed.
    pid_t command_pid = -1;
    const auto deadline = std::chrono::steady_clock::now() + default_bound;
    while ((command_pid = std::atoi(read_file(pid_file).c_str())) <= 0 ||
           read_file("/proc/" + std::to_string(command_pid) + "/comm") != "sleep\n") {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the command never started";
        std::this_thread::sleep_for(5ms);
    }
    struct CommandEnd {
        pid_t pid;
        ~CommandEnd() {
            if (pid > 0) {
                ::kill(pid, SIGKILL);
            }
        }
    } command_end{command_pid};
    const pid_t program = parent_of(command_pid);
    ASSERT_GT(program, 0);
    session.send_literal("x");
    ASSERT_TRUE(shows(session, row_is(1, std::string(first_prompt)), "the first prompt"));
    ASSERT_TRUE(reaches_state(program, 'S'));

    ASSERT_NO_FATAL_FAILURE(spoil_screen(session));
    session.resize(80, 24);
    ASSERT_TRUE(shows(session, row_is(1, std::string(first_prompt)), "the prompt redrawn at the new size"));

    session.send_key("C-z");
    ASSERT_TRUE(shows(session, [](const Screen& s) { return s.contains("Stopped"); }, "the shell's note"));
    ASSERT_TRUE(reaches_state(program, 'T'));
    ASSERT_TRUE(shell.ready());
    EXPECT_EQ(shell.terminal_modes(), modes) << "the suspended run did not give the terminal back";
    session.send_literal("fg");
    session.send_key("Enter");
    ASSERT_TRUE(shows(
        session, [](const Screen& s) { return nothing_of_the_shell(s) && s.text(1) == first_prompt; },
        "the first prompt again, with nothing of the shell's"));

    // The wait goes on: the command's end is what the run sees next.
    EXPECT_NE(process_state(program), 0) << "the run ended during the wait";
    ::kill(command_pid, SIGKILL);
    ASSERT_TRUE(shell.ready());
    EXPECT_EQ(shell.last_status(), 160);
    EXPECT_EQ(shell.terminal_modes(), modes);
}

}  // namespace
}  // namespace pp::e2e
