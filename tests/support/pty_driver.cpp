#include "tests/support/pty_driver.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace pp::testing {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// What is kept of the terminal output when it is only counted: enough to find a
// prompt that a read split in two.
constexpr std::size_t kept_tail = 4096;

std::vector<std::string> child_environment(const std::vector<std::string>& added) {
    std::vector<std::string> environment = {"TERM=xterm-256color", "LANG=C.UTF-8", "PATH=/usr/bin:/bin"};
    for (const std::string& entry : added) {
        const std::string name = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (std::string& present : environment) {
            if (present.starts_with(name)) {
                present = entry;
                replaced = true;
            }
        }
        if (!replaced) {
            environment.push_back(entry);
        }
    }
    return environment;
}

// Reads what fd holds into out; closes fd at its end (EOF, or EIO once no one
// holds the terminal's other side).
void read_into(int& fd, std::string& out) {
    if (fd < 0) {
        return;
    }
    char bytes[65536];
    for (;;) {
        const ssize_t got = ::read(fd, bytes, sizeof bytes);
        if (got > 0) {
            out.append(bytes, static_cast<std::size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got == 0 || errno != EAGAIN) {
            ::close(fd);
            fd = -1;
        }
        return;
    }
}

void set_nonblocking(int fd) {
    if (fd >= 0) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
}

}  // namespace

PtyDriver::PtyDriver(PtyOptions options) : keep_terminal_output_(options.keep_terminal_output) {
    if (options.command.empty() && !options.child) {
        throw std::invalid_argument("PtyDriver: neither a command nor a child function");
    }
    directory_ = options.directory;
    if (directory_.empty()) {
        own_folder_ = std::make_unique<TemporaryFolder>("primeprint-pty");
        directory_ = own_folder_->path();
    }
    // Everything the child needs is built before the fork.
    std::vector<std::string> environment = child_environment(options.environment);
    std::vector<char*> envp = exec_pointers(environment);
    std::vector<char*> argv = exec_pointers(options.command);

    int output[2] = {-1, -1};
    int error[2] = {-1, -1};
    const auto close_pipes = [&] {
        for (const int end : {output[0], output[1], error[0], error[1]}) {
            if (end >= 0) {
                ::close(end);
            }
        }
    };
    if (!options.streams_on_terminal) {
        if ((options.standard_output_path.empty() && ::pipe2(output, O_CLOEXEC) != 0) ||
            ::pipe2(error, O_CLOEXEC) != 0) {
            close_pipes();
            throw std::runtime_error("PtyDriver: pipe failed");
        }
    }
    winsize size{};
    size.ws_col = options.columns;
    size.ws_row = options.rows;
    started_ = Clock::now();
    pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ < 0) {
        close_pipes();
        throw std::runtime_error("PtyDriver: forkpty failed");
    }
    if (pid_ == 0) {
        if (::chdir(directory_.c_str()) != 0) {
            ::_exit(126);
        }
        if (!options.standard_output_path.empty()) {
            const int file = ::open(options.standard_output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(file, STDOUT_FILENO);
        } else if (output[1] >= 0) {
            ::dup2(output[1], STDOUT_FILENO);
        }
        if (error[1] >= 0) {
            ::dup2(error[1], STDERR_FILENO);
        }
        if (options.child) {
            ::clearenv();
            for (char* entry : envp) {
                if (entry != nullptr) {
                    ::putenv(entry);
                }
            }
            options.child();
        } else {
            ::execve(argv[0], argv.data(), envp.data());
        }
        ::_exit(127);
    }
    // A child of a later driver must not keep this terminal open.
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    for (const int end : {output[1], error[1]}) {
        if (end >= 0) {
            ::close(end);
        }
    }
    output_pipe_ = output[0];
    error_pipe_ = error[0];
    for (const int fd : {master_, output_pipe_, error_pipe_}) {
        set_nonblocking(fd);
    }
    exit_notice_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
}

