/*
 * Opens the path, hands each statement to the open descriptor and closes it at the end. Failures
 * pass through noted(), which keeps the code and errno that failure() later puts into words.
 */
#include "platform/linux/printer/path_printer.hpp"

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/linux/files/errno_codes.hpp"
#include "platform/linux/printer/printer_path.hpp"
#include "platform/linux/printer/printer_wait.hpp"

namespace pp::platform {

std::uint16_t PathPrinter::open_or_stop() {
    PrinterPathOpen opened = open_printer_path_or_stop(path_, target_.terminal);
    if (!opened.fd.is_open()) {
        // Under /dev/ a missing node or folder is a device that is not there
        // (an unplugged printer), never a file to create.
        const bool absent = opened.error == ENOENT || opened.error == ENOTDIR;
        // ENOENT under /dev/ gives device_not_ready, elsewhere open_error_code(ENOENT); the errno
        // itself is kept either way.
        return noted(absent && opened.in_device_folder ? std::uint16_t{device_not_ready}
                                                       : std::uint16_t{open_error_code(opened.error)},
                     opened.error);
    }
    fd_ = std::move(opened.fd);
    // Taken from fd_, since the move has emptied opened.fd.
    target_.fd = fd_.get();
    target_.waits = prepare_printer(fd_.get());
    return no_file_error;
}

std::uint16_t PathPrinter::write_or_stop(const std::uint8_t* bytes, std::size_t count) {
    const int error = write_statement_or_stop(target_, bytes, count);
    return error == 0 ? std::uint16_t{no_file_error} : noted(write_error_code(error), error);
}

PrinterFailure PathPrinter::failure() const {
    // Uses the saved error, as errno may have changed since; code 0 gives an empty reason.
    return {failed_code_, {"", path_, ""}, failed_code_ != 0 ? std::strerror(failed_error_) : ""};
}

std::uint16_t PathPrinter::noted(std::uint16_t code, int error) {
    failed_code_ = code;
    failed_error_ = error;
    return code;
}

PrinterEnd PathPrinter::close(std::uint16_t exit_code) {
    fd_.reset();
    // The closed descriptor's number can be reused by a later open, so target_ must not keep it.
    target_.fd = -1;
    return {exit_code, 0};
}

}  // namespace pp::platform
