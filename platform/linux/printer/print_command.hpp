// A printer that is a print command, for a printer that the system's spooler
// owns: LPT1='|lp -d office -o raw'. The command reads the run's statements
// through a pipe and ends the job once, when the stop sequence closes the printer.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string_view>

#include "platform/command_words.hpp"
#include "platform/console_hardware.hpp"
#include "platform/linux/printer/job_output.hpp"
#include "platform/linux/process/owned_fd.hpp"
#include "platform/linux/printer/statement_write.hpp"
#include "platform/printer_port.hpp"
#include "platform/process.hpp"

namespace pp::platform {

class PrintCommand final : public PrinterPort {
public:
    // How long the run waits for the command's end, after a broken pipe and at
    // the close together: the bound is the whole job's.
    static constexpr std::chrono::milliseconds wait_bound{10'000};

    // report_to: whose standard error the command's output and the notes go to;
    // terminal: brought up to date before a statement that would wait, and while
    // the run waits for the command's status (may be null).
    explicit PrintCommand(ProcessService& report_to, std::chrono::milliseconds bound = wait_bound,
                          ConsoleHardware* terminal = nullptr)
        : bound_(bound), report_to_(report_to) {
        target_.terminal = terminal;
    }

    // A value of LPT1 that begins with '|'.
    static bool names(const char* value) { return value[0] == '|'; }

    // The text after the '|', as the notes name it; it must outlive the run (the
    // environment does).
    void set_command(std::string_view command) { command_ = command; }

    std::uint16_t open_or_stop() override;
    std::uint16_t write_or_stop(const std::uint8_t* bytes, std::size_t count) override;
    PrinterEnd close(std::uint16_t exit_code) override;
    // A command that could not be started, or a pipe that failed; nothing for a
    // spooler that refused the job, whose own words follow at the close.
    PrinterFailure failure() const override { return failure_; }

    // The reasons of a command too large for its words' fixed storage.
    static constexpr std::string_view too_many_words_reason = "more than 64 words";
    static constexpr std::string_view too_long_reason = "its words take more than 1023 bytes";

    // The command's process once started (kept after the close), -1 before.
    pid_t pid() const { return pid_; }

private:
    // The job from the open to the close, as the run knows it.
    enum class Life : std::uint8_t {
        not_started,   // before the open, or the command could not be started
        running,       // started, and not known to have ended
        handing_over,  // a statement is being written into the pipe: a stop from
                       // inside its wait (a full pipe) leaves the job here, and
                       // the close then knows that the command is not reading
        ended,         // reaped, with its status in status_
        status_lost,   // reaped by the system: whoever started the run ignores SIGCHLD
        closed,        // the job is over
    };
    enum class Wait : std::uint8_t { ended, timed_out, interrupted, terminated };

    bool started() const { return life_ != Life::not_started && life_ != Life::closed; }
    bool has_ended() const { return life_ == Life::ended || life_ == Life::status_lost; }
    std::uint16_t code_after_broken_pipe_or_stop();
    std::uint16_t cannot_start(int error);
    std::uint16_t cannot_start(std::uint16_t code, std::string_view reason);
    std::uint16_t noted(std::uint16_t code, std::array<std::string_view, 3> what, std::string_view reason);
    // The waits for the command's end, under one deadline for the whole job.
    // Inside the run the run's own checks act on signals and the terminal is
    // served; inside the stop sequence Ctrl-C gives up waiting, Ctrl-Z stops the
    // process and a termination signal is handed back.
    void start_the_bound();
    std::optional<std::chrono::milliseconds> next_poll_tick() const;
    Wait wait_for_end_or_stop();
    Wait wait_in_stop();
    bool reap();
    void note_end(JobReport& report, Wait how, int unread, std::uint16_t& exit_code) const;
    void release();
    OwnedFd open_output();

    std::chrono::milliseconds bound_;
    ProcessService& report_to_;
    std::string_view command_;
    CommandWords words_;
    OwnedFd pipe_;            // the pipe's write end; the command holds the read end
    StatementTarget target_;  // writes to pipe_, which it borrows
    OwnedFd store_;           // what the command's standard output and error said
    OwnedFd collector_;       // the link with the collector that fills the store
    OwnedFd pidfd_;           // readable once the command has ended; none where unsupported
    pid_t pid_ = -1;
    Life life_ = Life::not_started;
    int status_ = 0;
    // Set by the first wait for the command's end; every later wait ends there too.
    std::optional<std::chrono::microseconds> deadline_;  // on the monotonic clock
    int end_signal_ = 0;
    PrinterFailure failure_;
};

}  // namespace pp::platform
