/*
 * Runs a print scheduler that belongs to one test, plus a loopback TCP endpoint that plays the
 * printer. PrivateCups makes a temporary folder, writes the configuration into it, forks cupsd and
 * polls its socket until a connection succeeds; client commands then reach it through CUPS_SERVER.
 * A queue's device is the port of a JobListener, whose thread reads a connection to its end and
 * stores the bytes under a mutex for jobs() and wait_for_jobs(). Queues can be added once start()
 * has succeeded and the listener has a port. pid_ marks a live child: without it, stop, hold and
 * release do nothing.
 */
#include "tests/spooler/private_cups.hpp"

#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace pp::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* cupsd_binary = "/usr/sbin/cupsd";

bool write_text(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

bool socket_answers(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address was zeroed and at most size - 1 bytes are copied, so the path stays terminated.
    // Paths here are short: a folder of 27 characters plus "/cups.sock" makes 37.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const bool answered = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return answered;
}

// Waits for the process's end; kills it when it outlives the bound.
int wait_or_kill(pid_t pid, std::chrono::milliseconds bound) {
    const auto deadline = Clock::now() + bound;
    int status = 0;
    // With WNOHANG, 0 means the child is still running, so the loop sleeps 5 ms at a time through
    // the empty poll until the child ends or the deadline passes.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        ::poll(nullptr, 0, 5);
    }
    // A normal end gives the exit code and a death by signal gives 128 plus its number, as a shell
    // does: SIGTERM (15) becomes 143. The -1 above therefore stands apart as the mark of a kill
    // after the bound.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

// ------------------------------------------------------------------ listener

JobListener::JobListener() {
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free one, so tests can run side by side. getsockname then
    // writes the chosen port back into address, which the probe below connects to.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(socket_, 8) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        error_ = std::string("127.0.0.1: ") + std::strerror(errno);
        return;
    }
    // With the interface down the address still binds, but nothing reaches it.
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The connect completes against the listen backlog, before anything accepts. The accept4
    // further down takes the probe off the queue while no thread is running yet; otherwise
    // accept_loop would record it as an empty first job.
    if (::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        error_ = std::string("127.0.0.1 cannot be reached: ") + std::strerror(errno);
        ::close(probe);
        return;
    }
    ::close(probe);
    ::close(::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC));
    // Set only after the probe has got through, so a port other than 0 means that the listener can
    // be reached.
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { accept_loop(); });
}

// The loops look at stop_ after each 20 ms poll, so the join is short. The socket is closed only
// after the join because the thread still polls it until then; after a failed constructor there is
// no thread to join.
JobListener::~JobListener() {
    stop_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
    ::close(socket_);
}

// The socket backend writes the job, shuts its side down and waits for the
// printer to close the connection: the end of the bytes is the end of the job.
void JobListener::accept_loop() {
    // Connections are served one at a time, so jobs_ keeps the order in which they were accepted,
    // and a second sender waits in the backlog meanwhile.
    while (!stop_) {
        pollfd ready{socket_, POLLIN, 0};
        if (::poll(&ready, 1, 20) <= 0) {
            continue;
        }
        const int connection = ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            continue;
        }
        std::string job;
        char bytes[65536];
        while (!stop_) {
            pollfd incoming{connection, POLLIN, 0};
            // A quiet spell is not the end of a job: the timeout only gives the loop a chance to
            // see stop_.
            if (::poll(&incoming, 1, 20) <= 0) {
                continue;
            }
            const ssize_t got = ::read(connection, bytes, sizeof bytes);
            if (got <= 0) {
                break;
            }
            job.append(bytes, static_cast<std::size_t>(got));
        }
        ::close(connection);
        // The lock is taken once the connection is finished, so a slow sender does not block
        // jobs(), and a job is not visible there while its bytes are still arriving.
        const std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
}

