#include "platform/linux/printer_ports.hpp"

#include <cstdlib>

namespace pp::platform {

const char* printer_setting() {
    const char* value = std::getenv(printer_name);
    return value != nullptr && *value != '\0' ? value : default_printer_path.data();
}

// The first kind that names the value is the printer; every value that no other
// kind claims is a path. A new kind is one file, one member here and one test
// in tests/platform/printer_ports_test.cpp.
PrinterPort& LinuxPrinter::choose(const char* value) {
    if (PrintCommand::names(value)) {
        command_.set_command(value + 1);
        return command_;
    }
    path_.set_path(value);
    return path_;
}

std::uint16_t LinuxPrinter::open_or_stop() {
    chosen_ = &choose(printer_setting());
    return chosen_->open_or_stop();
}

std::uint16_t LinuxPrinter::write_or_stop(const std::uint8_t* bytes, std::size_t count) {
    return chosen_->write_or_stop(bytes, count);
}

PrinterEnd LinuxPrinter::close(std::uint16_t exit_code) {
    return chosen_ != nullptr ? chosen_->close(exit_code) : PrinterEnd{exit_code, 0};
}

PrinterFailure LinuxPrinter::failure() const { return chosen_ != nullptr ? chosen_->failure() : PrinterFailure{}; }

}  // namespace pp::platform
