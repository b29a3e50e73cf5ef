// A printer that is a path: a printer's device file, a regular file or a FIFO.
#pragma once

#include "platform/printer_port.hpp"

namespace pp::platform {

// Every value of LPT1 that no other kind of printer claims.
bool names_path_printer(const char* value);
// The one path printer, set to this path.
PrinterPort& path_printer(const char* path);

}  // namespace pp::platform
