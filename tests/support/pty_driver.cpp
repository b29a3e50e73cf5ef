#include "tests/support/pty_driver.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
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
// Reads what is there, limit bytes at most.
void read_into(int& fd, std::string& out, std::size_t limit = static_cast<std::size_t>(-1)) {
    if (fd < 0) {
        return;
    }
    char bytes[65536];
    while (limit > 0) {
        const ssize_t got = ::read(fd, bytes, std::min(sizeof bytes, limit));
        if (got > 0) {
            out.append(bytes, static_cast<std::size_t>(got));
            limit -= static_cast<std::size_t>(got);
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

// What the child starts with once its terminal, folder and streams are in
// place.
struct Start {
    const PtyOptions& options;
    std::vector<char*>& argv;
    std::vector<char*>& envp;
    // The test process's mask; the child begins with every signal blocked.
    const sigset_t& found_mask;
};

// The dispositions that the options ask the command to start with, and the mask:
// `mask` with the signals the options block.
void leave_signals_as_asked(const PtyOptions& options, sigset_t mask) {
    if (options.ignore_terminal_stops) {
        ::signal(SIGTTIN, SIG_IGN);
        ::signal(SIGTTOU, SIG_IGN);
    }
    for (const int signal : options.ignored_signals) {
        ::signal(signal, SIG_IGN);
    }
    for (const int signal : options.blocked_signals) {
        sigaddset(&mask, signal);
    }
    ::sigprocmask(SIG_SETMASK, &mask, nullptr);
}

[[noreturn]] void start_command(const Start& start) {
    if (start.options.child) {
        leave_signals_as_asked(start.options, start.found_mask);
        ::clearenv();
        for (char* entry : start.envp) {
            if (entry != nullptr) {
                ::putenv(entry);
            }
        }
        start.options.child();
        ::_exit(127);
    }
    // A program starts as from a fresh shell, whatever the test process
    // blocked or ignored, and a signal that dumps core leaves none behind. The
    // dispositions are reset before anything is unblocked: a signal that the
    // test sends before the exec meets the default action, never one that the
    // test process ignores (as a job started with `&` or nohup does SIGINT and
    // SIGHUP) or catches.
    for (int signal = 1; signal < NSIG; ++signal) {
        ::signal(signal, SIG_DFL);
    }
    sigset_t none;
    sigemptyset(&none);
    leave_signals_as_asked(start.options, none);
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    ::execve(start.argv[0], start.argv.data(), start.envp.data());
    ::_exit(127);
}

// "word value [value]\n" to the driver, built without the heap.
void report(int fd, const char* word, long value, long second = 0) {
    char line[64];
    char* end = line;
    for (const char* c = word; *c != '\0'; ++c) {
        *end++ = *c;
    }
    for (const long number : {value, second}) {
        *end++ = ' ';
        end = std::to_chars(end, line + sizeof line - 1, number).ptr;
    }
    *end++ = '\n';
    [[maybe_unused]] const ssize_t ignored = ::write(fd, line, static_cast<std::size_t>(end - line));
}

// The leader of a session whose command runs as a background job: it reports
// the job, brings it to the foreground whenever it stops (as `fg` does) and
// reports how it ended; then it waits for the driver to end it, so that the
// session and its terminal stay.
[[noreturn]] void lead_background_job(const Start& start, int reports) {
    const pid_t job = ::fork();
    if (job == 0) {
        ::setpgid(0, 0);
        start_command(start);
    }
    ::setpgid(job, job);
    // The job's streams end with the job.
    ::close(STDOUT_FILENO);
    ::close(STDERR_FILENO);
    report(reports, "pid", job, job);
    for (;;) {
        int status = 0;
        if (::waitpid(job, &status, WUNTRACED) != job) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (WIFSTOPPED(status)) {
            report(reports, "stopped", WSTOPSIG(status));
            ::signal(SIGTTOU, SIG_IGN);
            ::tcsetpgrp(STDIN_FILENO, job);
            ::kill(-job, SIGCONT);
            continue;
        }
        report(reports, "exit", status);
        break;
    }
    for (;;) {
        ::pause();
    }
}

// The same, but the job's parent ends at once, so that its process group is
// orphaned.
[[noreturn]] void lead_orphaned_job(const Start& start, int reports) {
    const pid_t middle = ::fork();
    if (middle == 0) {
        ::setpgid(0, 0);
        const pid_t job = ::fork();
        if (job == 0) {
            start_command(start);
        }
        report(reports, "pid", job, ::getpid());
        ::_exit(0);
    }
    ::close(STDOUT_FILENO);
    ::close(STDERR_FILENO);
    int status = 0;
    ::waitpid(middle, &status, 0);
    for (;;) {
        ::pause();
    }
}

void set_nonblocking(int fd) {
    if (fd >= 0) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
}

}  // namespace

PtyDriver::PtyDriver(PtyOptions options)
    : keep_terminal_output_(options.keep_terminal_output), terminal_read_rate_(options.terminal_read_rate) {
    if (options.command.empty() && !options.child) {
        throw std::invalid_argument("PtyDriver: neither a command nor a child function");
    }
    directory_ = options.directory;
    if (directory_.empty()) {
        own_folder_ = std::make_unique<TemporaryFolder>("primeprint-pty");
        directory_ = own_folder_->path();
    }
    if (!options.command.empty()) {
        std::error_code absent;
        program_path_ = std::filesystem::canonical(options.command.back(), absent).string();
    }
    // Everything the child needs is built before the fork.
    std::vector<std::string> environment = child_environment(options.environment);
    std::vector<char*> envp = exec_pointers(environment);
    std::vector<char*> argv = exec_pointers(options.command);

    winsize size{};
    size.ws_col = options.columns;
    size.ws_row = options.rows;
    int slave = -1;
    if (::openpty(&master_, &slave, nullptr, nullptr, &size) != 0) {
        throw std::runtime_error("PtyDriver: openpty failed");
    }
    // A child of a later driver must not keep this terminal open.
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    if (options.terminal_speed != 0) {
        termios line{};
        ::tcgetattr(slave, &line);
        ::cfsetspeed(&line, options.terminal_speed);
        ::tcsetattr(slave, TCSANOW, &line);
    }
    ::tcgetattr(slave, &found_modes_);

    int output[2] = {-1, -1};
    int error[2] = {-1, -1};
    int reports[2] = {-1, -1};
    const auto close_all = [&] {
        for (const int end : {output[0], output[1], error[0], error[1], reports[0], reports[1], slave, master_}) {
            if (end >= 0) {
                ::close(end);
            }
        }
        master_ = -1;
    };
    if (!options.streams_on_terminal) {
        if ((options.standard_output_path.empty() && ::pipe2(output, O_CLOEXEC) != 0) ||
            ::pipe2(error, O_CLOEXEC) != 0) {
            close_all();
            throw std::runtime_error("PtyDriver: pipe failed");
        }
    }
    if (options.job != PtyJob::foreground && ::pipe2(reports, O_CLOEXEC) != 0) {
        close_all();
        throw std::runtime_error("PtyDriver: pipe failed");
    }
    // Blocked across the fork, so that the child meets no signal before it has
    // put its dispositions in place.
    sigset_t every;
    sigfillset(&every);
    sigset_t found_mask;
    ::pthread_sigmask(SIG_BLOCK, &every, &found_mask);
    started_ = Clock::now();
    pid_ = ::fork();
    if (pid_ != 0) {
        ::pthread_sigmask(SIG_SETMASK, &found_mask, nullptr);
    }
    if (pid_ < 0) {
        close_all();
        throw std::runtime_error("PtyDriver: fork failed");
    }
    if (pid_ == 0) {
        // The child leads a session of its own, whose terminal is the pty.
        ::setsid();
        ::ioctl(slave, TIOCSCTTY, 0);
        for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
            ::dup2(slave, stream);
        }
        ::close(slave);
        ::close(master_);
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
        const Start start{options, argv, envp, found_mask};
        switch (options.job) {
        case PtyJob::foreground:
            start_command(start);
        case PtyJob::background:
            ::sigprocmask(SIG_SETMASK, &found_mask, nullptr);
            lead_background_job(start, reports[1]);
        case PtyJob::orphaned_background:
            ::sigprocmask(SIG_SETMASK, &found_mask, nullptr);
            lead_orphaned_job(start, reports[1]);
        }
        ::_exit(125);
    }
    for (const int end : {output[1], error[1], reports[1]}) {
        if (end >= 0) {
            ::close(end);
        }
    }
    if (options.keep_terminal_modes) {
        slave_ = slave;
    } else {
        ::close(slave);
    }
    terminal_outlives_command_ = options.keep_terminal_modes || options.job != PtyJob::foreground;
    output_pipe_ = output[0];
    error_pipe_ = error[0];
    report_pipe_ = reports[0];
    for (const int fd : {master_, output_pipe_, error_pipe_, report_pipe_}) {
        set_nonblocking(fd);
    }
    exit_notice_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    if (options.job == PtyJob::foreground) {
        command_pid_ = pid_;
    } else if (!wait_until([this] { return command_pid_ > 0; }, 10s)) {
        end_all();
        throw std::runtime_error("PtyDriver: the job-control leader did not report its job");
    }
}

PtyDriver::~PtyDriver() { end_all(); }

void PtyDriver::end_all() {
    // A job of its own goes with everything it started; an orphaned one has no
    // parent left to end it.
    if (job_group_ > 0 && !exited_) {
        ::kill(-job_group_, SIGKILL);
    }
    if (program_pid_ > 0 && !exited_) {
        ::kill(program_pid_, SIGKILL);
    }
    if (pid_ > 0 && !reaped_) {
        // Not yet reaped, so the id is still this child's: its group holds what
        // it started (a traced program, a grandchild), and all of it goes.
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
        }
        reaped_ = true;
    }
    for (int* fd : {&master_, &slave_, &output_pipe_, &error_pipe_, &exit_notice_, &report_pipe_}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
}

pid_t PtyDriver::program_pid(std::chrono::milliseconds bound) {
    if (program_pid_ > 0 || program_path_.empty() || command_pid_ <= 0) {
        return program_pid_;
    }
    const std::string children =
        "/proc/" + std::to_string(command_pid_) + "/task/" + std::to_string(command_pid_) + "/children";
    wait_until(
        [&] {
            std::ifstream in(children);
            for (pid_t child = -1; in >> child;) {
                // Once it runs the program, not the fork that precedes the exec.
                std::error_code gone;
                const std::filesystem::path exe =
                    std::filesystem::read_symlink("/proc/" + std::to_string(child) + "/exe", gone);
                if (!gone && exe == program_path_) {
                    program_pid_ = child;
                }
            }
            return program_pid_ > 0 || exited_;
        },
        bound);
    return program_pid_;
}

termios PtyDriver::modes() const {
    if (slave_ < 0) {
        throw std::logic_error("PtyDriver: modes() without keep_terminal_modes");
    }
    termios now{};
    ::tcgetattr(slave_, &now);
    return now;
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
    const pid_t target = program_pid_ > 0 ? program_pid_ : command_pid_;
    if (exited_ || target <= 0) {
        return;
    }
    ::kill(target, signal);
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

namespace {

void require_slave(int slave, const char* what) {
    if (slave < 0) {
        throw std::logic_error(std::string("PtyDriver: ") + what + " without keep_terminal_modes");
    }
}

// A field of /proc/PID/status that holds a signal mask, signal N at bit N-1.
unsigned long long status_mask(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field + ":", 0) == 0) {
            return std::stoull(line.substr(field.size() + 1), nullptr, 16);
        }
    }
    return 0;
}

}  // namespace