PtyDriver::~PtyDriver() {
    if (pid_ > 0 && !exited_) {
        // Not yet reaped, so the id is still this child's: its group holds what
        // it started (a traced program, a grandchild), and all of it goes.
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
        }
    }
    for (const int fd : {master_, output_pipe_, error_pipe_, exit_notice_}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

void PtyDriver::type(std::string_view bytes) {
    while (!bytes.empty() && master_ >= 0) {
        const ssize_t written = ::write(master_, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
        } else if (written < 0 && errno != EINTR && errno != EAGAIN) {
            return;
        } else {
            pump(5ms);
        }
    }
}

void PtyDriver::resize(unsigned short columns, unsigned short rows) {
    winsize size{};
    size.ws_col = columns;
    size.ws_row = rows;
    if (master_ >= 0) {
        ::ioctl(master_, TIOCSWINSZ, &size);
    }
}

void PtyDriver::send_signal(int signal) {
    if (exited_) {
        return;
    }
    ::kill(pid_, signal);
    if (signal == SIGCONT) {
        stopped_ = false;
    }
}

void PtyDriver::hang_up() {
    if (master_ >= 0) {
        ::close(master_);
        master_ = -1;
    }
}

void PtyDriver::read_terminal() {
    const std::size_t before = terminal_output_.size();
    read_into(master_, terminal_output_);
    terminal_bytes_ += terminal_output_.size() - before;
    if (!keep_terminal_output_ && terminal_output_.size() > 4 * kept_tail) {
        terminal_output_.erase(0, terminal_output_.size() - kept_tail);
    }
}

void PtyDriver::reap() {
    while (!exited_) {
        int status = 0;
        rusage usage{};
        const pid_t changed = ::wait4(pid_, &status, WNOHANG | WUNTRACED | WCONTINUED, &usage);
        if (changed != pid_) {
            return;
        }
        if (WIFSTOPPED(status)) {
            stopped_ = true;
        } else if (WIFCONTINUED(status)) {
            stopped_ = false;
        } else {
            ended_ = Clock::now();
            exited_ = true;
            stopped_ = false;
            status_ = status;
            usage_ = usage;
            if (exit_notice_ >= 0) {
                ::close(exit_notice_);
                exit_notice_ = -1;
            }
        }
    }
}

void PtyDriver::pump(std::chrono::milliseconds wait) {
    pollfd watched[4];
    nfds_t count = 0;
    for (const int fd : {master_, output_pipe_, error_pipe_, exit_notice_}) {
        if (fd >= 0) {
            watched[count++] = pollfd{fd, POLLIN, 0};
        }
    }
    auto timeout = wait;
    // Without a pidfd nothing wakes the poll at the child's end: look often.
    if (!exited_ && exit_notice_ < 0) {
        timeout = std::min(timeout, std::chrono::milliseconds(5));
    }
    ::poll(watched, count, static_cast<int>(timeout.count()));
    read_terminal();
    read_into(output_pipe_, standard_output_);
    read_into(error_pipe_, standard_error_);
    reap();
}

void PtyDriver::drain() { pump(0ms); }

bool PtyDriver::wait_until(const std::function<bool()>& condition, std::chrono::milliseconds bound) {
    const auto deadline = Clock::now() + bound;
    while (!condition()) {
        if (Clock::now() > deadline) {
            return false;
        }
        pump(10ms);
    }
    return true;
}

bool PtyDriver::wait_for_output(std::string_view text, std::chrono::milliseconds bound) {
    return wait_until(
               [&] { return terminal_output_.find(text) != std::string::npos || master_ < 0; }, bound) &&
           terminal_output_.find(text) != std::string::npos;
}

bool PtyDriver::wait_for_exit(std::chrono::milliseconds bound) {
    if (!wait_until([&] { return exited_; }, bound)) {
        return false;
    }
    // What the child wrote before it ended is still in the terminal and the
    // pipes; they end soon after it, unless something it started holds them.
    const auto deadline = Clock::now() + 1s;
    while ((master_ >= 0 || output_pipe_ >= 0 || error_pipe_ >= 0) && Clock::now() < deadline) {
        pump(10ms);
    }
    return true;
}

int PtyDriver::exit_status() const { return exited_ && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }

int PtyDriver::exit_signal() const { return exited_ && WIFSIGNALED(status_) ? WTERMSIG(status_) : 0; }

std::vector<char*> exec_pointers(std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (std::string& s : strings) {
        result.push_back(s.data());
    }
    result.push_back(nullptr);
    return result;
}

}  // namespace pp::testing
