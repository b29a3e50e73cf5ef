// The printer "LPT1" on Linux, its kind chosen from the value of LPT1 when the
// run opens it: a print command ("|lp -d office") or a path.
#pragma once

#include "platform/printer_port.hpp"

namespace pp::platform {

// The value of the environment variable LPT1 when it is set and not empty, else
// "LPT1": the file of that name in the current folder.
const char* printer_setting();

PrinterPort& linux_printer();

}  // namespace pp::platform
