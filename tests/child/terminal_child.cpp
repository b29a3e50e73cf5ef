/*
 * Runs a command on a pseudo-terminal in a session it lays out, and collects what the command
 * writes and how it ends. The constructor opens the terminal and three pipes, forks the session's
 * leader and, for a job of its own, waits until the job's process id has come over the report
 * pipe. From then on the state moves in pump(), which drains the descriptors into strings and
 * learns of the end, from waitpid for a foreground command or from a report line for a background
 * job. The waits loop on pump(), so exited_ and the collected output change only while the test
 * waits or types.
 */
#include "tests/child/terminal_child.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/support/pty_driver.hpp"

namespace pp::testing {
namespace {

// Reads until nothing is left, so fd must be non-blocking or the loop would hang. At end of file
// or on a real error it closes fd and sets it to -1, which later calls, poll and the destructor
// all skip.
void read_into(int& fd, std::string& out) {
    if (fd < 0) {
        return;
    }
    char bytes[4096];
    for (;;) {
        const ssize_t got = ::read(fd, bytes, sizeof bytes);
        if (got > 0) {
            out.append(bytes, static_cast<std::size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got == 0 || (got < 0 && errno != EAGAIN)) {
            ::close(fd);
            fd = -1;
        }
        return;
    }
}

// One write carries the line with its newline, because read_reports acts on whole lines only.
void report(int fd, const std::string& line) {
    const std::string text = line + "\n";
    [[maybe_unused]] const ssize_t ignored = ::write(fd, text.data(), text.size());
}

// Filled before the fork, so each child works on its own copy. The first word must be a path,
// since execve does not search PATH.
struct Exec {
    std::vector<std::string> words;
    std::vector<std::string> environment;
};

// Blocked and ignored signals survive execve, so both are reset here; otherwise the command would
// inherit whatever the test process had set.
[[noreturn]] void exec_command(Exec& command, bool ignore_terminal_stops) {
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int signal = 1; signal < NSIG; ++signal) {
        ::signal(signal, SIG_DFL);
    }
    // Signals that dump core must not leave cores behind the tests.
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    // Comes after the loop above, which would set both signals back to their defaults.
    if (ignore_terminal_stops) {
        ::signal(SIGTTIN, SIG_IGN);
        ::signal(SIGTTOU, SIG_IGN);
    }
    std::vector<char*> argv = exec_pointers(command.words);
    std::vector<char*> envp = exec_pointers(command.environment);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
}

// The leader of a session whose command runs as a background job: it reports
// the job's process, brings it to the foreground when it stops (as `fg` does)
// and reports how it ended.
[[noreturn]] void lead_background_job(Exec& command, bool ignore_stops, int slave, int reports) {
    const pid_t job = ::fork();
    if (job == 0) {
        ::setpgid(0, 0);
        exec_command(command, ignore_stops);
    }
    ::setpgid(job, job);
    // Sent after setpgid, so the job is already in its own group when read_reports asks for that
    // group.
    report(reports, "pid " + std::to_string(job));
    for (;;) {
        int status = 0;
        // WUNTRACED makes waitpid return for a stopped job too, not only for an ended one.
        if (::waitpid(job, &status, WUNTRACED) != job) {
            if (errno == EINTR) {
                continue;
            }
            ::_exit(0);
        }
        // After the first stop the leader is itself in the background, where a further tcsetpgrp
        // would stop it unless SIGTTOU is ignored. The job gets the terminal before SIGCONT; the
        // other way round it could touch the terminal while still in the background and stop
        // again.
        if (WIFSTOPPED(status)) {
            report(reports, "stopped " + std::to_string(WSTOPSIG(status)));
            ::signal(SIGTTOU, SIG_IGN);
            ::tcsetpgrp(slave, job);
            ::kill(-job, SIGCONT);
            continue;
        }
        // The raw wait status is sent, for exit_status() and exit_signal() to take apart: on
        // Linux, exit code 3 travels as 768 and death by signal 15 as 15.
        report(reports, "exit " + std::to_string(status));
        // The session stays until the test is done with the terminal.
        for (;;) {
            ::pause();
        }
    }
}

// The same, but the job's parent ends at once, so that its process group is
// orphaned: no process of the session outside it can bring it back.
[[noreturn]] void lead_orphaned_job(Exec& command, bool ignore_stops, int reports) {
    const pid_t middle = ::fork();
    if (middle == 0) {
        ::setpgid(0, 0);
        // Forked after setpgid, so the job belongs to the group named after the middle process,
        // and its pid differs from its group id.
        const pid_t job = ::fork();
        if (job == 0) {
            exec_command(command, ignore_stops);
        }
        report(reports, "pid " + std::to_string(job));
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(middle, &status, 0);
    // The leader stays because its end would take the controlling terminal away from the session.
    // It is not the job's parent, so it sends no stopped or exit line.
    for (;;) {
        ::pause();
    }
}

}  // namespace

TerminalChild::TerminalChild(TerminalChildOptions options) {
    folder_ = std::make_unique<TemporaryFolder>("primeprint-terminal");
    directory_ = folder_->path();
    winsize size{};
    size.ws_col = options.columns;
    size.ws_row = options.rows;
    if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) {
        throw std::runtime_error("openpty failed");
    }
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
    ::tcgetattr(slave_, &found_modes_);
    int output[2];
    int error[2];
    int reports[2];
    // Close-on-exec keeps the pipe ends out of the command; the copies that dup2 makes for its
    // standard streams do not carry the flag.
    if (::pipe2(output, O_CLOEXEC) != 0 || ::pipe2(error, O_CLOEXEC) != 0 || ::pipe2(reports, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    Exec command;
    command.words = options.command;
    if (command.words.empty()) {
        command.words.emplace_back(PRIMEPRINT_BINARY);
    }
    command.environment = {"TERM=xterm-256color", "LANG=C.UTF-8", "PATH=/usr/bin:/bin"};
    command.environment.insert(command.environment.end(), options.environment.begin(), options.environment.end());

    leader_ = ::fork();
    if (leader_ < 0) {
        throw std::runtime_error("fork failed");
    }
    // setsid comes first, as only a session leader can acquire a controlling terminal. Standard
    // output and error go to pipes, which keeps them apart from what is written to the terminal
    // itself.
    if (leader_ == 0) {
        ::setsid();
        ::ioctl(slave_, TIOCSCTTY, 0);
        ::dup2(slave_, STDIN_FILENO);
        ::dup2(output[1], STDOUT_FILENO);
        ::dup2(error[1], STDERR_FILENO);
        if (::chdir(directory_.c_str()) != 0) {
            ::_exit(126);
        }
        // None of the three functions returns, so no case falls into the next.
        switch (options.job) {
        case TerminalJob::foreground:
            exec_command(command, options.ignore_terminal_stops);
        case TerminalJob::background:
            lead_background_job(command, options.ignore_terminal_stops, slave_, reports[1]);
        case TerminalJob::orphaned_background:
            lead_orphaned_job(command, options.ignore_terminal_stops, reports[1]);
        }
        ::_exit(125);
    }
    ::close(output[1]);
    ::close(error[1]);
    ::close(reports[1]);
    output_pipe_ = output[0];
    error_pipe_ = error[0];
    report_pipe_ = reports[0];
    // read_into depends on this. The slave is a separate open file and stays blocking for the
    // command.
    for (const int fd : {master_, output_pipe_, error_pipe_, report_pipe_}) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    via_leader_ = options.job != TerminalJob::foreground;
    if (!via_leader_) {
        pid_ = leader_;
    } else if (!wait_until([this] { return pid_ > 0; }, std::chrono::seconds(10))) {
        throw std::runtime_error("the job-control leader did not report its job");
    }
}

TerminalChild::~TerminalChild() {
    // Every process of a job of its own goes with it (an orphaned one has no parent
    // left to end it).
    if (via_leader_ && job_group_ > 0) {
        ::kill(-job_group_, SIGKILL);
    }
    if (pid_ > 0 && !exited_) {
        ::kill(pid_, SIGKILL);
    }
    if (program_pid_ > 0 && !exited_) {
        ::kill(program_pid_, SIGKILL);
    }
    // A foreground command that has ended was already reaped in pump(), so its number may belong
    // to another process and is not signalled; the waitpid then fails at once. A job's leader
    // never ends by itself and is killed.
    if (leader_ > 0) {
        if (leader_ != pid_ || !exited_) {
            ::kill(leader_, SIGKILL);
        }
        int status = 0;
        ::waitpid(leader_, &status, 0);
    }
    for (const int fd : {master_, slave_, output_pipe_, error_pipe_, report_pipe_}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

pid_t TerminalChild::program_pid(std::chrono::milliseconds bound) {
    if (program_pid_ > 0) {
        return program_pid_;
    }
    const std::string children = "/proc/" + std::to_string(pid_) + "/task/" + std::to_string(pid_) + "/children";
    // The list is opened anew on each try, and only its first child is looked at. If the bound
    // passes, the result stays -1 and a later call searches again.
    wait_until(
        [&] {
            std::ifstream in(children);
            pid_t child = -1;
            if (in >> child) {
                // Once it runs primeprint, not the traced fork that precedes it.
                std::error_code gone;
                const std::filesystem::path exe =
                    std::filesystem::read_symlink("/proc/" + std::to_string(child) + "/exe", gone);
                // The exe link holds a resolved path, so the expected one is resolved as well.
                if (!gone && exe == std::filesystem::canonical(PRIMEPRINT_BINARY)) {
                    program_pid_ = child;
                }
            }
            return program_pid_ > 0;
        },
        bound);
    return program_pid_;
}

termios TerminalChild::modes() const {
    termios now{};
    ::tcgetattr(slave_, &now);
    return now;
}

void TerminalChild::type(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(master_, bytes.data(), bytes.size());
        if (written > 0) {
            // A write may take only part of the bytes; the rest goes round again.
            bytes.remove_prefix(static_cast<std::size_t>(written));
        } else if (written < 0 && errno != EINTR && errno != EAGAIN) {
            return;
        } else {
            // The terminal's input is full. Reading its output meanwhile lets a command that is
            // stuck writing go on and take its input.
            pump(std::chrono::milliseconds(5));
        }
    }
}

void TerminalChild::send_signal(int signal) const { ::kill(program_pid_ > 0 ? program_pid_ : pid_, signal); }

void TerminalChild::read_reports() {
    read_into(report_pipe_, reports_);
    // An unfinished line stays for the next call: from "pid 41" and a newline followed by "sto",
    // the pid is taken and "sto" is kept.
    for (std::size_t end; (end = reports_.find('\n')) != std::string::npos; reports_.erase(0, end + 1)) {
        std::istringstream line(reports_.substr(0, end));
        std::string word;
        int value = 0;
        line >> word >> value;
        if (word == "pid") {
            pid_ = value;
            job_group_ = ::getpgid(pid_);
        } else if (word == "stopped") {
            stop_signal_ = value;
        } else if (word == "exit") {
            status_ = value;
            exited_ = true;
        }
    }
}

void TerminalChild::pump(std::chrono::milliseconds wait) {
    // poll only shortens the wait and its result is not needed, since every descriptor is then
    // read without blocking. Closed ones are -1, which poll ignores.
    pollfd fds[4] = {{master_, POLLIN, 0}, {output_pipe_, POLLIN, 0}, {error_pipe_, POLLIN, 0}, {report_pipe_, POLLIN, 0}};
    ::poll(fds, 4, static_cast<int>(wait.count()));
    read_into(master_, terminal_output_);
    read_into(output_pipe_, standard_output_);
    read_into(error_pipe_, standard_error_);
    if (via_leader_) {
        read_reports();
    } else if (!exited_ && ::waitpid(leader_, &status_, WNOHANG) == leader_) {
        exited_ = true;
    }
}

bool TerminalChild::wait_for_output(std::string_view text, std::chrono::milliseconds bound) {
    // The search covers everything since the start, so text that appeared earlier matches at once.
    // The end of the command also ends the wait, hence the second search.
    return wait_until([&] { return terminal_output_.find(text) != std::string::npos || exited_; }, bound) &&
           terminal_output_.find(text) != std::string::npos;
}

bool TerminalChild::wait_for_exit(std::chrono::milliseconds bound) {
    if (!wait_until([this] { return exited_; }, bound)) {
        return false;
    }
    // What the process wrote before it ended is still in the pipes; the test
    // holds the terminal open, so the terminal's output is read until it pauses.
    for (int i = 0; i < 5; ++i) {
        pump(std::chrono::milliseconds(10));
    }
    return true;
}

int TerminalChild::exit_status() const { return exited_ && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }

int TerminalChild::exit_signal() const { return exited_ && WIFSIGNALED(status_) ? WTERMSIG(status_) : 0; }

bool same_modes(const termios& a, const termios& b) {
    // Compared field by field, which leaves out padding, the line discipline and the separate
    // speed fields.
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

std::string describe_modes(const termios& modes) {
    char text[128];
    // The flags are in octal, at most 11 digits each for 32 bits, so the text needs at most 72
    // bytes with its terminator. Control characters are not shown: unequal modes can read the
    // same.
    std::snprintf(text, sizeof text, "iflag %o oflag %o cflag %o lflag %o", modes.c_iflag, modes.c_oflag,
                  modes.c_cflag, modes.c_lflag);
    return text;
}

std::string find_program(const std::string& name) {
    // The folders are fixed and tried in this order; the PATH variable is not read.
    for (const char* folder : {"/usr/bin", "/bin", "/usr/sbin", "/usr/local/bin"}) {
        const std::string path = std::string(folder) + "/" + name;
        if (::access(path.c_str(), X_OK) == 0) {
            return path;
        }
    }
    return "";
}

}  // namespace pp::testing
