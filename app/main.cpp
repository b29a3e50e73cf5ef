// primeprint: lists the primes of a range on the terminal and on the printer.
#include <new>

#include "app/command_line.hpp"
#include "app/program.hpp"
#include "app/run_context.hpp"
#include "platform/linux/linux_process.hpp"
#include "platform/linux/posix_files.hpp"
#include "platform/linux/printer_ports.hpp"
#include "platform/linux/tty_console.hpp"
#include "runtime/stop.hpp"

namespace {

// Everything the run keeps, in one place: the Linux services it is bound to and
// the run's own state. Static, so none of it is on the heap or the stack.
struct LinuxRun {
    pp::platform::TtyConsole console;
    pp::platform::PosixFiles files;
    pp::platform::LinuxProcess process;
    pp::platform::LinuxPrinter printer{process, &console};
    pp::app::RunContext context{console, files, process, printer};
};

}  // namespace

// Only start-up allocates (the terminal's capabilities); an allocation that fails
// there ends the run with a plain line instead of an abort.
int main(int argc, char** argv) {
    static LinuxRun run;
    pp::app::answer_command_line(argc, argv, run.process);
    try {
        pp::app::run_program(run.context);
    } catch (const std::bad_alloc&) {
        pp::runtime::stop_out_of_memory(run.context.run_time);
    }
}