void PtyDriver::stop_output() {
    require_slave(slave_, "stop_output");
    ::tcflow(slave_, TCOOFF);
}

void PtyDriver::resume_output() {
    require_slave(slave_, "resume_output");
    ::tcflow(slave_, TCOON);
}

std::size_t PtyDriver::fill_output_queue(char filler) {
    require_slave(slave_, "fill_output_queue");
    // A description of its own: the child's streams share the driver's, and
    // must not turn non-blocking.
    const std::string path = "/proc/self/fd/" + std::to_string(slave_);
    const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (writer < 0) {
        throw std::runtime_error("PtyDriver: cannot open the terminal to fill it");
    }
    const std::string chunk(512, filler);
    std::size_t written = 0;
    for (;;) {
        const ssize_t got = ::write(writer, chunk.data(), chunk.size());
        if (got > 0) {
            written += static_cast<std::size_t>(got);
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    ::close(writer);
    return written;
}

std::uint64_t PtyDriver::bytes_read() const {
    const pid_t target = program_pid_ > 0 ? program_pid_ : command_pid_;
    std::ifstream io("/proc/" + std::to_string(target) + "/io");
    for (std::string line; std::getline(io, line);) {
        if (line.rfind("rchar:", 0) == 0) {
            return std::stoull(line.substr(6));
        }
    }
    return 0;
}

bool PtyDriver::signal_pending(int signal) const {
    const pid_t target = program_pid_ > 0 ? program_pid_ : command_pid_;
    const unsigned long long bit = 1ull << (signal - 1);
    return ((status_mask(target, "SigPnd") | status_mask(target, "ShdPnd")) & bit) != 0;
}

void PtyDriver::read_terminal() {
    const std::size_t before = terminal_output_.size();
    std::size_t limit = static_cast<std::size_t>(-1);
    if (terminal_read_rate_ > 0) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - started_).count();
        const auto allowed = static_cast<std::size_t>(elapsed * static_cast<double>(terminal_read_rate_));
        limit = allowed > terminal_bytes_ ? allowed - terminal_bytes_ : 0;
    }
    read_into(master_, terminal_output_, limit);
    terminal_bytes_ += terminal_output_.size() - before;
    take_text(std::string_view(terminal_output_).substr(before));
    if (!keep_terminal_output_ && terminal_output_.size() > 4 * kept_tail) {
        terminal_output_.erase(0, terminal_output_.size() - kept_tail);
    }
    if (!keep_terminal_output_ && terminal_text_.size() > 4 * kept_tail) {
        terminal_text_.erase(0, terminal_text_.size() - kept_tail);
    }
}

