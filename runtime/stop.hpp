// Every way a run ends: the normal stop, the stop on a run-time error, and the
// one stop sequence behind both.
#pragma once

#include <cstdint>
#include <optional>

namespace pp::runtime {

// A point in the program's code, as the processor addresses it.
using CodeAddress = std::uintptr_t;

// Ends the run with this code and no message.
[[noreturn]] void stop_program(std::uint16_t code);
// Ends the run with this code and the run-time error message that names location.
[[noreturn]] void error_stop(std::uint16_t code, CodeAddress location);
// Ends the run for a termination signal: the process then dies by that signal.
[[noreturn]] void stop_by_signal(int signal);

// The return address of this call, that is a point just behind the call inside
// the calling routine: the location that a check or a test reports.
[[gnu::noinline]] CodeAddress caller_location();

// Called at the step that puts the interrupt vectors back, before them: the
// console gives the screen and the keyboard back here.
void set_console_release(void (*release)());

// The location as the message prints it: relative to the executable's load
// address, bits 16-31 as the segment part and bits 0-15 as the offset part.
struct ErrorLocation {
    std::uint16_t segment = 0;
    std::uint16_t offset = 0;
};
ErrorLocation relative_location(CodeAddress address, std::uintptr_t image_base);

// "Runtime error NNN at SSSS:OOOO." CR LF, 33 bytes; returns the length.
constexpr int error_message_length = 33;
int format_error_message(std::uint16_t exit_code, ErrorLocation location, std::uint8_t* out);

}  // namespace pp::runtime
