// The one stop sequence behind every end of the run.
#include "runtime/stop.hpp"

#include <array>

#include "runtime/error_line.hpp"
#include "runtime/exit_codes.hpp"
#include "runtime/printer.hpp"
#include "runtime/run_time.hpp"

namespace pp::runtime {
namespace {

// How a run ends, beside its code.
struct StopRequest {
    std::uint16_t code = 0;
    std::optional<CodeAddress> location;
    // Non-zero: the process dies by this signal at the end.
    int end_signal = 0;
    // Not empty: the run could not start, and this line on standard error says why.
    RefusalLine refusal;
};

// A stop by a code of the printer's says what failed in words, right after the
// message, so that nobody needs to decode the number. Only the printer knows the
// reason; a code that is the printer's but did not come from its last failure
// (none does today) says nothing rather than something wrong.
void explain_printer_failure(RunTime& run) {
    const platform::PrinterFailure failure = run.services.printer.failure();
    if (failure.code == 0 || failure.code != run.stop.exit_code) {
        return;
    }
    write_error_line(run.services.process,
                     {platform::printer_label, failure.what[0], failure.what[1], failure.what[2], ": ", failure.reason});
}

bool is_break_stop(const StopRequest& request) {
    return request.code == ctrl_break && !request.location && request.end_signal == 0 && request.refusal.empty();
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
    stop.refusal = request.refusal;
}

[[noreturn]] void stop_sequence(RunTime& run, const StopRequest& request) {
    platform::ProcessService& process = run.services.process;
    StopState& stop = run.stop;
    // The passes under way: the sequence never returns, so none ends.
    ++stop.passes;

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
        if (!stop.refusal.empty()) {
            write_error_line(process, stop.refusal.parts());
        }
        // Written while SIGPIPE is still ignored, so a standard output that is a
        // closed pipe cannot kill the process before it ends with its code.
        if (stop.error_location) {
            std::array<std::uint8_t, error_message_length> message{};
            const int length = format_error_message(stop.exit_code, *stop.error_location, message.data());
            process.write_standard_output(message.data(), static_cast<std::size_t>(length));
            explain_printer_failure(run);
        }
    }
    // A termination signal ends the process at once; a print command then sees
    // the end of its input with every completed statement in it. The printer is
    // closed by one pass only.
    if (stop.end_signal == 0 && !stop.printer_closing) {
        stop.printer_closing = true;
        const platform::PrinterEnd printer = close_printer_channel(run, stop.exit_code);
        stop.exit_code = printer.exit_code;
        stop.end_signal = printer.end_signal;
    }
    // Last, so that no signal can end the process while it writes its message or
    // the printer's output.
    process.restore_signal_dispositions();

    if (stop.end_signal != 0) {
        process.die_by_signal(stop.end_signal);
    }
    process.exit(stop.exit_code & 0xFF);
    // A virtual call does not carry the promise that it never returns.
    __builtin_unreachable();
}

}  // namespace

void stop_program(RunTime& run, std::uint16_t code) { stop_sequence(run, {code, std::nullopt, 0, {}}); }

void error_stop(RunTime& run, std::uint16_t code, CodeAddress location) {
    stop_sequence(run, {code, location, 0, {}});
}

void stop_by_signal(RunTime& run, int signal) {
    stop_sequence(run, {static_cast<std::uint16_t>(platform::exit_status_for_signal(signal)), std::nullopt, signal, {}});
}

void refuse_start(RunTime& run, const RefusalLine& line) {
    stop_sequence(run, {refused_start, std::nullopt, 0, line});
}

void stop_not_foreground(RunTime& run) { refuse_start(run, {not_foreground_reason}); }

}  // namespace pp::runtime
