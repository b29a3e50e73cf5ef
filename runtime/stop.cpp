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
    // Set: the run found no terminal, and this says why.
    const char* no_terminal_reason = nullptr;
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

void write_no_terminal_line(platform::ProcessService& process, const char* reason) {
    const char prefix[] = "primeprint: no terminal: ";
    process.write_standard_error(reinterpret_cast<const std::uint8_t*>(prefix), sizeof prefix - 1);
    process.write_standard_error(reinterpret_cast<const std::uint8_t*>(reason), std::strlen(reason));
    process.write_standard_error(reinterpret_cast<const std::uint8_t*>("\n"), 1);
}

[[noreturn]] void stop_sequence(RunTime& run, const StopRequest& request) {
    platform::ProcessService& process = run.services.process;
    StopState& stop = run.stop;
    const PassCount pass(stop);

    stop.exit_code = request.code;
    stop.error_location.reset();
    if (request.location) {
        stop.error_location = relative_location(*request.location, process.image_base());
    }

    // Closing the console output draws what is left and acts on a pending
    // Ctrl-Break, which starts this sequence over with 255 and no location.
    if (stop.passes <= 2) {
        close_channel(run.console_input);
        close_channel(run.console_output);
    }

    // The terminal is put back before anything is said, so the message lands on
    // a terminal in its own modes.
    run.services.console.finish();

    if (request.no_terminal_reason != nullptr) {
        write_no_terminal_line(process, request.no_terminal_reason);
    }
    if (stop.error_location) {
        std::array<std::uint8_t, error_message_length> message{};
        const int length = format_error_message(stop.exit_code, *stop.error_location, message.data());
        process.write_standard_output(message.data(), static_cast<std::size_t>(length));
    }
    // Last, so that no signal can end the process while it writes its message.
    process.restore_signal_dispositions();

    if (request.end_signal != 0) {
        process.die_by_signal(request.end_signal);
    }
    process.exit(stop.exit_code & 0xFF);
    // A virtual call does not carry the promise that it never returns.
    __builtin_unreachable();
}

}  // namespace

void stop_program(RunTime& run, std::uint16_t code) { stop_sequence(run, {code, std::nullopt, 0, nullptr}); }

void error_stop(RunTime& run, std::uint16_t code, CodeAddress location) {
    stop_sequence(run, {code, location, 0, nullptr});
}

void stop_by_signal(RunTime& run, int signal) {
    stop_sequence(run, {static_cast<std::uint16_t>(128 + signal), std::nullopt, signal, nullptr});
}

void stop_without_terminal(RunTime& run, const char* reason) {
    stop_sequence(run, {no_terminal, std::nullopt, 0, reason});
}

}  // namespace pp::runtime
