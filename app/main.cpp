// primeprint: lists the primes of a range on the terminal and on the printer.
#include "app/command_line.hpp"
#include "app/program.hpp"
#include "app/run_context.hpp"
#include "platform/linux/process/linux_process.hpp"
#include "platform/linux/files/posix_files.hpp"
#include "platform/linux/printer/printer_ports.hpp"
#include "platform/linux/terminal/tty_console.hpp"

namespace {

// Everything the run keeps, in one place: the Linux services it is bound to and
// the run's own state. Static, so none of it is on the heap or the stack. Only
// start-up allocates (the terminal's capabilities), and a start that finds no
// memory is refused with a line that says so.
struct LinuxRun {
    pp::platform::TtyConsole console;
    pp::platform::PosixFiles files;
    pp::platform::LinuxProcess process;
    pp::platform::LinuxPrinter printer{process, &console};
    pp::app::RunContext context{{console, files, process, printer}};
};

LinuxRun run;

}  // namespace

int main(int argc, char** argv) {
    pp::app::answer_command_line_or_exit(argc, argv, run.process);
    pp::app::run_program(run.context);
}