// The characters among the terminal's bytes: escape sequences (CSI, a charset's
// designation, OSC and other strings up to BEL or ST) and control bytes are left
// out, so that text the program drew in several attributes reads as one.
void PtyDriver::take_text(std::string_view bytes) {
    for (const char byte : bytes) {
        const auto c = static_cast<unsigned char>(byte);
        switch (text_state_) {
        case TextState::ground:
            if (c == 0x1b) {
                text_state_ = TextState::escape;
            } else if (c >= 0x20 && c != 0x7f) {
                terminal_text_ += byte;
            }
            break;
        case TextState::escape:
            // VT52's step of the cursor to the right.
            if (c == 'C') {
                terminal_text_ += ' ';
            }
            text_state_ = c == '[' ? TextState::control_sequence_start
                          : c == ']' || c == 'P' || c == '_' || c == '^' || c == 'X' ? TextState::string
                          : c == '(' || c == ')' || c == '*' || c == '+' ? TextState::designation
                                                                       : TextState::ground;
            break;
        case TextState::control_sequence_start:
            if (c == 'C') {
                terminal_text_ += ' ';
            }
            [[fallthrough]];
        case TextState::control_sequence:
            text_state_ = TextState::control_sequence;
            if (c >= 0x40 && c <= 0x7e) {
                text_state_ = TextState::ground;
            }
            break;
        case TextState::designation:
            text_state_ = TextState::ground;
            break;
        case TextState::string:
            if (c == 0x07) {
                text_state_ = TextState::ground;
            } else if (c == 0x1b) {
                text_state_ = TextState::string_escape;
            }
            break;
        case TextState::string_escape:
            text_state_ = c == '\\' ? TextState::ground : TextState::string;
            break;
        }
    }
}

