#include "platform/linux/printer/printer_ports.hpp"

#include <cstdlib>

namespace pp::platform {

const char* printer_setting() {
    const char* value = std::getenv(printer_name);
    return value != nullptr && *value != '\0' ? value : default_printer_path.data();
}

PrinterChoice choose_printer(const char* value) {
    if (PrintCommand::names(value)) {
        return {PrinterChoice::Kind::command, value + 1};
    }
    return {PrinterChoice::Kind::path, value};
}

std::uint16_t LinuxPrinter::open_or_stop() {
    const PrinterChoice choice = choose_printer(printer_setting());
    switch (choice.kind) {
    case PrinterChoice::Kind::command:
        command_.set_command(choice.argument);
        chosen_ = &command_;
        break;
    case PrinterChoice::Kind::path:
        path_.set_path(choice.argument);
        chosen_ = &path_;
        break;
    }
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
