#include "platform/linux/print_command.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "platform/linux/errno_codes.hpp"
#include "platform/linux/job_output.hpp"
#include "platform/linux/signal_owner.hpp"
#include "platform/linux/statement_write.hpp"

extern char** environ;

namespace pp::platform {
namespace {

// Inside the run a wait looks at the signals this often, since only the stop
// sequence drains the self-pipe.
constexpr std::chrono::milliseconds run_signal_tick{50};
// Where the system cannot tell a command's end through a descriptor.
constexpr std::chrono::milliseconds end_poll_tick{10};

// Descriptors 0 to 2 are where the command's ends go; one of ours there (the run
// started with one of them closed) would be overwritten by another's dup2.
int above_standard(int fd) {
    if (fd < 0 || fd > 2) {
        return fd;
    }
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return moved;
}

int bytes_in_pipe(int fd) {
    int count = 0;
    return fd >= 0 && ::ioctl(fd, FIONREAD, &count) == 0 ? count : 0;
}

// A read end of the run's own, opened through the write end: after the wait it
// tells how much the command left unread.
int reopen_reader(int write_end) {
    std::array<char, 32> path{};
    std::snprintf(path.data(), path.size(), "/proc/self/fd/%d", write_end);
    return ::open(path.data(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

int open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

int start(pid_t& pid, CommandWords& words, int input, int output) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    int error = posix_spawn_file_actions_init(&actions);
    if (error != 0) {
        return error;
    }
    error = posix_spawnattr_init(&attributes);
    if (error != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return error;
    }
    // Every other descriptor is closed on exec already; closefrom also drops
    // those that whoever started the run left open.
    for (const auto& [from, to] : {std::pair{input, 0}, std::pair{output, 1}, std::pair{output, 2}}) {
        if (error == 0) {
            error = posix_spawn_file_actions_adddup2(&actions, from, to);
        }
    }
    if (error == 0) {
        error = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    }
    // A process group of its own: the terminal's interrupt, suspend and quit keys
    // never reach the command.
    if (error == 0) {
        error = posix_spawnattr_setpgroup(&attributes, 0);
    }
    if (error == 0) {
        error = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    }
    if (error == 0) {
        error = signal_owner::reset_for_child(attributes);
    }
    if (error == 0) {
        error = posix_spawnp(&pid, words.argv()[0], &actions, &attributes, words.argv(), environ);
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return error;
}

std::string_view number_text(int value, std::array<char, 16>& room) {
    const auto result = std::to_chars(room.data(), room.data() + room.size(), value);
    return {room.data(), static_cast<std::size_t>(result.ptr - room.data())};
}

std::string_view bound_text(std::chrono::milliseconds bound, std::array<char, 16>& room) {
    const bool whole_seconds = bound.count() % 1000 == 0;
    const auto count = whole_seconds ? bound.count() / 1000 : bound.count();
    const std::string_view number = number_text(static_cast<int>(count), room);
    const std::string_view unit = whole_seconds ? " s" : " ms";
    const std::size_t length = number.size() + unit.copy(room.data() + number.size(), room.size() - number.size());
    return {room.data(), length};
}

}  // namespace

// The reasons name the limits in words.
static_assert(CommandWords::word_limit == 64 && CommandWords::text_limit == 1024);

std::uint16_t PrintCommand::open() {
    switch (words_.split(command_)) {
    case CommandWords::Split::ok:
        break;
    case CommandWords::Split::empty:
        return cannot_start(device_general_failure, "the command is empty");
    case CommandWords::Split::too_many_words:
        return cannot_start(device_general_failure, too_many_words_reason);
    case CommandWords::Split::too_long:
        return cannot_start(device_general_failure, too_long_reason);
    }
    store_ = above_standard(create_job_output_store());
    if (store_ < 0) {
        return cannot_start(errno);
    }
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        const int error = errno;
        release();
        return cannot_start(error);
    }
    const int reader = above_standard(ends[0]);
    target_.fd = above_standard(ends[1]);
    const int error = reader < 0 || target_.fd < 0 ? errno : start(pid_, words_, reader, store_);
    if (reader >= 0) {
        ::close(reader);
    }
    if (error != 0) {
        pid_ = -1;
        release();
        return cannot_start(error);
    }
    pidfd_ = open_pidfd(pid_);
    // A pipe whose reader lags keeps the writer waiting.
    target_.waits = prepare_printer(target_.fd);
    return 0;
}

std::uint16_t PrintCommand::write(const std::uint8_t* bytes, std::size_t count) {
    const int error = write_statement(target_, bytes, count);
    if (error == EPIPE) {
        const std::uint16_t code = code_after_broken_pipe();
        // A spooler that refused the job says why itself, relayed at the close.
        return code == device_not_ready ? code : noted(code, {"'", command_, "'"}, std::strerror(error));
    }
    return error == 0 ? 0 : noted(write_error_code(error), {"'", command_, "'"}, std::strerror(error));
}

std::uint16_t PrintCommand::cannot_start(int error) {
    return cannot_start(start_error_code(error), std::strerror(error));
}

std::uint16_t PrintCommand::cannot_start(std::uint16_t code, std::string_view reason) {
    return noted(code, {"cannot start '", command_, "'"}, reason);
}

std::uint16_t PrintCommand::noted(std::uint16_t code, std::array<std::string_view, 3> what, std::string_view reason) {
    failure_ = {code, what, reason};
    return code;
}

// The command closed its input: its status tells a spooler that refused the job
// (no such queue, no scheduler, a queue that rejects jobs) from a printer fault.
std::uint16_t PrintCommand::code_after_broken_pipe() {
    if (wait_for_end(WaitIn::run) == Wait::ended && status_known_ && WIFEXITED(status_) &&
        WEXITSTATUS(status_) != 0) {
        return device_not_ready;
    }
    return device_write_fault;
}

PrinterEnd PrintCommand::close(std::uint16_t exit_code) {
    if (pid_ < 0 || closed_) {
        return {exit_code, 0};
    }
    closed_ = true;
    const int reader = reopen_reader(target_.fd);
    // Without a reader of its own the run can only count what is left unread by
    // a command that has already ended.
    const int unread_now = reader < 0 && reap() ? bytes_in_pipe(target_.fd) : 0;
    ::close(target_.fd);
    target_.fd = -1;
    const Wait how = wait_for_end(WaitIn::stop);
    const int unread = reader >= 0 ? bytes_in_pipe(reader) : unread_now;
    if (reader >= 0) {
        ::close(reader);
    }
    relay_job_output(store_, report_to_);
    note_end(how, unread, exit_code);
    release();
    return {exit_code, how == Wait::terminated ? end_signal_ : 0};
}

void PrintCommand::note_end(Wait how, int unread, std::uint16_t& exit_code) {
    const std::string_view command = command_text(command_);
    std::array<char, 16> number{};
    switch (how) {
    case Wait::ended:
        if (!status_known_) {
            write_job_note(report_to_, {"'", command, "' ended with a status the run cannot know"});
        } else if (WIFSIGNALED(status_)) {
            write_job_note(report_to_,
                           {"'", command, "' failed (killed by signal ", number_text(WTERMSIG(status_), number), ")"});
        } else if (WEXITSTATUS(status_) != 0) {
            write_job_note(report_to_,
                           {"'", command, "' failed (exit status ", number_text(WEXITSTATUS(status_), number), ")"});
        } else if (unread > 0) {
            write_job_note(report_to_,
                           {"'", command, "' ended without reading the last ", number_text(unread, number), " bytes"});
        } else {
            return;
        }
        exit_code = exit_code == 0 ? std::uint16_t{device_write_fault} : exit_code;
        return;
    case Wait::timed_out:
        write_job_note(report_to_,
                       {"'", command, "' still running after ", bound_text(bound_, number), "; left running"});
        exit_code = exit_code == 0 ? std::uint16_t{device_not_ready} : exit_code;
        return;
    case Wait::interrupted:
        write_job_note(report_to_, {"stopped waiting for '", command, "'; it is left to finish on its own"});
        return;
    case Wait::terminated:
        return;
    }
}

PrintCommand::Wait PrintCommand::wait_for_end(WaitIn where) {
    if (where == WaitIn::stop) {
        // What was posted before the printer's close belongs to the run.
        signal_owner::take_events();
        signal_owner::take_termination_signal();
    }
    const auto deadline = std::chrono::steady_clock::now() + bound_;
    for (;;) {
        if (reap()) {
            return Wait::ended;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            return Wait::timed_out;
        }
        auto tick = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
        if (pidfd_ < 0 && tick > end_poll_tick) {
            tick = end_poll_tick;
        }
        if (where == WaitIn::run && tick > run_signal_tick) {
            tick = run_signal_tick;
        }
        std::array<pollfd, 2> watched{{{pidfd_, POLLIN, 0}, {signal_owner::wake_fd(), POLLIN, 0}}};
        const nfds_t count = where == WaitIn::stop && watched[1].fd >= 0 ? 2 : 1;
        ::poll(watched.data(), count, static_cast<int>(tick.count()));
        if (where == WaitIn::run) {
            signal_owner::act_on_termination();
            signal_owner::act_on_interrupt_in_call();
            continue;
        }
        if (const int signal = signal_owner::take_termination_signal(); signal != 0) {
            end_signal_ = signal;
            return Wait::terminated;
        }
        const unsigned events = signal_owner::take_events();
        if ((events & signal_owner::break_key) != 0) {
            return Wait::interrupted;
        }
        if ((events & signal_owner::suspend) != 0) {
            signal_owner::stop_by_suspend();
        }
    }
}

bool PrintCommand::reap() {
    if (ended_ || pid_ < 0) {
        return ended_;
    }
    int status = 0;
    const pid_t got = ::waitpid(pid_, &status, WNOHANG);
    if (got == pid_) {
        ended_ = true;
        status_ = status;
    } else if (got < 0 && errno == ECHILD) {
        // Reaped by the system: whoever started the run ignores SIGCHLD.
        ended_ = true;
        status_known_ = false;
    }
    return ended_;
}

void PrintCommand::release() {
    for (int* fd : {&target_.fd, &store_, &pidfd_}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
}

}  // namespace pp::platform
