/*
 * Runs the whole program as one straight sequence: start-up, title screen, two numbers read,
 * heading, listing of primes, a last key wait and the stop. All state lives in the RunContext
 * passed in, and the references at the top are only short names for its parts. Output after the
 * title goes to the screen first and then to the printer as a separate statement. A statement is a
 * run of writes or a read, closed by its end call and followed by its own check_io.
 */
#include "app/program.hpp"

#include "app/credit.hpp"
#include "app/key_wait.hpp"
#include "app/primality.hpp"
#include "app/screen_layout.hpp"
#include "app/texts.hpp"
#include "console/screen.hpp"
#include "runtime/channel_read.hpp"
#include "runtime/channel_write.hpp"
#include "runtime/check_io.hpp"
#include "runtime/exit_codes.hpp"
#include "runtime/printer.hpp"
#include "runtime/startup.hpp"
#include "runtime/stop.hpp"

namespace pp::app {

// Every statement is written out here, in the run's own code, so that the check
// after it names a place in this routine.
void run_program(RunContext& run) {
    ProgramVariables& v = run.variables;
    runtime::RunTime& rt = run.run_time;
    console::Console& screen = run.console;
    runtime::TextChannel& console_input = rt.console_input;
    runtime::TextChannel& console_output = rt.console_output;
    runtime::TextChannel& printer_channel = rt.printer_channel;
    PrimalityState& primes = run.primality;

    // These four calls come before any output, because everything below works through the console
    // and channels they prepare.
    runtime::init_run_time(rt);
    runtime::init_float_unit(rt);
    console::init_console_or_stop(screen, rt);
    runtime::open_printer_channel(rt);

    console::set_text_background(screen, blue);
    console::set_text_colour(screen, white);
    console::clear_window(screen);
    console::move_cursor(screen, title_position.column, title_position.row);
    runtime::write_text(console_output, title_text);
    runtime::end_write_line(console_output);
    // Checking before the next statement starts ties a failure to the statement that caused it, so
    // keep one check for each.
    runtime::check_io(rt);
    console::move_cursor(screen, credit_position.column, credit_position.row);
    runtime::write_text(console_output, credit_text);
    runtime::end_write_line(console_output);
    runtime::check_io(rt);
    wait_for_key(run);

    console::clear_window(screen);
    console::set_text_colour(screen, white);

    // Closed with end_write, not end_write_line, so the typed number follows the colon on the same
    // line. The printer's line also stays open until the number is added after the read.
    runtime::write_text(console_output, first_value_prompt);
    runtime::end_write(console_output);
    runtime::check_io(rt);
    runtime::write_text(printer_channel, first_value_prompt);
    runtime::end_write(printer_channel);
    runtime::check_io(rt);
    v.first_value = runtime::read_integer(console_input);
    runtime::end_read_line(console_input);
    runtime::check_io(rt);
    // The printer gets the stored value, not the characters as typed.
    runtime::write_integer(printer_channel, v.first_value);
    runtime::end_write_line(printer_channel);
    runtime::check_io(rt);

    runtime::write_text(console_output, last_value_prompt);
    runtime::end_write(console_output);
    runtime::check_io(rt);
    runtime::write_text(printer_channel, last_value_prompt);
    runtime::end_write(printer_channel);
    runtime::check_io(rt);
    v.last_value = runtime::read_integer(console_input);
    runtime::end_read_line(console_input);
    runtime::check_io(rt);
    runtime::write_integer(printer_channel, v.last_value);
    runtime::end_write_line(printer_channel);
    runtime::check_io(rt);

    // For 10 and 20 this gives "Primes between 10 and 20:". It is written even when the range
    // turns out to be empty.
    runtime::write_text(console_output, range_heading_start);
    runtime::write_integer(console_output, v.first_value);
    runtime::write_text(console_output, range_heading_middle);
    runtime::write_integer(console_output, v.last_value);
    runtime::write_char(console_output, range_heading_end);
    runtime::end_write_line(console_output);
    runtime::check_io(rt);
    runtime::write_text(printer_channel, range_heading_start);
    runtime::write_integer(printer_channel, v.first_value);
    runtime::write_text(printer_channel, range_heading_middle);
    runtime::write_integer(printer_channel, v.last_value);
    runtime::write_char(printer_channel, range_heading_end);
    runtime::end_write_line(printer_channel);
    runtime::check_io(rt);

    // The end test comes before the increment, so a last value of 2147483647
    // never makes the candidate overflow.
    if (v.first_value <= v.last_value) {
        v.candidate = v.first_value;
        for (;;) {
            // True means the candidate is a prime to list; false means the last value was reached
            // without one. From 14 to 18, 17 is listed, then 18 gives false and only the end test
            // below acts on it.
            if (step_to_prime_or_last(rt, primes, v.candidate, v.last_value)) {
                runtime::write_integer(console_output, v.candidate);
                runtime::end_write_line(console_output);
                runtime::check_io(rt);
                runtime::write_integer(printer_channel, v.candidate);
                runtime::end_write_line(printer_channel);
                runtime::check_io(rt);
            }
            // Tested whether or not a prime was listed, since the last value may itself be prime.
            // Equality is enough only while the candidate never passes the last value.
            if (v.candidate == v.last_value) {
                runtime::write_text(console_output, done_text);
                runtime::end_write_line(console_output);
                runtime::check_io(rt);
                runtime::write_text(printer_channel, done_text);
                runtime::end_write_line(printer_channel);
                runtime::check_io(rt);
                break;
            }
            // Moves off the value just handled, or the same prime would be found again.
            ++v.candidate;
        }
    }

    // A reversed range such as 20 to 10 comes straight here, with neither primes nor "Done!"
    // written.
    wait_for_key(run);
    console::set_text_colour(screen, white);
    console::set_text_background(screen, black);
    console::clear_window(screen);
    // Must stay last and must not return, because run_program is declared noreturn.
    runtime::stop_program(rt, runtime::normal_end);
}

}  // namespace pp::app
