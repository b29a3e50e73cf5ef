// A printer that is a path: a printer's device file, a regular file or a FIFO.
#pragma once

#include "platform/console_hardware.hpp"
#include "platform/linux/process/owned_fd.hpp"
#include "platform/linux/printer/statement_write.hpp"
#include "platform/printer_port.hpp"

namespace pp::platform {

class PathPrinter final : public PrinterPort {
public:
    // terminal: brought up to date before a statement that would wait; may be null.
    explicit PathPrinter(ConsoleHardware* terminal = nullptr) { target_.terminal = terminal; }

    // The value comes from the environment, which outlives the run.
    void set_path(const char* path) { path_ = path; }

    std::uint16_t open_or_stop() override;
    std::uint16_t write_or_stop(const std::uint8_t* bytes, std::size_t count) override;
    // Nothing is sent at the end: every statement was handed over whole.
    PrinterEnd close(std::uint16_t exit_code) override;
    // The path as it was opened, and the system's reason.
    PrinterFailure failure() const override;

private:
    std::uint16_t noted(std::uint16_t code, int error);

    const char* path_ = printer_name;
    OwnedFd fd_;
    // Writes to fd_, which it borrows.
    StatementTarget target_;
    std::uint16_t failed_code_ = 0;
    int failed_error_ = 0;
};

}  // namespace pp::platform
