// A child process on a pseudo-terminal of its own: the one way in which the
// tests and the benchmarks put the built program (or a stand-in for it) under a
// terminal that they drive themselves. The caller types into the terminal,
// resizes it, signals the child or hangs the terminal up, and reads what the
// child drew, its standard output and error, how it ended and what it cost.
//
//     PtyDriver run({.command = {PRIMEPRINT_BINARY}, .environment = {"LPT1=/dev/null"}});
//     ASSERT_TRUE(run.wait_for_output("Press any key when ready"));
//     run.type("x1\r10\rx");
//     ASSERT_TRUE(run.wait_for_exit());
//     EXPECT_EQ(run.exit_status(), 0);
//
// Every wait has a bound and reads whatever the child writes meanwhile, so the
// child never blocks on a full terminal while the caller waits. The destructor
// kills the child's process group if the child is still there and removes the
// driver's own folder, however the caller ends.
//
// A test of what a run leaves on its terminal keeps the terminal's slave side
// open (keep_terminal_modes) and compares modes() after the run with
// found_modes(); a test of job control lays the session out (job) so that the
// command is not the process that leads it.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/test_files.hpp"

namespace pp::testing {

// Where the command stands in the terminal's session.
enum class PtyJob {
    foreground,  // the command leads the session: the terminal's foreground job
    // A job of its own in the background, under a small job-control leader that
    // brings it to the foreground (as `fg` does) whenever it stops.
    background,
    // A job of its own in the background whose parent ended at once, so that no
    // process of the session outside it can bring it back.
    orphaned_background,
};

struct PtyOptions {
    // The program and its arguments, full path first (no search of PATH).
    std::vector<std::string> command;
    // Instead of a command: a function that the child runs once its terminal,
    // folder, streams and environment are in place. It should not return; if it
    // does, the child exits with 127.
    std::function<void()> child;
    // NAME=value over the minimal environment (TERM=xterm-256color, LANG=C.UTF-8,
    // PATH=/usr/bin:/bin), which is all that the child gets; an entry replaces one
    // of the same name.
    std::vector<std::string> environment;
    // The child's working directory; empty: a fresh folder of the driver's own.
    std::string directory;
    // Standard output and error are pipes that the driver reads, or the terminal.
    bool streams_on_terminal = false;
    // Non-empty: standard output goes to this file, created or truncated.
    std::string standard_output_path;
    // The driver holds the terminal's slave side open as well, so that its modes
    // can still be read once the child has ended (modes(), found_modes()).
    bool keep_terminal_modes = false;
    PtyJob job = PtyJob::foreground;
    // As in a tmux pane: the command starts with SIGTTIN and SIGTTOU ignored.
    bool ignore_terminal_stops = false;
    // As a service manager or a wrapper may leave them: signals that the command
    // starts with ignored, and signals that it starts with blocked.
    std::vector<int> ignored_signals;
    std::vector<int> blocked_signals;
    unsigned short columns = 80;
    unsigned short rows = 25;
    // False for a run that draws more than is worth keeping: the terminal's bytes
    // are counted, and only the last few thousand kept for wait_for_output.
    bool keep_terminal_output = true;
    // Non-zero: the terminal is read at most this many bytes a second on
    // average since the start, as over a slow link; 0: as fast as it comes.
    std::size_t terminal_read_rate = 0;
    // Non-zero: the terminal's line speed (B4800 ...), as a serial line's is set
    // to its link's; 0: as a pseudo-terminal starts.
    speed_t terminal_speed = 0;
};

class PtyDriver {
public:
    explicit PtyDriver(PtyOptions options);
    ~PtyDriver();
    PtyDriver(const PtyDriver&) = delete;
    PtyDriver& operator=(const PtyDriver&) = delete;

    // Bytes as typed on the terminal's keyboard.
    void type(std::string_view bytes);
    // The terminal takes a new size; the kernel tells the child with SIGWINCH.
    void resize(unsigned short columns, unsigned short rows);
    // Signals the command, or the program that it runs once program_pid() found
    // it (never once the command has ended).
    void send_signal(int signal);
    // Closes the terminal's master side: the terminal goes away under the child.
    void hang_up();
    // The terminal stops taking output, as after XOFF (tcflow TCOOFF): every
    // write to it blocks until output_resumes (only with keep_terminal_modes).
    void stop_output();
    void resume_output();
    // Writes filler bytes into the terminal's output queue until it takes no
    // more, so that the child's next write blocks while the driver reads
    // nothing; the filler comes first once the driver reads again. Returns how
    // many bytes went in (only with keep_terminal_modes).
    std::size_t fill_output_queue(char filler = '.');
    // How many bytes the process that send_signal reaches has read so far, by
    // any read call (/proc/PID/io): the mark of typed keys taken, which counts
    // once the run has read them, however late the terminal handed them on.
    std::uint64_t bytes_read() const;
    // Whether signal is still pending for the process that send_signal reaches
    // (not yet taken by its handler, or blocked); false once it was delivered.
    bool signal_pending(int signal) const;

