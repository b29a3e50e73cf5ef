#include "runtime/printer.hpp"

#include "runtime/run_time.hpp"

namespace pp::runtime {
namespace {

platform::PrinterPort& port(TextChannel& channel) { return channel.device_context.get<platform::PrinterPort>(); }

// Whatever stands behind "LPT1" behaves as a character device: every statement
// is handed over at its end. The bytes leave the buffer before the write, so a
// failed write does not offer them again.
std::uint16_t printer_transfer(TextChannel& channel) {
    const std::size_t count = channel.position;
    channel.position = 0;
    return port(channel).write_or_stop(channel.buffer.data(), count);
}

std::uint16_t printer_open(TextChannel& channel) {
    const std::uint16_t code = port(channel).open_or_stop();
    if (code != 0) {
        return code;
    }
    channel.character_device = true;
    channel.device_context.bind<platform::PrinterPort>(port(channel).statement_port());
    channel.device = ChannelDevice{&printer_open, &printer_transfer, &printer_transfer, nullptr};
    return 0;
}

}  // namespace

void open_printer_channel(RunTime& run) {
    assign_channel(run.printer_channel, platform::printer_name);
    run.printer_channel.device.device_open = &printer_open;
    run.printer_channel.device_context.bind<platform::PrinterPort>(run.services.printer);
    open_for_writing(run.printer_channel);
}

platform::PrinterEnd close_printer_channel(RunTime& run, std::uint16_t exit_code) {
    return run.services.printer.close(exit_code);
}

}  // namespace pp::runtime
