// The printer "LPT1" as the run sees it: one device that takes statements,
// whatever stands behind it (a device file, a plain file, a FIFO, a print command).
#pragma once

#include <cstddef>
#include <cstdint>

namespace pp::platform {

// The printer's name: the run's name for its device, the environment variable
// that says what stands behind it, and the file in the current folder when the
// variable says nothing.
inline constexpr char printer_name[] = "LPT1";

// How the printer's end bears on the end of the run.
struct PrinterEnd {
    // The code the run ends with: the run's own, or the printer's failure where
    // the run would have ended with 0.
    std::uint16_t exit_code = 0;
    // Non-zero when a termination signal arrived while the printer was ending:
    // the process then ends by that signal.
    int end_signal = 0;
};

class PrinterPort {
public:
    // At start-up: 0, or the code of the failure.
    virtual std::uint16_t open() = 0;
    // One statement, handed over whole: 0, or the code of the failure.
    virtual std::uint16_t write(const std::uint8_t* bytes, std::size_t count) = 0;
    // Once per run, in the stop sequence after the terminal is put back; a port
    // that never opened changes nothing.
    virtual PrinterEnd close(std::uint16_t exit_code) = 0;

protected:
    ~PrinterPort() = default;
};

}  // namespace pp::platform
