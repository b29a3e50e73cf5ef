/*
 * Starts a program under a new pseudo-terminal and gathers what it writes into three strings:
 * terminal, standard output and standard error. The constructor wires the descriptors and forks.
 * After that pump is the one place that reads them and notices the child's end, so typing and both
 * waits make progress by calling it in short slices. A descriptor member of -1 means closed or
 * never opened, and the reading code relies on that. The free functions at the end interpret
 * results: an error message, a symbol's address range, a file's bytes.
 */
#include "tests/child/pty_run.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace pp::testing {
namespace {

std::string make_temporary_directory() {
    // A writable array, because mkdtemp replaces the X's in place with the name it created.
    char pattern[] = "/tmp/primeprint-test-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    return pattern;
}

// Empties fd into out until nothing is ready. It relies on O_NONBLOCK: on a blocking descriptor
// the loop would hang once the data ran out. fd is a reference so that closing it also marks the
// caller's member as -1.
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
        // Zero is the end of a pipe. A pseudo-terminal master on Linux reports EIO instead once
        // the other side is closed, so errors other than EAGAIN count as the end too.
        if (got == 0 || (got < 0 && errno != EAGAIN)) {
            ::close(fd);
            fd = -1;
        }
        return;
    }
}

}  // namespace

PtyRun::PtyRun(PtyOptions options) {
    directory_ = options.directory;
    if (directory_.empty()) {
        directory_ = make_temporary_directory();
        own_directory_ = true;
    }
    int output[2] = {-1, -1};
    int error[2] = {-1, -1};
    // With an output path no pipe is made, output stays {-1, -1}, and standard_output_ remains
    // empty. O_CLOEXEC drops the original pipe ends at execve, while the dup2 copies survive it.
    if (options.standard_output_path.empty() && ::pipe2(output, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    if (::pipe2(error, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    struct winsize size {};
    size.ws_col = options.columns;
    size.ws_row = options.rows;
    // The child begins with the new terminal as its standard input, output and error; the latter
    // two are redirected below, so terminal_output_ holds only what is written to the terminal
    // itself.
    pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ < 0) {
        throw std::runtime_error("forkpty failed");
    }
    if (pid_ == 0) {
        if (::chdir(directory_.c_str()) != 0) {
            ::_exit(126);
        }
        if (options.standard_output_path.empty()) {
            ::dup2(output[1], STDOUT_FILENO);
        } else {
            const int file = ::open(options.standard_output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(file, STDOUT_FILENO);
        }
        ::dup2(error[1], STDERR_FILENO);
        std::vector<std::string> environment = {"TERM=xterm-256color", "LANG=C.UTF-8", "PATH=/usr/bin:/bin"};
        environment.insert(environment.end(), options.environment.begin(), options.environment.end());
        std::vector<char*> envp;
        // Pointers are taken only after the vector is complete, since a later insertion could move
        // the strings and leave them dangling.
        for (auto& entry : environment) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);
        // With a prefix, argv[0] is the prefix program and the binary is one of its arguments.
        // execve does not search PATH, hence the full path.
        std::vector<std::string> command = options.command_prefix;
        command.emplace_back(PRIMEPRINT_BINARY);
        command.insert(command.end(), options.arguments.begin(), options.arguments.end());
        std::vector<char*> argv;
        for (auto& word : command) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    // The parent must give up its write ends, or its reads would never see the end of the pipes.
    if (output[1] >= 0) {
        ::close(output[1]);
    }
    ::close(error[1]);
    output_pipe_ = output[0];
    error_pipe_ = error[0];
    for (const int fd : {master_, output_pipe_, error_pipe_}) {
        if (fd >= 0) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        }
    }
}

PtyRun::~PtyRun() {
    // The pid_ > 0 test matters: kill with -1 would signal every process the user may reach. The
    // waitpid reaps the child so no zombie stays behind.
    if (!exited_ && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status_, 0);
    }
    for (const int fd : {master_, output_pipe_, error_pipe_}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    if (own_directory_) {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }
}

void PtyRun::type(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(master_, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
        } else if (written < 0 && errno != EINTR && errno != EAGAIN) {
            return;
        } else {
            // The terminal's input is full or the call was interrupted. Reading the child's output
            // here lets a child blocked on writing go on and take its input.
            pump(std::chrono::milliseconds(5));
        }
    }
}

void PtyRun::pump(std::chrono::milliseconds wait) {
    // poll ignores negative descriptors, so closed ones need no special case.
    pollfd fds[3] = {{master_, POLLIN, 0}, {output_pipe_, POLLIN, 0}, {error_pipe_, POLLIN, 0}};
    ::poll(fds, 3, static_cast<int>(wait.count()));
    read_into(master_, terminal_output_);
    read_into(output_pipe_, standard_output_);
    read_into(error_pipe_, standard_error_);
    // Once reaped, the pid must not be waited for again, so exited_ guards the call and status_
    // keeps its value.
    if (!exited_ && ::waitpid(pid_, &status_, WNOHANG) == pid_) {
        exited_ = true;
    }
}

bool PtyRun::wait_for_output(std::string_view text, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    // Searches everything since the start, so text drawn earlier matches at once, even with a
    // bound of zero.
    while (terminal_output_.find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline || (exited_ && master_ < 0)) {
            return false;
        }
        pump(std::chrono::milliseconds(20));
    }
    return true;
}

bool PtyRun::wait_for_exit(std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!exited_) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        pump(std::chrono::milliseconds(20));
    }
    // What the process wrote before it ended is still in the pipes.
    for (int i = 0; i < 5 && (output_pipe_ >= 0 || error_pipe_ >= 0); ++i) {
        // Stops when both pipes have ended, or after five rounds, since a surviving descendant
        // could hold a pipe open.
        pump(std::chrono::milliseconds(10));
    }
    return true;
}

