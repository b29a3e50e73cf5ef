// What a print job has to say: the command's standard output and error, kept in
// a store of the run's own (never drawn on the terminal) of at most 64 KiB, and
// the run's notes about the job, all shown on standard error once the terminal
// is put back, each line prefixed "primeprint: printer: ".
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "platform/printer_port.hpp"
#include "platform/process.hpp"

namespace pp::platform {

// A spooler client says one line; a command that says more than this loses the
// rest (its own writes past it fail), so that a chatty one cannot fill memory.
inline constexpr std::size_t job_output_bound = 64 * 1024;

// A memory file, closed on exec, that takes at most job_output_bound bytes; its
// descriptor, or -1 with errno set.
int create_job_output_store();

// The job's report on the process's standard error, which waits like the run's
// other waits when nobody reads it: a termination signal that comes then ends
// the report and is kept for the process to end by; Ctrl-C gives the rest of
// the report up.
class JobReport {
public:
    explicit JobReport(ProcessService& to) : to_(to) {}

    // Copies what the command wrote to the store, each line prefixed; a last line
    // without its end is given one, and a store that filled up says so.
    void relay(int store);
    // One line: the prefix, the parts, a line end, in one write.
    void note(std::initializer_list<std::string_view> parts);

    // The termination signal that came while the report was written, else 0.
    int end_signal() const { return end_signal_; }

private:
    enum class State : std::uint8_t {
        writing,
        given_up,    // Ctrl-C
        terminated,  // end_signal_ came
    };

    void write(std::string_view bytes);

    ProcessService& to_;
    State state_ = State::writing;
    int end_signal_ = 0;
};

}  // namespace pp::platform
