// The printer channel: the printed record of the run, on the device "LPT1".
#pragma once

#include <cstdint>

#include "platform/printer_port.hpp"

namespace pp::runtime {

struct RunTime;

// At start-up, with no check after it: a failed open leaves its code pending for
// the program's first statement to report.
void open_printer_channel(RunTime& run);

// In the stop sequence, once: ends the printer's job and says how the run ends.
platform::PrinterEnd close_printer_channel(RunTime& run, std::uint16_t exit_code);

}  // namespace pp::runtime
