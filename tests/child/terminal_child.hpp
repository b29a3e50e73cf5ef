// Runs a command (the built primeprint, or a program that runs it) on a
// pseudo-terminal whose slave the test keeps open, so that the terminal's modes
// can be read after the run ended, and whose session the test lays out: the
// command as the foreground job, or as a background job that a small job-control
// leader brings to the foreground when it stops, or as an orphaned one.
// (The one pty driver, tests/support/pty_driver.hpp, forks the child on a pty of
// its own and keeps no slave: its terminal's modes are gone with the child, and
// its child leads the session. These tests need both.)
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/test_files.hpp"

namespace pp::testing {

enum class TerminalJob {
    foreground,           // the command leads the session: the terminal's foreground job
    background,           // a job of its own in the background; `fg` when it stops
    orphaned_background,  // a job of its own in the background whose parent is gone
};

struct TerminalChildOptions {
    std::vector<std::string> command;      // full path first; empty: primeprint
    std::vector<std::string> environment;  // NAME=value, added to a minimal one
    TerminalJob job = TerminalJob::foreground;
    // As in a tmux pane: the command starts with SIGTTIN and SIGTTOU ignored.
    bool ignore_terminal_stops = false;
    unsigned short columns = 80;
    unsigned short rows = 25;
};

class TerminalChild {
public:
    explicit TerminalChild(TerminalChildOptions options = {});
    ~TerminalChild();
    TerminalChild(const TerminalChild&) = delete;
    TerminalChild& operator=(const TerminalChild&) = delete;

    // The command's process (for a background job: once the leader said which).
    pid_t pid() const { return pid_; }
    // The process that the command runs in the end, found among pid's children
    // when the command is a program that runs primeprint (strace); waits for it.
    pid_t program_pid(std::chrono::milliseconds bound = std::chrono::seconds(10));
    const std::string& directory() const { return directory_; }

    // The modes of the fresh terminal, before the command ran, and now.
    const termios& found_modes() const { return found_modes_; }
    termios modes() const;

    void type(std::string_view bytes);
    void send_signal(int signal) const;
    bool wait_for_output(std::string_view text, std::chrono::milliseconds bound = std::chrono::seconds(20));
    // Waits until predicate() holds, reading the terminal meanwhile.
    template <typename Predicate>
    bool wait_until(Predicate predicate, std::chrono::milliseconds bound = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (!predicate()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            pump(std::chrono::milliseconds(1));
        }
        return true;
    }
    // The end of the command (a foreground job or a background one), reading
    // everything it writes meanwhile.
    bool wait_for_exit(std::chrono::milliseconds bound = std::chrono::seconds(30));

    bool exited() const { return exited_; }
    int exit_status() const;  // -1 unless the command exited
    int exit_signal() const;  // 0 unless a signal ended it
    // For a background job: the signal that stopped it before it was brought to
    // the foreground, 0 if it never stopped.
    int stop_signal() const { return stop_signal_; }
    const std::string& terminal_output() const { return terminal_output_; }
    const std::string& standard_output() const { return standard_output_; }
    const std::string& standard_error() const { return standard_error_; }

private:
    void pump(std::chrono::milliseconds wait);
    void read_reports();

    int master_ = -1;
    int slave_ = -1;
    int output_pipe_ = -1;
    int error_pipe_ = -1;
    int report_pipe_ = -1;
    pid_t leader_ = -1;  // the session's leader: the command itself, or the job-control leader
    pid_t pid_ = -1;
    pid_t job_group_ = -1;
    pid_t program_pid_ = -1;
    bool via_leader_ = false;
    bool exited_ = false;
    int status_ = 0;
    int stop_signal_ = 0;
    std::string reports_;
    // Removed on every path, after the processes are gone.
    std::unique_ptr<TemporaryFolder> folder_;
    std::string directory_;
    termios found_modes_{};
    std::string terminal_output_;
    std::string standard_output_;
    std::string standard_error_;
};

// Whether two sets of terminal modes are the same in every flag and control
// character.
bool same_modes(const termios& a, const termios& b);
std::string describe_modes(const termios& modes);

// The full path of a program in PATH, or "" if there is none.
std::string find_program(const std::string& name);

}  // namespace pp::testing
