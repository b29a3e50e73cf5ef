// Every way a run ends: the normal stop, the stop on a run-time error, the stop
// by a signal and the start without a terminal, and the one stop sequence behind
// them all.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>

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

// The end in force: set by the first pass of the stop sequence (or by the break
// that restarts it once) and kept by every later one.
struct StopState {
    std::uint16_t exit_code = 0;
    // Kept apart from every address: a stop without a location prints nothing.
    std::optional<ErrorLocation> error_location;
    // Non-zero: the process dies by this signal at the end.
    int end_signal = 0;
    // Not empty: the run could not start, and this line on standard error says
    // why. The parts live in the frame of the call that refused, which never
    // returns.
    std::initializer_list<std::string_view> refusal;
    // A pending Ctrl-Break may start the sequence over once, from the close of the
    // console output. Any other signal or fault that comes during the stop runs
    // the rest of it from where it is, with the end already in force.
    int passes = 0;
    bool restarted = false;
    bool reported = false;
    bool printer_closing = false;
};

// Ends the run with this code and no message.
[[noreturn]] void stop_program(RunTime& run, std::uint16_t code);
// Ends the run with this code and the run-time error message that names location.
[[noreturn]] void error_stop(RunTime& run, std::uint16_t code, CodeAddress location);
// Ends the run for a termination signal: the process then dies by that signal.
[[noreturn]] void stop_by_signal(RunTime& run, int signal);
// Ends a run that cannot start: "primeprint: " and the parts as one line on
// standard error, and status 1; nothing has been drawn or printed.
[[noreturn]] void refuse_start(RunTime& run, std::initializer_list<std::string_view> line);
// The refusal of a run that found no terminal, with the reason why.
[[noreturn]] void stop_without_terminal(RunTime& run, const char* reason);
// The refusal of a run that ran out of memory at start-up.
[[noreturn]] void stop_out_of_memory(RunTime& run);

// The return address of this call, that is a point just behind the call inside
// the calling routine: the location that a check or a test reports.
[[gnu::noinline]] CodeAddress caller_location();

ErrorLocation relative_location(CodeAddress address, std::uintptr_t image_base);

// "Runtime error NNN at SSSS:OOOO." CR LF, 33 bytes; returns the length.
constexpr int error_message_length = 33;
int format_error_message(std::uint16_t exit_code, ErrorLocation location, std::uint8_t* out);

}  // namespace pp::runtime
