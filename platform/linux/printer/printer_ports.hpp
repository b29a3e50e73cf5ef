// The printer "LPT1" on Linux, its kind chosen from the value of LPT1 when the
// run opens it: a print command ("|lp -d office") or a path.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/console_hardware.hpp"
#include "platform/linux/printer/path_printer.hpp"
#include "platform/linux/printer/print_command.hpp"
#include "platform/printer_port.hpp"
#include "platform/process.hpp"

namespace pp::platform {

// The file LPT1 in the current directory, spelt as a message names it.
inline constexpr auto default_printer_path = [] {
    std::array<char, sizeof(printer_name) + 2> path{'.', '/'};
    for (std::size_t i = 0; i < sizeof(printer_name); ++i) {
        path[i + 2] = printer_name[i];
    }
    return path;
}();

// The value of the environment variable LPT1 when it is set and not empty, else
// default_printer_path.
const char* printer_setting();

// The kind of printer that a value of LPT1 names, and what that kind is given.
struct PrinterChoice {
    enum class Kind : std::uint8_t { command, path };
    Kind kind = Kind::path;
    const char* argument = nullptr;  // the command after its bar, or the path
};

// The first kind that claims the value; every value that no other kind claims
// is a path. A new kind is one file, one kind here, one member of LinuxPrinter
// and one row of the table in tests/platform/printer_ports_test.cpp.
PrinterChoice choose_printer(const char* value);

// Forwards to the kind of printer chosen at the open.
class LinuxPrinter final : public PrinterPort {
public:
    // report_to: whose standard error a print command's output goes to;
    // terminal: brought up to date before a statement that would wait (may be null).
    explicit LinuxPrinter(ProcessService& report_to, ConsoleHardware* terminal = nullptr)
        : path_(terminal), command_(report_to, PrintCommand::wait_bound, terminal) {}

    std::uint16_t open_or_stop() override;
    std::uint16_t write_or_stop(const std::uint8_t* bytes, std::size_t count) override;
    PrinterPort& statement_port() override { return chosen_ != nullptr ? *chosen_ : *this; }
    PrinterEnd close(std::uint16_t exit_code) override;
    PrinterFailure failure() const override;

private:
    PathPrinter path_;
    PrintCommand command_;
    PrinterPort* chosen_ = nullptr;
};

}  // namespace pp::platform
