#include "runtime/printer.hpp"

#include "platform/services.hpp"
#include "runtime/channels.hpp"

namespace pp::runtime {
namespace {

platform::PrinterPort& port() { return *platform::services().printer; }

// Whatever stands behind "LPT1" behaves as a character device: every statement
// is handed over at its end. The bytes leave the buffer before the write, so a
// failed write does not offer them again.
std::uint16_t printer_transfer(TextChannel& channel) {
    const std::size_t count = channel.position;
    channel.position = 0;
    return port().write(channel.buffer.data(), count);
}

std::uint16_t printer_open(TextChannel& channel) {
    const std::uint16_t code = port().open();
    if (code != 0) {
        return code;
    }
    channel.character_device = true;
    channel.device = ChannelDevice{&printer_open, &printer_transfer, &printer_transfer, nullptr};
    return 0;
}

}  // namespace

void open_printer_channel() {
    assign_channel(printer_channel, "LPT1");
    printer_channel.device.device_open = &printer_open;
    open_for_writing(printer_channel);
}

platform::PrinterEnd close_printer_channel(std::uint16_t exit_code) {
    platform::PrinterPort* printer = platform::services().printer;
    return printer != nullptr ? printer->close(exit_code) : platform::PrinterEnd{exit_code, 0};
}

}  // namespace pp::runtime
