// The printer channel: the printed record of the run, on the device "LPT1".
#pragma once

namespace pp::runtime {

struct RunTime;

// At start-up, with no check after it: a failed open leaves its code pending for
// the program's first statement to report.
void open_printer_channel(RunTime& run);

}  // namespace pp::runtime
