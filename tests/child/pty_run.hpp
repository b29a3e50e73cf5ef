// Runs the built primeprint as a child process on a pseudo-terminal of its own:
// the test types into the terminal and reads what the program drew, its
// standard output and how it ended.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace pp::testing {

struct PtyOptions {
    std::vector<std::string> environment;  // NAME=value, added to a minimal one
    std::string directory;                 // working directory; empty: a fresh temporary one
    std::string standard_output_path;      // empty: a pipe that the test reads
    std::vector<std::string> command_prefix;  // a program that runs primeprint, full path first
    std::vector<std::string> arguments;       // primeprint's own, after its name
    unsigned short columns = 80;
    unsigned short rows = 25;
};

class PtyRun {
public:
    explicit PtyRun(PtyOptions options = {});
    ~PtyRun();
    PtyRun(const PtyRun&) = delete;
    PtyRun& operator=(const PtyRun&) = delete;

    void type(std::string_view bytes);
    // Waits (with a bound) until the terminal output holds text.
    bool wait_for_output(std::string_view text, std::chrono::milliseconds bound = std::chrono::seconds(10));
    // Waits for the end of the process, reading everything it writes meanwhile.
    bool wait_for_exit(std::chrono::milliseconds bound = std::chrono::seconds(20));
    void send_signal(int signal);
    // Takes whatever the program wrote so far, without waiting, so that it never
    // blocks on a full terminal while the test does something else.
    void drain() { pump(std::chrono::milliseconds(0)); }

    bool exited() const { return exited_; }
    int exit_status() const;   // -1 unless the process exited
    int exit_signal() const;   // 0 unless a signal ended it
    const std::string& terminal_output() const { return terminal_output_; }
    const std::string& standard_output() const { return standard_output_; }
    const std::string& standard_error() const { return standard_error_; }
    const std::string& directory() const { return directory_; }
    pid_t pid() const { return pid_; }

private:
    void pump(std::chrono::milliseconds wait);

    int master_ = -1;
    int output_pipe_ = -1;
    int error_pipe_ = -1;
    pid_t pid_ = -1;
    bool exited_ = false;
    int status_ = 0;
    bool own_directory_ = false;
    std::string directory_;
    std::string terminal_output_;
    std::string standard_output_;
    std::string standard_error_;
};

// The run-time error message's location as one number: segment and offset.
struct MessageLocation {
    bool found = false;
    unsigned code = 0;
    unsigned long location = 0;
};
MessageLocation parse_error_message(const std::string& message);

// The address range of a symbol of the built executable, from its symbol table,
// relative to the image's first byte (the same base as the message's locations).
struct SymbolRange {
    bool found = false;
    unsigned long start = 0;
    unsigned long end = 0;
};
SymbolRange symbol_range(const std::string& binary, const std::string& demangled_prefix);

std::string read_file(const std::string& path);

}  // namespace pp::testing
