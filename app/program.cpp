#include "app/program.hpp"

#include "app/credit.hpp"
#include "app/key_wait.hpp"
#include "app/prime_test.hpp"
#include "console/console.hpp"
#include "console/screen.hpp"
#include "platform/services.hpp"
#include "runtime/channels.hpp"
#include "runtime/check_io.hpp"
#include "runtime/exit_codes.hpp"
#include "runtime/printer.hpp"
#include "runtime/startup.hpp"
#include "runtime/stop.hpp"

namespace pp::app {

ProgramVariables program_variables;
// The prime test's sieve segment, moved on by the listing's ascending run.
PrimalityState primality_state;

using console::the_console;
using runtime::check_io;
using runtime::console_input;
using runtime::console_output;
using runtime::printer_channel;

// Every statement is written out here, in the run's own code, so that the check
// after it names a place in this routine.
void run_program() {
    ProgramVariables& v = program_variables;
    PrimalityState& primes = primality_state;

    runtime::init_run_time();
    runtime::init_float_unit();
    console::init_console(*platform::services().console);
    runtime::open_printer_channel();

    console::set_text_background(the_console, 1);
    console::set_text_colour(the_console, 15);
    console::clear_window(the_console);
    console::move_cursor(the_console, 30, 10);
    runtime::write_text(console_output, title_text);  // S1
    runtime::end_write_line(console_output);
    check_io();
    console::move_cursor(the_console, 30, 11);
    runtime::write_text(console_output, credit_text);  // S2
    runtime::end_write_line(console_output);
    check_io();
    wait_for_key();

    console::clear_window(the_console);
    console::set_text_colour(the_console, 15);

    runtime::write_text(console_output, "Enter Starting Integer:");  // S3
    runtime::end_write(console_output);
    check_io();
    runtime::write_text(printer_channel, "Enter Starting Integer:");  // S4
    runtime::end_write(printer_channel);
    check_io();
    v.first_value = runtime::read_integer(console_input);  // S5
    runtime::end_read_line(console_input);
    check_io();
    runtime::write_integer(printer_channel, v.first_value);  // S6
    runtime::end_write_line(printer_channel);
    check_io();

    runtime::write_text(console_output, "Enter Ending Integer:");  // S7
    runtime::end_write(console_output);
    check_io();
    runtime::write_text(printer_channel, "Enter Ending Integer:");  // S8
    runtime::end_write(printer_channel);
    check_io();
    v.last_value = runtime::read_integer(console_input);  // S9
    runtime::end_read_line(console_input);
    check_io();
    runtime::write_integer(printer_channel, v.last_value);  // S10
    runtime::end_write_line(printer_channel);
    check_io();

    runtime::write_text(console_output, "Primes between ");  // S11
    runtime::write_integer(console_output, v.first_value);
    runtime::write_text(console_output, " and ");
    runtime::write_integer(console_output, v.last_value);
    runtime::write_char(console_output, ':');
    runtime::end_write_line(console_output);
    check_io();
    runtime::write_text(printer_channel, "Primes between ");  // S12
    runtime::write_integer(printer_channel, v.first_value);
    runtime::write_text(printer_channel, " and ");
    runtime::write_integer(printer_channel, v.last_value);
    runtime::write_char(printer_channel, ':');
    runtime::end_write_line(printer_channel);
    check_io();

    // The end test comes before the increment, so a last value of 2147483647
    // never makes the candidate overflow.
    if (v.first_value <= v.last_value) {
        v.candidate = v.first_value;
        for (;;) {
            if (is_prime(primes, v.candidate)) {
                runtime::write_integer(console_output, v.candidate);  // S13
                runtime::end_write_line(console_output);
                check_io();
                runtime::write_integer(printer_channel, v.candidate);  // S14
                runtime::end_write_line(printer_channel);
                check_io();
            }
            if (v.candidate == v.last_value) {
                runtime::write_text(console_output, "Done!");  // S15
                runtime::end_write_line(console_output);
                check_io();
                runtime::write_text(printer_channel, "Done!");  // S16
                runtime::end_write_line(printer_channel);
                check_io();
                break;
            }
            ++v.candidate;
        }
    }

    wait_for_key();
    console::set_text_colour(the_console, 15);
    console::set_text_background(the_console, 0);
    console::clear_window(the_console);
    runtime::stop_program(runtime::normal_end);
}

}  // namespace pp::app
