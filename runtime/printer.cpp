#include "runtime/printer.hpp"

#include "runtime/run_time.hpp"

namespace pp::runtime {

void open_printer_channel(RunTime& run) {
    assign_channel(run.printer_channel, "LPT1");
    open_for_writing(run.printer_channel);
}

}  // namespace pp::runtime
