#include "platform/linux/path_printer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/errno_codes.hpp"
#include "platform/linux/signal_events.hpp"
#include "platform/linux/statement_write.hpp"

namespace pp::platform {
namespace {

class PathPrinter final : public PrinterPort {
public:
    // The value comes from the environment, which outlives the run.
    void set_path(const char* path) { path_ = path; }

    std::uint16_t open() override {
        for (;;) {
            // Opening a FIFO for writing waits for its reader.
            fd_ = ::open(path_, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            if (fd_ >= 0) {
                struct stat status {};
                // A regular file never keeps a writer waiting; a FIFO or a device may.
                may_wait_ = ::fstat(fd_, &status) == 0 && !S_ISREG(status.st_mode);
                return 0;
            }
            if (errno != EINTR) {
                return open_error_code(errno);
            }
            signal_events::act_on_termination();
            signal_events::act_on_interrupt_in_call();
        }
    }

    std::uint16_t write(const std::uint8_t* bytes, std::size_t count) override {
        const int error = write_statement(fd_, may_wait_, bytes, count);
        return error == 0 ? 0 : write_error_code(error);
    }

    // Nothing is sent at the end: every statement was handed over whole.
    PrinterEnd close(std::uint16_t exit_code) override {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
        return {exit_code, 0};
    }

private:
    const char* path_ = "LPT1";
    int fd_ = -1;
    bool may_wait_ = false;
};

PathPrinter the_path_printer;

}  // namespace

bool names_path_printer(const char*) { return true; }

PrinterPort& path_printer(const char* path) {
    the_path_printer.set_path(path);
    return the_path_printer;
}

}  // namespace pp::platform
