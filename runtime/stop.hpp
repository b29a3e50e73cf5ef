// Every way a run ends: the normal stop, the stop on a run-time error, the stop
// by a signal and the start without a terminal, and the one stop sequence behind
// them all.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/console_hardware.hpp"

namespace pp::runtime {

struct RunTime;

// A point in the program's code, as the processor addresses it.
using CodeAddress = std::uintptr_t;

// The location as the message prints it: relative to the executable's load
// address, bits 16-31 as the segment part and bits 0-15 as the offset part.
struct ErrorLocation {
    std::uint16_t segment = 0;
    std::uint16_t offset = 0;
};

// Why the run ended before it began: the line that start-up says on standard error.
enum class StartFailure : std::uint8_t {
    none,
    no_terminal,          // "primeprint: no terminal: <reason>"
    not_foreground_job,   // "primeprint: not the terminal's foreground job"
    out_of_memory,        // "primeprint: out of memory"
};

// The end in force: set by the first pass of the stop sequence (or by the break
// that restarts it once) and kept by every later one.
struct StopState {
    std::uint16_t exit_code = 0;
    // Kept apart from every address: a stop without a location prints nothing.
    std::optional<ErrorLocation> error_location;
    // Non-zero: the process dies by this signal at the end.
    int end_signal = 0;
    StartFailure start_failure = StartFailure::none;
    const char* start_failure_detail = "";
    // A pending Ctrl-Break may start the sequence over once, from the close of the
    // console output. Any other signal or fault that comes during the stop runs
    // the rest of it from where it is, with the end already in force.
    int passes = 0;
    bool restarted = false;
    bool reported = false;
};

// Ends the run with this code and no message.
[[noreturn]] void stop_program(RunTime& run, std::uint16_t code);
// Ends the run with this code and the run-time error message that names location.
[[noreturn]] void error_stop(RunTime& run, std::uint16_t code, CodeAddress location);
// Ends the run for a termination signal: the process then dies by that signal.
[[noreturn]] void stop_by_signal(RunTime& run, int signal);
// Ends a run whose console could not start (no terminal, or not the terminal's
// foreground job): one line on standard error that says why, and status 1.
[[noreturn]] void stop_without_terminal(RunTime& run, const platform::StartRefusal& refusal);
// Ends a run that ran out of memory at start-up: one line on standard error, the
// terminal given back if it was taken, and status 1.
[[noreturn]] void stop_out_of_memory(RunTime& run);

// The return address of this call, that is a point just behind the call inside
// the calling routine: the location that a check or a test reports.
[[gnu::noinline]] CodeAddress caller_location();

ErrorLocation relative_location(CodeAddress address, std::uintptr_t image_base);

// "Runtime error NNN at SSSS:OOOO." CR LF, 33 bytes; returns the length.
constexpr int error_message_length = 33;
int format_error_message(std::uint16_t exit_code, ErrorLocation location, std::uint8_t* out);

}  // namespace pp::runtime
