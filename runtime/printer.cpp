#include "runtime/printer.hpp"

#include "runtime/channels.hpp"

namespace pp::runtime {

void open_printer_channel() {
    assign_channel(printer_channel, "LPT1");
    open_for_writing(printer_channel);
}

}  // namespace pp::runtime