    // Until the terminal output holds text, as bytes or among the characters drawn
    // (terminal_text: the key-wait prompt's words and blanks come in attributes
    // of their own); false when the bound passed or the terminal can give no more.
    bool wait_for_output(std::string_view text, std::chrono::milliseconds bound = std::chrono::seconds(10));
    // Until condition holds, reading the child's output meanwhile.
    bool wait_until(const std::function<bool()>& condition,
                    std::chrono::milliseconds bound = std::chrono::seconds(20));
    // Until the command has ended (a foreground job or a background one), then
    // takes what it wrote before it ended.
    bool wait_for_exit(std::chrono::milliseconds bound = std::chrono::seconds(20));
    // Takes whatever the child wrote so far, without waiting.
    void drain();

    // The command's end (for a background job: as its job-control leader saw it).
    bool exited() const { return exited_; }
    // Stopped by a signal and not continued since.
    bool stopped() const { return stopped_; }
    int exit_status() const;  // -1 unless the child exited
    int exit_signal() const;  // 0 unless a signal ended it
    const std::string& terminal_output() const { return terminal_output_; }
    // The characters among the terminal's bytes, without escape sequences and
    // control bytes; a bare step of the cursor to the right (CSI C, VT52's ESC C)
    // counts as the blank it passes.
    const std::string& terminal_text() const { return terminal_text_; }
    std::size_t terminal_bytes() const { return terminal_bytes_; }
    const std::string& standard_output() const { return standard_output_; }
    const std::string& standard_error() const { return standard_error_; }
    const std::string& directory() const { return directory_; }
    // The command's process: the child itself, or the job of a background layout.
    pid_t pid() const { return command_pid_; }
    // For a command that runs another program (strace ... PROGRAM): the child of
    // the command that runs the command's last word, waited for; -1 if none came
    // within the bound.
    pid_t program_pid(std::chrono::milliseconds bound = std::chrono::seconds(10));
    // For a background job: the signal that last stopped it before it was brought
    // to the foreground, 0 if it never stopped.
    int stop_signal() const { return stop_signal_; }
    // For a background job: how many times it stopped and was brought back.
    int stops() const { return stops_; }
    // The modes of the fresh terminal before the child ran, and now (only with
    // keep_terminal_modes).
    const termios& found_modes() const { return found_modes_; }
    termios modes() const;
    // What the child used, once it has ended (wait4; a foreground job only).
    const rusage& resource_usage() const { return usage_; }
    // From just before the fork to the moment the child's end was seen.
    std::chrono::steady_clock::duration run_time() const { return ended_ - started_; }

private:
    void pump(std::chrono::milliseconds wait);
    void reap();
    void read_terminal();
    void take_text(std::string_view bytes);
    void read_reports();
    // Reads until the terminal has been quiet for a while: where the driver or a
    // job-control leader holds the terminal, its end says nothing of the child's.
    void settle();
    void end_all();

    std::unique_ptr<TemporaryFolder> own_folder_;
    std::string directory_;
    bool keep_terminal_output_ = true;
    std::size_t terminal_read_rate_ = 0;
    int master_ = -1;
    int output_pipe_ = -1;
    int error_pipe_ = -1;
    int exit_notice_ = -1;  // a pidfd: readable once the child has ended
    int slave_ = -1;        // with keep_terminal_modes
    int report_pipe_ = -1;  // from the job-control leader
    std::string reports_;
    // Where something other than the command holds the terminal open.
    bool terminal_outlives_command_ = false;
    pid_t pid_ = -1;  // the forked child: the session's leader
    bool reaped_ = false;
    pid_t command_pid_ = -1;
    pid_t job_group_ = -1;  // a background layout's job
    pid_t program_pid_ = -1;
    std::string program_path_;
    int stop_signal_ = 0;
    int stops_ = 0;
    termios found_modes_{};
    bool exited_ = false;
    bool stopped_ = false;
    int status_ = 0;
    rusage usage_{};
    std::chrono::steady_clock::time_point started_{};
    std::chrono::steady_clock::time_point ended_{};
    std::string terminal_output_;
    // control_sequence_start: right after CSI, where a bare "C" (cuf1) moves the
    // cursor over a cell that already shows a blank, which the text counts as one.
    enum class TextState { ground, escape, control_sequence_start, control_sequence, designation, string, string_escape };
    TextState text_state_ = TextState::ground;
    std::string terminal_text_;
    std::size_t terminal_bytes_ = 0;
    std::string standard_output_;
    std::string standard_error_;
};

// argv or envp for exec: pointers into strings, ending with a null pointer;
// valid while strings lives unchanged.
std::vector<char*> exec_pointers(std::vector<std::string>& strings);

}  // namespace pp::testing
