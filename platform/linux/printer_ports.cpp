#include "platform/linux/printer_ports.hpp"

#include <cstdlib>

#include "platform/linux/path_printer.hpp"
#include "platform/linux/print_command.hpp"

namespace pp::platform {
namespace {

struct PrinterKind {
    bool (*names)(const char* value);
    PrinterPort& (*port)(const char* value);
};

// The first kind that names the value is the printer; a path names every value,
// so it comes last. A new kind is one file and one row here.
constexpr PrinterKind printer_kinds[] = {
    {&names_print_command, &print_command},
    {&names_path_printer, &path_printer},
};

// Forwards to the kind chosen at the open.
class ChosenPrinter final : public PrinterPort {
public:
    std::uint16_t open() override {
        const char* value = printer_setting();
        for (const PrinterKind& kind : printer_kinds) {
            if (kind.names(value)) {
                chosen_ = &kind.port(value);
                break;
            }
        }
        return chosen_->open();
    }

    std::uint16_t write(const std::uint8_t* bytes, std::size_t count) override {
        return chosen_->write(bytes, count);
    }

    PrinterEnd close(std::uint16_t exit_code) override {
        return chosen_ != nullptr ? chosen_->close(exit_code) : PrinterEnd{exit_code, 0};
    }

private:
    PrinterPort* chosen_ = nullptr;
};

ChosenPrinter the_printer;

}  // namespace

const char* printer_setting() {
    const char* value = std::getenv("LPT1");
    return value != nullptr && *value != '\0' ? value : "LPT1";
}

PrinterPort& linux_printer() { return the_printer; }

}  // namespace pp::platform
