// The one stop sequence behind every end of the run.
#include "runtime/stop.hpp"

#include <array>
#include <csignal>
#include <optional>

#include "platform/services.hpp"
#include "runtime/channels.hpp"
#include "runtime/printer.hpp"

namespace pp::runtime {
namespace {

struct RunTimeStop {
    std::uint16_t exit_code = 0;
    // Kept apart from every address: a stop without a location prints nothing.
    std::optional<ErrorLocation> error_location;
    // A pending Ctrl-Break may start the sequence over once, from the close of the
    // console output; further passes skip the closes.
    int passes = 0;
    void (*console_release)() = nullptr;
};

RunTimeStop stop_state;

// Counts the passes under way. The sequence never returns in the program; where a
// test's process service unwinds out of it instead, the count goes down again.
struct PassCount {
    PassCount() { ++stop_state.passes; }
    ~PassCount() { --stop_state.passes; }
    PassCount(const PassCount&) = delete;
    PassCount& operator=(const PassCount&) = delete;
};

[[noreturn]] void stop_sequence(std::uint16_t code, std::optional<CodeAddress> location, int end_signal) {
    platform::ProcessService& process = *platform::services().process;
    const PassCount pass;

    stop_state.exit_code = code;
    stop_state.error_location.reset();
    if (location) {
        stop_state.error_location = relative_location(*location, process.image_base());
    }

    // Closing the console output draws what is left and acts on a pending
    // Ctrl-Break, which starts this sequence over with 255 and no location.
    if (stop_state.passes <= 2) {
        close_channel(console_input);
        close_channel(console_output);
    }

    if (stop_state.console_release != nullptr) {
        stop_state.console_release();
    }

    // Written while SIGPIPE is still ignored, so a standard output that is a
    // closed pipe cannot kill the process before it ends with its code.
    if (stop_state.error_location) {
        std::array<std::uint8_t, error_message_length> message{};
        const int length = format_error_message(stop_state.exit_code, *stop_state.error_location, message.data());
        process.write_standard_output(message.data(), static_cast<std::size_t>(length));
    }
    // A termination signal ends the process at once; a print command then sees
    // the end of its input with every completed statement in it.
    if (end_signal == 0) {
        const platform::PrinterEnd printer = close_printer_channel(stop_state.exit_code);
        stop_state.exit_code = printer.exit_code;
        end_signal = printer.end_signal;
    }
    process.restore_signal_dispositions();

    if (end_signal != 0) {
        process.die_by_signal(end_signal);
    }
    process.exit(stop_state.exit_code & 0xFF);
    // A virtual call does not carry the promise that it never returns.
    __builtin_unreachable();
}

}  // namespace

void stop_program(std::uint16_t code) { stop_sequence(code, std::nullopt, 0); }

void error_stop(std::uint16_t code, CodeAddress location) { stop_sequence(code, location, 0); }

void stop_by_signal(int signal) {
    stop_sequence(static_cast<std::uint16_t>(128 + signal), std::nullopt, signal);
}

void set_console_release(void (*release)()) { stop_state.console_release = release; }

}  // namespace pp::runtime
