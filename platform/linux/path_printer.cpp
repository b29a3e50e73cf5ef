#include "platform/linux/path_printer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/errno_codes.hpp"
#include "platform/linux/signal_owner.hpp"

namespace pp::platform {

std::uint16_t PathPrinter::open() {
    for (;;) {
        // Opening a FIFO for writing waits for its reader.
        target_.fd = ::open(path_, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (target_.fd >= 0) {
            struct stat status {};
            // A regular file never keeps a writer waiting; a FIFO or a device may.
            target_.may_wait = ::fstat(target_.fd, &status) == 0 && !S_ISREG(status.st_mode);
            return no_file_error;
        }
        if (errno != EINTR) {
            return open_error_code(errno);
        }
        signal_owner::act_on_termination();
        signal_owner::act_on_interrupt_in_call();
    }
}

std::uint16_t PathPrinter::write(const std::uint8_t* bytes, std::size_t count) {
    const int error = write_statement(target_, bytes, count);
    return error == 0 ? std::uint16_t{no_file_error} : std::uint16_t{write_error_code(error)};
}

PrinterEnd PathPrinter::close(std::uint16_t exit_code) {
    if (target_.fd >= 0) {
        ::close(target_.fd);
        // Marks the target closed, so a second call cannot close a reused descriptor number.
        target_.fd = -1;
    }
    return {exit_code, 0};
}

}  // namespace pp::platform
