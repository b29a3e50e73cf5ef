#include "platform/linux/printer/print_command.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/linux/process/clock.hpp"
#include "platform/linux/files/errno_codes.hpp"
#include "platform/linux/printer/job_output.hpp"
#include "platform/linux/printer/output_collector.hpp"
#include "platform/linux/process/run_wait.hpp"
#include "platform/linux/process/signal_owner.hpp"
#include "platform/linux/printer/statement_write.hpp"

extern char** environ;

namespace pp::platform {
namespace {

// Where the system cannot tell a command's end through a descriptor.
constexpr std::chrono::milliseconds end_poll_tick{10};

// The run's one monotonic clock, as a time since its start of count.
std::chrono::microseconds clock_now() { return std::chrono::microseconds(monotonic_us()); }

// Descriptors 0 to 2 are where the command's ends go; one of ours there (the run
// started with one of them closed) would be overwritten by another's dup2.
OwnedFd above_standard(OwnedFd fd) {
    if (!fd.is_open() || fd.get() > 2) {
        return fd;
    }
    OwnedFd moved{::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3)};
    const int saved = errno;
    fd.reset();
    errno = saved;
    return moved;
}

int bytes_in_pipe(int fd) {
    int count = 0;
    return fd >= 0 && ::ioctl(fd, FIONREAD, &count) == 0 ? count : 0;
}

// A read end of the run's own, opened through the write end: after the wait it
// tells how much the command left unread.
OwnedFd reopen_reader(int write_end) {
    std::array<char, 32> path{};
    std::snprintf(path.data(), path.size(), "/proc/self/fd/%d", write_end);
    return OwnedFd{::open(path.data(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
}

OwnedFd open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    return OwnedFd{static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))};
#else
    (void)pid;
    return OwnedFd{};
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
    // A session of its own, without a controlling terminal: the terminal's
    // interrupt, suspend and quit keys never reach the command, and it can
    // neither take the terminal's foreground nor change its modes through
    // /dev/tty. (Its process group is its own too.)
    if (error == 0) {
        error = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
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

std::uint16_t PrintCommand::open_or_stop() {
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
    OwnedFd output = store_.is_open() ? open_output() : OwnedFd{};
    if (!output.is_open()) {
        const int error = errno;
        release();
        return cannot_start(error);
    }
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        const int error = errno;
        output.reset();
        release();
        return cannot_start(error);
    }
    OwnedFd reader = above_standard(OwnedFd{ends[0]});
    pipe_ = above_standard(OwnedFd{ends[1]});
    target_.fd = pipe_.get();
    const int error =
        !reader.is_open() || !pipe_.is_open() ? errno : start(pid_, words_, reader.get(), output.get());
    // The command has its own copies of both.
    reader.reset();
    output.reset();
    if (error != 0) {
        pid_ = -1;
        release();
        return cannot_start(error);
    }
    life_ = Life::running;
    pidfd_ = open_pidfd(pid_);
    // A pipe whose reader lags keeps the writer waiting.
    target_.waits = prepare_printer(pipe_.get());
    return 0;
}

// The command's standard output and error: a pipe that the collector drains
// into the store. Returns the pipe's write end, for the command, or -1 with
// errno set.
OwnedFd PrintCommand::open_output() {
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return OwnedFd{};
    }
    OwnedFd reader = above_standard(OwnedFd{ends[0]});
    OwnedFd writer = above_standard(OwnedFd{ends[1]});
    if (reader.is_open() && writer.is_open()) {
        collector_ = above_standard(start_output_collector(store_.get(), reader.get()));
    }
    const int error = errno;
    // The collector has its own copy.
    reader.reset();
    if (!collector_.is_open()) {
        writer.reset();
        errno = error;
        return OwnedFd{};
    }
    return writer;
}

std::uint16_t PrintCommand::write_or_stop(const std::uint8_t* bytes, std::size_t count) {
    if (life_ == Life::running) {
        life_ = Life::handing_over;
    }
    const int error = write_statement_or_stop(target_, bytes, count);
    if (life_ == Life::handing_over) {
        life_ = Life::running;
    }
    if (error == EPIPE) {
        const std::uint16_t code = code_after_broken_pipe_or_stop();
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
std::uint16_t PrintCommand::code_after_broken_pipe_or_stop() {
    if (wait_for_end_or_stop() == Wait::ended && life_ == Life::ended && WIFEXITED(status_) &&
        WEXITSTATUS(status_) != 0) {
        return device_not_ready;
    }
    return device_write_fault;
}

PrinterEnd PrintCommand::close(std::uint16_t exit_code) {
    if (!started()) {
        return {exit_code, 0};
    }
    JobReport report(report_to_);
    // What was posted before the printer's close belongs to the run's end,
    // which is already in force; a termination signal that came meanwhile
    // still ends every wait from here at once.
    signal_owner::take_events();
    // The run stopped while a statement waited for room in the pipe (Ctrl-C gave
    // the printer up): the command is not reading, so it is not waited for.
    if (life_ == Life::handing_over) {
        pipe_.reset();
        target_.fd = -1;
        report.relay(store_.get());
        report.note({"'", outside_text(command_), "' is not reading; it is left to finish on its own"});
        release();
        life_ = Life::closed;
        return {exit_code, report.end_signal()};
    }
    OwnedFd reader = reopen_reader(pipe_.get());
    // Without a reader of its own the run can only count what is left unread by
    // a command that has already ended.
    const int unread_now = !reader.is_open() && reap() ? bytes_in_pipe(pipe_.get()) : 0;
    pipe_.reset();
    target_.fd = -1;
    const Wait how = wait_in_stop();
    const int unread = reader.is_open() ? bytes_in_pipe(reader.get()) : unread_now;
    reader.reset();
    if (how == Wait::ended && collector_.is_open()) {
        // All that the command wrote is in the store once the collector has taken
        // what is still in the pipe.
        finish_output_collector(std::move(collector_));
    }
    if (how != Wait::terminated) {
        report.relay(store_.get());
        note_end(report, how, unread, exit_code);
    }
    release();
    life_ = Life::closed;
    const int signal = how == Wait::terminated ? end_signal_ : report.end_signal();
    return {exit_code, signal};
}

void PrintCommand::note_end(JobReport& report, Wait how, int unread, std::uint16_t& exit_code) const {
    std::array<char, 16> number{};
    // A failure of the job's end turns a normal end into the failure's code; a
    // run that already failed keeps its own.
    const auto fail_with = [&exit_code](std::uint16_t code) { exit_code = exit_code == 0 ? code : exit_code; };
    switch (how) {
    case Wait::ended:
        if (life_ == Life::status_lost) {
            report.note({"'", outside_text(command_), "' ended with a status the run cannot know"});
            fail_with(device_write_fault);
        } else if (WIFSIGNALED(status_)) {
            report.note({"'", outside_text(command_), "' failed (killed by signal ", number_text(WTERMSIG(status_), number), ")"});
            fail_with(device_write_fault);
        } else if (WEXITSTATUS(status_) != 0) {
            // A refusal, as at a write: a spooler client may read the whole job
            // before it learns that the queue is missing.
            report.note({"'", outside_text(command_), "' failed (exit status ", number_text(WEXITSTATUS(status_), number), ")"});
            fail_with(device_not_ready);
        } else if (unread > 0) {
            report.note({"'", outside_text(command_), "' ended without reading the last ", number_text(unread, number), " bytes"});
            fail_with(device_write_fault);
        }
        return;
    case Wait::timed_out:
        report.note({"'", outside_text(command_), "' still running after ", bound_text(bound_, number), "; left running"});
        fail_with(device_not_ready);
        return;
    case Wait::interrupted:
        report.note({"stopped waiting for '", outside_text(command_), "'; it is left to finish on its own"});
        return;
    case Wait::terminated:
        return;
    }
}

// One deadline for the whole job: a command that was waited for at a broken
// pipe is not waited for again at the close.
void PrintCommand::start_the_bound() {
    if (!deadline_) {
        deadline_ = clock_now() + bound_;
    }
}

// How long a wait for the command may sleep in poll: what is left of the job's
// bound, or a short tick where no pidfd says when the command ends; nothing once
// the bound is spent.
std::optional<std::chrono::milliseconds> PrintCommand::next_poll_tick() const {
    const auto now = clock_now();
    if (now >= *deadline_) {
        return std::nullopt;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline_ - now);
    return !pidfd_.is_open() ? std::min(left, end_poll_tick) : left;
}

PrintCommand::Wait PrintCommand::wait_for_end_or_stop() {
    start_the_bound();
    for (;;) {
        // As at a key wait: a termination signal or Ctrl-C ends the run from here,
        // the suspend key and resizes are served and the screen catches up. The
        // time the run spends suspended is not time spent waiting.
        const auto served = clock_now();
        serve_printer_wait_or_stop(target_.terminal);
        if (target_.terminal == nullptr) {
            signal_owner::take_events(signal_owner::break_key);
        }
        *deadline_ += clock_now() - served;
        if (reap()) {
            return Wait::ended;
        }
        const std::optional<std::chrono::milliseconds> tick = next_poll_tick();
        if (!tick) {
            return Wait::timed_out;
        }
        // The screen's part of the update that the terminal did not take yet is
        // sent as it takes more.
        const int screen = target_.terminal != nullptr ? target_.terminal->pending_output_handle() : -1;
        const Waited waited =
            wait_or_stop({.kind = WaitKind::broken_pipe, .fd = pidfd_.get(), .ready_when = POLLIN, .screen = screen},
                         static_cast<std::uint64_t>((clock_now() + *tick).count()));
        *deadline_ += std::chrono::microseconds(waited.stopped_us);
    }
}

PrintCommand::Wait PrintCommand::wait_in_stop() {
    start_the_bound();
    for (;;) {
        if (reap()) {
            return Wait::ended;
        }
        const std::optional<std::chrono::milliseconds> tick = next_poll_tick();
        if (!tick) {
            return Wait::timed_out;
        }
        const Waited waited = wait_or_stop({.kind = WaitKind::close_wait, .fd = pidfd_.get(), .ready_when = POLLIN},
                                           static_cast<std::uint64_t>((clock_now() + *tick).count()));
        *deadline_ += std::chrono::microseconds(waited.stopped_us);
        if (waited.answer == WaitAnswer::end_by_signal) {
            signal_owner::take_termination_signal();
            end_signal_ = waited.signal;
            return Wait::terminated;
        }
        if (waited.answer == WaitAnswer::give_up) {
            signal_owner::take_events();
            return Wait::interrupted;
        }
    }
}

bool PrintCommand::reap() {
    if (life_ != Life::running && life_ != Life::handing_over) {
        return has_ended();
    }
    int status = 0;
    const pid_t got = ::waitpid(pid_, &status, WNOHANG);
    if (got == pid_) {
        life_ = Life::ended;
        status_ = status;
    } else if (got < 0 && errno == ECHILD) {
        // Reaped by the system: whoever started the run ignores SIGCHLD.
        life_ = Life::status_lost;
    }
    return has_ended();
}

void PrintCommand::release() {
    target_.fd = -1;
    pipe_.reset();
    store_.reset();
    pidfd_.reset();
    collector_.reset();
}

}  // namespace pp::platform
