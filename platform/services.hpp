// The platform services bound for the run: the Linux ones in the program, the
// in-memory ones in tests.
#pragma once

#include "platform/console_hardware.hpp"
#include "platform/files.hpp"
#include "platform/printer_port.hpp"
#include "platform/process.hpp"

namespace pp::platform {

struct Services {
    ConsoleHardware* console = nullptr;
    FileService* files = nullptr;
    ProcessService* process = nullptr;
    PrinterPort* printer = nullptr;
};

Services& services();

}  // namespace pp::platform
