// The printer "LPT1" as the run sees it: one device that takes statements,
// whatever stands behind it (a device file, a plain file, a FIFO, a print command).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pp::platform {

// The printer's name: the run's name for its device, the environment variable
// that says what stands behind it, and the file in the current folder when the
// variable says nothing.
inline constexpr char printer_name[] = "LPT1";

// After message_prefix on every line about the printer: its job's output, the
// notes about the job, a failure in words.
inline constexpr std::string_view printer_label = "printer: ";

// How the printer's end bears on the end of the run.
struct PrinterEnd {
    // The code the run ends with: the run's own, or the printer's failure where
    // the run would have ended with 0.
    std::uint16_t exit_code = 0;
    // Non-zero when a termination signal arrived while the printer was ending:
    // the process then ends by that signal.
    int end_signal = 0;
};

// Why the printer's open or a write failed, in words: the line that follows the
// run-time error message, "primeprint: printer: " and the parts of what failed,
// ": " and the reason.
struct PrinterFailure {
    // The code that the failure gave the run; 0 when nothing failed, or when the
    // failure explains itself (a spooler that refused the job: its own words are
    // relayed at the close).
    std::uint16_t code = 0;
    // What failed, in parts: the path as the run used it, or "cannot start '",
    // the command, "'". The path and the command are outside text, to be quoted as
    // such.
    std::array<std::string_view, 3> what{};
    // The system's reason (its strerror text), or the run's own words for a
    // limit of its own.
    std::string_view reason;
};

// A call whose name ends in _or_stop may end the run from inside it (a
// termination signal, or the interrupt key while it waits) and not return.
class PrinterPort {
public:
    // At start-up: 0, or the code of the failure.
    virtual std::uint16_t open_or_stop() = 0;
    // One statement, handed over whole: 0, or the code of the failure.
    virtual std::uint16_t write_or_stop(const std::uint8_t* bytes, std::size_t count) = 0;
    // The port that takes the statements once this one is open: itself, or the
    // kind a port that chooses (LinuxPrinter) chose, so that a statement costs
    // one call of the kind that writes it.
    virtual PrinterPort& statement_port() { return *this; }
    // Once per run, in the stop sequence after the terminal is put back; a port
    // that never opened changes nothing.
    virtual PrinterEnd close(std::uint16_t exit_code) = 0;
    // The last failure of open or write; valid until the next call.
    virtual PrinterFailure failure() const = 0;

protected:
    ~PrinterPort() = default;
};

}  // namespace pp::platform
