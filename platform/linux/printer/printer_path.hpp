// The printer's path followed to the place it leads, and opened there. The
// folder that holds the last name is opened first and everything after is done
// relative to it, without following a link that was not looked at: the folder
// whose place decides the /dev rule is the folder that the file is opened or
// created in, whatever happens to the names meanwhile.
#pragma once

#include "platform/console_hardware.hpp"
#include "platform/linux/process/owned_fd.hpp"

namespace pp::platform {

struct PrinterPathOpen {
    OwnedFd fd;     // the printer, or none
    int error = 0;  // the errno of the failure
    // The failure came in a folder under /dev/ (other than /dev/shm/): a node or
    // a folder there that is missing is a device that is not there.
    bool in_device_folder = false;
};

// The DOS create of the printer's path: the path resolved against the working
// directory, with ".", "..", repeated slashes and symbolic links (of the folders
// and of the last name) followed. Under /dev/ (but not /dev/shm/) nothing is
// created; elsewhere a missing file is, with O_CREAT. A FIFO's wait for its
// reader is served as a printer wait (terminal may be null).
PrinterPathOpen open_printer_path_or_stop(const char* path, ConsoleHardware* terminal);

// Whether the folder open on fd is /dev or lies below it, other than /dev/shm
// and what lies below that: told by the folders themselves, going up "..", so
// that no spelling of a path can hide it.
bool in_device_folder(int folder);

}  // namespace pp::platform