// Counts all jobs since construction, not those since the last call: to wait for a second job
// after a first, pass 2. More jobs than asked for also satisfy it, and a count of 0 returns at
// once.
bool JobListener::wait_for_jobs(std::size_t count, std::chrono::milliseconds bound) {
    const auto deadline = Clock::now() + bound;
    while (jobs().size() < count) {
        if (Clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Returns a copy, since the thread may grow jobs_ as soon as the lock is released.
std::vector<std::string> JobListener::jobs() const {
    const std::lock_guard lock(mutex_);
    return jobs_;
}

// ----------------------------------------------------------------- scheduler

PrivateCups::PrivateCups() {
    // mkdtemp replaces the X's in place, so this has to be a writable array. On failure folder_
    // stays empty, which start() reports and the destructor takes as nothing to remove.
    char pattern[] = "/tmp/primeprint-cups-XXXXXX";
    if (::mkdtemp(pattern) != nullptr) {
        folder_ = pattern;
        // The scheduler's own user must reach its files inside.
        ::chmod(folder_.c_str(), 0755);
    }
}

// The scheduler has to be gone before its folder is removed, since it still writes logs and state
// there. The error_code overload keeps a failed removal from throwing out of the destructor.
PrivateCups::~PrivateCups() {
    stop();
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

bool PrivateCups::write_configuration() {
    for (const char* sub : {"cache", "state", "spool", "log", "tmp"}) {
        std::filesystem::create_directories(folder_ + "/" + sub);
    }
    ::chmod((folder_ + "/tmp").c_str(), 01777);
    std::string identity;
    if (::geteuid() == 0) {
        // cupsd refuses to run its jobs as root.
        identity = "User lp\nGroup lp\nSystemGroup root\n";
    } else {
        // Without root the daemon cannot change user, so it is told to run as the one it already
        // has. The configuration takes names, not numbers, and an id may have no entry, as in a
        // container started with an arbitrary uid.
        const passwd* user = ::getpwuid(::geteuid());
        const group* own_group = ::getgrgid(::getegid());
        if (user == nullptr || own_group == nullptr) {
            error_ = "no name for the test's own user or group";
            return false;
        }
        identity = std::string("User ") + user->pw_name + "\nGroup " + own_group->gr_name + "\n";
    }
    // Identity and file locations go into cups-files.conf, the rest into cupsd.conf; start()
    // passes both paths, so the system's own pair is not read.
    const std::string files = identity + "ServerRoot " + folder_ + "\nCacheDir " + folder_ + "/cache\nStateDir " +
                              folder_ + "/state\nRequestRoot " + folder_ + "/spool\nTempDir " + folder_ +
                              "/tmp\nAccessLog " + folder_ + "/log/access_log\nErrorLog " + folder_ +
                              "/log/error_log\nPageLog " + folder_ + "/log/page_log\n";
    // Anyone on the socket may do anything: the socket is the test's alone.
    const std::string daemon = "Listen " + socket_path() +
                               "\nLogLevel warn\nWebInterface No\nBrowsing No\nBrowseLocalProtocols none\n"
                               "DefaultShared No\n<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                               "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n";
    // A bare Community line: the socket backend skips its SNMP probe of the
    // device, which can hold every job for seconds where nothing refuses it at once.
    return write_text(folder_ + "/cups-files.conf", files) && write_text(folder_ + "/cupsd.conf", daemon) &&
           write_text(folder_ + "/snmp.conf", "Community\n");
}

bool PrivateCups::start() {
    if (folder_.empty()) {
        error_ = "no temporary folder";
        return false;
    }
    if (::access(cupsd_binary, X_OK) != 0) {
        error_ = std::string(cupsd_binary) + " is not installed (tools/deps --tests installs it)";
        return false;
    }
    if (!write_configuration()) {
        // write_configuration() gives its own reason when a user or group has no name; the general
        // text covers the other case.
        error_ = error_.empty() ? "cannot write the configuration" : error_;
        return false;
    }
    const std::string daemon_conf = folder_ + "/cupsd.conf";
    const std::string files_conf = folder_ + "/cups-files.conf";
    const std::string output = folder_ + "/log/cupsd.out";
    // Taken before the fork, so startup_time_ includes the process's creation and exec.
    const auto started = Clock::now();
    pid_ = ::fork();
    if (pid_ == 0) {
        const int null_input = ::open("/dev/null", O_RDONLY);
        const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(null_input, STDIN_FILENO);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
        // Its own process group: a signal meant for the test's terminal never reaches it.
        ::setpgid(0, 0);
        ::execl(cupsd_binary, cupsd_binary, "-f", "-c", daemon_conf.c_str(), "-s", files_conf.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const auto deadline = started + 20s;
    while (!socket_answers(socket_path())) {
        int status = 0;
        // This waitpid reaps the child, so pid_ must be cleared at once: the number may be reused,
        // and a later stop() would signal a stranger. A failed exec also ends up here, through
        // exit code 127.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            error_ = "cupsd ended at start-up: " + log();
            return false;
        }
        if (Clock::now() > deadline) {
            // stop() comes first because it may set error_ itself, which would replace the message
            // about the time-out.
            stop();
            error_ = "cupsd did not answer within 20 s: " + log();
            return false;
        }
        ::poll(nullptr, 0, 1);
    }
    startup_time_ = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started);
    return true;
}

void PrivateCups::stop() {
    if (pid_ <= 0) {
        return;
    }
    ::kill(pid_, SIGTERM);
    // A held scheduler takes the signal once continued.
    ::kill(pid_, SIGCONT);
    // Only a kill after the bound gives a negative result, so the scheduler's own exit code is not
    // looked at.
    if (wait_or_kill(pid_, 20s) < 0) {
        error_ = "cupsd had to be killed";
    }
    pid_ = -1;
}

void PrivateCups::hold() const {
    if (pid_ > 0) {
        ::kill(pid_, SIGSTOP);
    }
}

void PrivateCups::release() const {
    if (pid_ > 0) {
        ::kill(pid_, SIGCONT);
    }
}

// The command needs at least the program's path, as argv[0] is what execv runs. The result is -1
// when there is no pipe or the client had to be killed, and 127 when it could not be executed.
int PrivateCups::run_client(const std::vector<std::string>& command, std::string* output) const {
    int ends[2];
    // Close-on-exec drops the child's original pipe ends at exec, while the dup2 copies on stdout
    // and stderr survive it.
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return -1;
    }
    const std::string server = socket_path();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("CUPS_SERVER", server.c_str(), 1);
        const int null_input = ::open("/dev/null", O_RDONLY);
        ::dup2(null_input, STDIN_FILENO);
        ::dup2(ends[1], STDOUT_FILENO);
        ::dup2(ends[1], STDERR_FILENO);
        // execv wants a null-terminated array of char pointers; these point into command's
        // strings, which the forked child has its own copy of.
        std::vector<char*> argv;
        for (const std::string& word : command) {
            argv.push_back(const_cast<char*>(word.c_str()));
        }
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(ends[1]);
    std::string text;
    char bytes[4096];
    // Reads to the end before waiting for the exit: a client with more output than the pipe holds
    // would otherwise block on its write and not finish. The end comes only because the parent
    // closed its own write end above.
    for (ssize_t got; (got = ::read(ends[0], bytes, sizeof bytes)) != 0;) {
        if (got > 0) {
            text.append(bytes, static_cast<std::size_t>(got));
        } else if (errno != EINTR) {
            break;
        }
    }
    ::close(ends[0]);
    if (output != nullptr) {
        *output = text;
    }
    return wait_or_kill(pid, 20s);
}

bool PrivateCups::add_raw_queue(const std::string& name, const JobListener& listener) {
    std::string output;
    const int status = run_client({"/usr/sbin/lpadmin", "-p", name, "-E", "-v",
                                   "socket://127.0.0.1:" + std::to_string(listener.port())},
                                  &output);
    if (status != 0) {
        error_ = "lpadmin failed: " + output;
    }
    return status == 0;
}

bool PrivateCups::add_pdf_queue(const std::string& name, const JobListener& listener) {
    std::string output;
    // The description's path is joined by the compiler from adjacent literals, so
    // PRIMEPRINT_SOURCE_DIR must be defined as a quoted string.
    const int status = run_client({"/usr/sbin/lpadmin", "-p", name, "-E", "-v",
                                   "socket://127.0.0.1:" + std::to_string(listener.port()), "-P",
                                   PRIMEPRINT_SOURCE_DIR "/tests/spooler/pdf_printer.ppd"},
                                  &output);
    if (status != 0) {
        error_ = "lpadmin failed: " + output;
    }
    return status == 0;
}

// Reads the files afresh on each call. They outlast stop() but go with the folder in the
// destructor, so a failure message must fetch the text while the object lives.
std::string PrivateCups::log() const {
    std::ifstream in(folder_ + "/log/error_log");
    std::ostringstream text;
    text << in.rdbuf();
    std::ifstream out(folder_ + "/log/cupsd.out");
    text << out.rdbuf();
    return text.str();
}

}  // namespace pp::testing