void PtyRun::send_signal(int signal) { ::kill(pid_, signal); }

// Without the exited_ test, the initial status_ of 0 would read as a normal exit with code 0.
int PtyRun::exit_status() const { return exited_ && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }

int PtyRun::exit_signal() const { return exited_ && WIFSIGNALED(status_) ? WTERMSIG(status_) : 0; }

MessageLocation parse_error_message(const std::string& message) {
    static const std::regex pattern("^Runtime error ([0-9]{3}) at ([0-9A-F]{4}):([0-9A-F]{4})\\.\r\n$");
    std::smatch match;
    if (!std::regex_match(message, match, pattern)) {
        return {};
    }
    // The segment goes in the upper 16 bits: 0001:0234 gives 0x10000 | 0x0234 = 0x10234.
    return {true, static_cast<unsigned>(std::stoul(match[1])),
            std::stoul(match[2], nullptr, 16) << 16 | std::stoul(match[3], nullptr, 16)};
}

SymbolRange symbol_range(const std::string& binary, const std::string& demangled_prefix) {
    const std::string command = "nm -C -S --defined-only '" + binary + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return {};
    }
    unsigned long base = 0;
    SymbolRange found;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::istringstream fields(line);
        std::string address;
        std::string size;
        std::string kind;
        fields >> address >> size;
        if (size.size() == 1) {  // a symbol without a size: address, kind, name
            kind = size;
            size.clear();
        } else {
            fields >> kind;
        }
        std::string name;
        std::getline(fields >> std::ws, name);
        if (name == "__executable_start") {
            base = std::stoul(address, nullptr, 16);
        } else if (!size.empty() && (kind == "T" || kind == "t") && name.rfind(demangled_prefix, 0) == 0) {
            // The end is exclusive: address 401200 with size 40 gives 0x401200 to 0x401240. A
            // later match replaces an earlier one.
            found = {true, std::stoul(address, nullptr, 16), std::stoul(address, nullptr, 16) + std::stoul(size, nullptr, 16)};
        }
    }
    ::pclose(pipe);
    // Subtracted only after the loop, because the base symbol may be listed after the match. With
    // base 0x400000 the range above becomes 0x1200 to 0x1240.
    found.start -= base;
    found.end -= base;
    return found;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

}  // namespace pp::testing