void PtyDriver::read_reports() {
    read_into(report_pipe_, reports_);
    for (std::size_t end; (end = reports_.find('\n')) != std::string::npos; reports_.erase(0, end + 1)) {
        std::istringstream line(reports_.substr(0, end));
        std::string word;
        long value = 0;
        long group = 0;
        line >> word >> value >> group;
        if (word == "pid") {
            command_pid_ = static_cast<pid_t>(value);
            job_group_ = static_cast<pid_t>(group);
        } else if (word == "stopped") {
            stop_signal_ = static_cast<int>(value);
            ++stops_;
        } else if (word == "exit" && !exited_) {
            ended_ = Clock::now();
            exited_ = true;
            status_ = static_cast<int>(value);
        }
    }
}

void PtyDriver::reap() {
    if (pid_ != command_pid_) {
        // A job-control leader: it stays until the driver ends it.
        int status = 0;
        if (!reaped_ && ::waitpid(pid_, &status, WNOHANG) == pid_) {
            reaped_ = true;
        }
        return;
    }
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
            reaped_ = true;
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
    pollfd watched[5];
    nfds_t count = 0;
    // A terminal read at a limited rate is read on a short timer instead.
    const int terminal = terminal_read_rate_ > 0 ? -1 : master_;
    for (const int fd : {terminal, output_pipe_, error_pipe_, exit_notice_, report_pipe_}) {
        if (fd >= 0) {
            watched[count++] = pollfd{fd, POLLIN, 0};
        }
    }
    auto timeout = wait;
    if (terminal_read_rate_ > 0) {
        timeout = std::min(timeout, std::chrono::milliseconds(5));
    }
    // Without a pidfd nothing wakes the poll at the child's end: look often.
    if (!exited_ && exit_notice_ < 0 && report_pipe_ < 0) {
        timeout = std::min(timeout, std::chrono::milliseconds(5));
    }
    ::poll(watched, count, static_cast<int>(timeout.count()));
    read_terminal();
    read_into(output_pipe_, standard_output_);
    read_into(error_pipe_, standard_error_);
    read_reports();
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
    const auto found = [&] {
        return terminal_output_.find(text) != std::string::npos || terminal_text_.find(text) != std::string::npos;
    };
    const bool ended = wait_until(
        [&] { return found() || master_ < 0 || (terminal_outlives_command_ && exited_); }, bound);
    if (ended && !found() && exited_ && terminal_outlives_command_) {
        settle();
    }
    return ended && found();
}

bool PtyDriver::wait_for_exit(std::chrono::milliseconds bound) {
    if (!wait_until([&] { return exited_; }, bound)) {
        return false;
    }
    // What the child wrote before it ended is still in the terminal and the
    // pipes; they end soon after it, unless something it started holds them.
    const auto deadline = Clock::now() + 1s;
    while (((master_ >= 0 && !terminal_outlives_command_) || output_pipe_ >= 0 || error_pipe_ >= 0) &&
           Clock::now() < deadline) {
        pump(10ms);
    }
    if (terminal_outlives_command_) {
        settle();
    }
    return true;
}

void PtyDriver::settle() {
    const auto deadline = Clock::now() + 1s;
    for (int quiet = 0; quiet < 5 && Clock::now() < deadline;) {
        const std::size_t before = terminal_bytes_;
        pump(10ms);
        quiet = terminal_bytes_ == before ? quiet + 1 : 0;
    }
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
