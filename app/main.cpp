// primeprint: lists the primes of a range on the terminal and on the printer.
#include "app/program.hpp"
#include "platform/linux/linux_process.hpp"
#include "platform/linux/posix_files.hpp"
#include "platform/linux/printer_ports.hpp"
#include "platform/linux/tty_console.hpp"
#include "platform/services.hpp"

int main() {
    pp::platform::Services& services = pp::platform::services();
    services.console = &pp::platform::tty_console();
    services.files = &pp::platform::posix_files();
    services.process = &pp::platform::linux_process();
    services.printer = &pp::platform::linux_printer();
    pp::app::run_program();
}
