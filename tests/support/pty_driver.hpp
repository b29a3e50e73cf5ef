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
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/test_files.hpp"

namespace pp::testing {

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
    unsigned short columns = 80;
    unsigned short rows = 25;
    // False for a run that draws more than is worth keeping: the terminal's bytes
    // are counted, and only the last few thousand kept for wait_for_output.
    bool keep_terminal_output = true;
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
    // Signals the child (never once it has been reaped).
    void send_signal(int signal);
    // Closes the terminal's master side: the terminal goes away under the child.
    void hang_up();

    // Until the terminal output holds text; false when the bound passed or the
    // terminal can give no more.
    bool wait_for_output(std::string_view text, std::chrono::milliseconds bound = std::chrono::seconds(10));
    // Until condition holds, reading the child's output meanwhile.
    bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds bound);
    // Until the child has ended, then takes what it wrote before it ended.
    bool wait_for_exit(std::chrono::milliseconds bound = std::chrono::seconds(20));
    // Takes whatever the child wrote so far, without waiting.
    void drain();

    bool exited() const { return exited_; }
    // Stopped by a signal and not continued since.
    bool stopped() const { return stopped_; }
    int exit_status() const;  // -1 unless the child exited
    int exit_signal() const;  // 0 unless a signal ended it
    const std::string& terminal_output() const { return terminal_output_; }
    std::size_t terminal_bytes() const { return terminal_bytes_; }
    const std::string& standard_output() const { return standard_output_; }
    const std::string& standard_error() const { return standard_error_; }
    const std::string& directory() const { return directory_; }
    pid_t pid() const { return pid_; }
    // What the child used, once it has ended (wait4).
    const rusage& resource_usage() const { return usage_; }
    // From just before the fork to the moment the child's end was seen.
    std::chrono::steady_clock::duration run_time() const { return ended_ - started_; }

private:
    void pump(std::chrono::milliseconds wait);
    void reap();
    void read_terminal();

    std::unique_ptr<TemporaryFolder> own_folder_;
    std::string directory_;
    bool keep_terminal_output_ = true;
    int master_ = -1;
    int output_pipe_ = -1;
    int error_pipe_ = -1;
    int exit_notice_ = -1;  // a pidfd: readable once the child has ended
    pid_t pid_ = -1;
    bool exited_ = false;
    bool stopped_ = false;
    int status_ = 0;
    rusage usage_{};
    std::chrono::steady_clock::time_point started_{};
    std::chrono::steady_clock::time_point ended_{};
    std::string terminal_output_;
    std::size_t terminal_bytes_ = 0;
    std::string standard_output_;
    std::string standard_error_;
};

// argv or envp for exec: pointers into strings, ending with a null pointer;
// valid while strings lives unchanged.
std::vector<char*> exec_pointers(std::vector<std::string>& strings);

}  // namespace pp::testing
