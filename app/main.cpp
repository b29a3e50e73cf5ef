// primeprint: lists the primes of a range on the terminal and on the printer.
#include <new>

#include "app/program.hpp"
#include "app/run_context.hpp"
#include "platform/linux/linux_process.hpp"
#include "platform/linux/posix_files.hpp"
#include "platform/linux/tty_console.hpp"
#include "runtime/stop.hpp"

namespace {

// Everything the run keeps, in one place: the Linux services it is bound to and
// the run's own state. Static, so none of it is on the heap or the stack.
struct LinuxRun {
    pp::platform::TtyConsole console;
    pp::platform::PosixFiles files{&console};
    pp::platform::LinuxProcess process;
    pp::app::RunContext context{console, files, process};
};

}  // namespace

// Only start-up allocates (the terminal's capabilities); an allocation that fails
// there ends the run with a plain line instead of an abort.
int main() {
    static LinuxRun run;
    try {
        pp::app::run_program(run.context);
    } catch (const std::bad_alloc&) {
        pp::runtime::stop_out_of_memory(run.context.run_time);
    }
}
