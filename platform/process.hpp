// Process services: the signal dispositions that play the interrupt vectors, the
// process's own output, its exit and the load address of its code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/visible_text.hpp"

namespace pp::platform {

// What begins every line that the program itself writes on standard error.
inline constexpr std::string_view message_prefix = "primeprint: ";

// The status that a shell reports for a process that signal ended, and the one
// a run exits with when it cannot die by the signal itself.
constexpr int exit_status_for_signal(int signal) { return 128 + signal; }

enum class FaultKind : std::uint8_t {
    integer_divide,
    float_invalid,
    float_zero_divide,
    float_overflow,
    float_other,
};

// What the run does when a signal asks it to stop: each call runs the stop
// sequence and ends the process. Each call says where it runs.
class StopSignals {
public:
    // Inside the fault's handler, at the faulting instruction, with its address.
    [[noreturn]] virtual void on_fault(FaultKind kind, std::uintptr_t address) = 0;
    // On the program's thread, soon after a termination signal arrived.
    [[noreturn]] virtual void on_termination(int signal) = 0;
    // On the program's thread when the interrupt key was pressed while a system
    // call waited (the printer): the operating system's own Ctrl-C check.
    [[noreturn]] virtual void on_interrupt_in_call() = 0;
    // On the program's thread when the run, continued in the background of its
    // terminal, cannot stop there to wait for the foreground (an orphaned job):
    // it is refused as it would be at start-up.
    [[noreturn]] virtual void on_lost_foreground() = 0;

protected:
    ~StopSignals() = default;
};

// Inside the interrupt key's handler: records the break and nothing else, so it
// must be async-signal-safe.
class BreakRecorder {
public:
    virtual void record_break() = 0;

protected:
    ~BreakRecorder() = default;
};

// How a write of the process's own output went.
struct OutputResult {
    // nullptr when every byte was written; else why not, in the system's words.
    const char* failure = nullptr;
};

class ProcessService {
public:
    // Saves the dispositions of every signal that the run takes over.
    virtual void save_signal_dispositions() = 0;
    // Faults and termination signals stop the run through stops; crash signals put
    // the terminal back and end the process by the same signal; broken pipes are
    // ignored.
    virtual void install_stop_handlers(StopSignals& stops) = 0;
    // The interrupt key (SIGINT), before the terminal's modes change.
    virtual void install_break_handler(BreakRecorder& recorder) = 0;
    virtual void restore_signal_dispositions() = 0;

    // One unbuffered write of all the bytes, bypassing every channel. A reader
    // that has gone is a failure like any other, never a signal.
    virtual OutputResult write_standard_output(const std::uint8_t* bytes, std::size_t count) = 0;
    virtual OutputResult write_standard_error(const std::uint8_t* bytes, std::size_t count) = 0;

    // How the process's output is read (the locale's character set): what a
    // message quotes is made visible for it. Known before anything is written.
    virtual TextEncoding output_encoding() = 0;

    [[noreturn]] virtual void exit(int status) = 0;
    [[noreturn]] virtual void die_by_signal(int signal) = 0;

    // The address at which the executable's image is loaded.
    virtual std::uintptr_t image_base() = 0;

protected:
    ~ProcessService() = default;
};

}  // namespace pp::platform
