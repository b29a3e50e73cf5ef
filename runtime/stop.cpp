// The one stop sequence behind every end of the run.
#include "runtime/stop.hpp"

#include <array>
#include <cstring>

#include "runtime/exit_codes.hpp"
#include "runtime/run_time.hpp"

namespace pp::runtime {
namespace {

// How a run ends, beside its code.
struct StopRequest {
    std::uint16_t code = 0;
    std::optional<CodeAddress> location;
    // Non-zero: the process dies by this signal at the end.
    int end_signal = 0;
    // Set: the run ended at start-up, and this says why.
    StartFailure start_failure = StartFailure::none;
    const char* start_failure_detail = "";
};

// Counts the passes under way. The sequence never returns in the program; where a
// test's process service unwinds out of it instead, the count goes down again.
struct PassCount {
    explicit PassCount(StopState& stop) : stop_(stop) { ++stop_.passes; }
    ~PassCount() { --stop_.passes; }
    PassCount(const PassCount&) = delete;
    PassCount& operator=(const PassCount&) = delete;

private:
    StopState& stop_;
};

void say(platform::ProcessService& process, const char* text) {
    process.write_standard_error(reinterpret_cast<const std::uint8_t*>(text), std::strlen(text));
}

void write_start_failure_line(platform::ProcessService& process, const StopState& stop) {
    switch (stop.start_failure) {
    case StartFailure::none:
        return;
    case StartFailure::no_terminal:
        say(process, "primeprint: no terminal: ");
        say(process, stop.start_failure_detail);
        say(process, "\n");
        return;
    case StartFailure::not_foreground_job:
        say(process, "primeprint: not the terminal's foreground job\n");
        return;
    case StartFailure::out_of_memory:
        say(process, "primeprint: out of memory\n");
        return;
    }
}

bool is_break_stop(const StopRequest& request) {
    return request.code == ctrl_break && !request.location && request.end_signal == 0;
}

// The first pass sets the end; a break that was pending when the console output
// closed starts the sequence over once with 255, unless a signal ends the run.
// Every other pass (a signal or a fault that came during the stop) keeps the end
// in force and only does what is left.
bool takes_the_end(StopState& stop, const StopRequest& request) {
    if (stop.passes == 1) {
        return true;
    }
    if (stop.passes == 2 && !stop.restarted && stop.end_signal == 0 && !stop.reported && is_break_stop(request)) {
        stop.restarted = true;
        return true;
    }
    return false;
}

void set_end(RunTime& run, const StopRequest& request) {
    StopState& stop = run.stop;
    stop.exit_code = request.code;
    stop.error_location.reset();
    if (request.location) {
        stop.error_location = relative_location(*request.location, run.services.process.image_base());
    }
    stop.end_signal = request.end_signal;
    stop.start_failure = request.start_failure;
    stop.start_failure_detail = request.start_failure_detail;
}

[[noreturn]] void stop_sequence(RunTime& run, const StopRequest& request) {
    platform::ProcessService& process = run.services.process;
    StopState& stop = run.stop;
    const PassCount pass(stop);

    if (takes_the_end(stop, request)) {
        set_end(run, request);
        // Closing the console output draws what is left and acts on a pending
        // Ctrl-Break, which starts this sequence over with 255 and no location.
        close_channel(run.console_input);
        close_channel(run.console_output);
    }

    // The terminal is put back before anything is said, so the message lands on
    // a terminal in its own modes. A pass that comes while an earlier one gives it
    // back finishes giving it back.
    run.services.console.finish();

    // Said once, whichever pass gets here first.
    if (!stop.reported) {
        stop.reported = true;
        write_start_failure_line(process, stop);
        if (stop.error_location) {
            std::array<std::uint8_t, error_message_length> message{};
            const int length = format_error_message(stop.exit_code, *stop.error_location, message.data());
            process.write_standard_output(message.data(), static_cast<std::size_t>(length));
        }
    }
    // Last, so that no signal can end the process while it writes its message.
    process.restore_signal_dispositions();

    if (stop.end_signal != 0) {
        process.die_by_signal(stop.end_signal);
    }
    process.exit(stop.exit_code & 0xFF);
    // A virtual call does not carry the promise that it never returns.
    __builtin_unreachable();
}

}  // namespace

void stop_program(RunTime& run, std::uint16_t code) {
    StopRequest request;
    request.code = code;
    stop_sequence(run, request);
}

void error_stop(RunTime& run, std::uint16_t code, CodeAddress location) {
    StopRequest request;
    request.code = code;
    request.location = location;
    stop_sequence(run, request);
}

void stop_by_signal(RunTime& run, int signal) {
    StopRequest request;
    request.code = static_cast<std::uint16_t>(128 + signal);
    request.end_signal = signal;
    stop_sequence(run, request);
}

void stop_without_terminal(RunTime& run, const platform::StartRefusal& refusal) {
    StopRequest request;
    request.code = no_terminal;
    switch (refusal.kind) {
    case platform::StartRefusal::Kind::no_terminal:
        request.start_failure = StartFailure::no_terminal;
        break;
    case platform::StartRefusal::Kind::not_foreground_job:
        request.start_failure = StartFailure::not_foreground_job;
        break;
    case platform::StartRefusal::Kind::out_of_memory:
        request.start_failure = StartFailure::out_of_memory;
        break;
    }
    request.start_failure_detail = refusal.detail;
    stop_sequence(run, request);
}

void stop_out_of_memory(RunTime& run) {
    StopRequest request;
    request.code = no_terminal;
    request.start_failure = StartFailure::out_of_memory;
    stop_sequence(run, request);
}

}  // namespace pp::runtime
