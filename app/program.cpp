#include "app/program.hpp"

#include "app/key_wait.hpp"
#include "app/primality.hpp"
#include "app/screen_layout.hpp"
#include "app/texts.hpp"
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

using console::the_console;
using runtime::check_io;
using runtime::console_input;
using runtime::console_output;
using runtime::printer_channel;

// Every statement is written out here, in the run's own code, so that the check
// after it names a place in this routine.
void run_program() {
    ProgramVariables& v = program_variables;

    runtime::init_run_time();
    runtime::init_float_unit();
    console::init_console(*platform::services().console);
    runtime::open_printer_channel();

    console::set_text_background(the_console, blue);
    console::set_text_colour(the_console, white);
    console::clear_window(the_console);
    console::move_cursor(the_console, title_position.column, title_position.row);
    runtime::write_text(console_output, title_text);
    runtime::end_write_line(console_output);
    check_io();
    console::move_cursor(the_console, credit_position.column, credit_position.row);
    runtime::write_text(console_output, credit_text);
    runtime::end_write_line(console_output);
    check_io();
    wait_for_key();

    console::clear_window(the_console);
    console::set_text_colour(the_console, white);

    runtime::write_text(console_output, first_value_prompt);
    runtime::end_write(console_output);
    check_io();
    runtime::write_text(printer_channel, first_value_prompt);
    runtime::end_write(printer_channel);
    check_io();
    v.first_value = runtime::read_integer(console_input);
    runtime::end_read_line(console_input);
    check_io();
    runtime::write_integer(printer_channel, v.first_value);
    runtime::end_write_line(printer_channel);
    check_io();

    runtime::write_text(console_output, last_value_prompt);
    runtime::end_write(console_output);
    check_io();
    runtime::write_text(printer_channel, last_value_prompt);
    runtime::end_write(printer_channel);
    check_io();
    v.last_value = runtime::read_integer(console_input);
    runtime::end_read_line(console_input);
    check_io();
    runtime::write_integer(printer_channel, v.last_value);
    runtime::end_write_line(printer_channel);
    check_io();

    runtime::write_text(console_output, range_heading_start);
    runtime::write_integer(console_output, v.first_value);
    runtime::write_text(console_output, range_heading_middle);
    runtime::write_integer(console_output, v.last_value);
    runtime::write_char(console_output, range_heading_end);
    runtime::end_write_line(console_output);
    check_io();
    runtime::write_text(printer_channel, range_heading_start);
    runtime::write_integer(printer_channel, v.first_value);
    runtime::write_text(printer_channel, range_heading_middle);
    runtime::write_integer(printer_channel, v.last_value);
    runtime::write_char(printer_channel, range_heading_end);
    runtime::end_write_line(printer_channel);
    check_io();

    // The end test comes before the increment, so a last value of 2147483647
    // never makes the candidate overflow.
    if (v.first_value <= v.last_value) {
        v.candidate = v.first_value;
        for (;;) {
            if (is_prime(v.candidate)) {
                runtime::write_integer(console_output, v.candidate);
                runtime::end_write_line(console_output);
                check_io();
                runtime::write_integer(printer_channel, v.candidate);
                runtime::end_write_line(printer_channel);
                check_io();
            }
            if (v.candidate == v.last_value) {
                runtime::write_text(console_output, done_text);
                runtime::end_write_line(console_output);
                check_io();
                runtime::write_text(printer_channel, done_text);
                runtime::end_write_line(printer_channel);
                check_io();
                break;
            }
            ++v.candidate;
        }
    }

    wait_for_key();
    console::set_text_colour(the_console, white);
    console::set_text_background(the_console, black);
    console::clear_window(the_console);
    runtime::stop_program(runtime::normal_end);
}

}  // namespace pp::app
