#include "app/key_wait.hpp"

#include "console/keyboard.hpp"
#include "console/screen.hpp"
#include "runtime/channels.hpp"
#include "runtime/check_io.hpp"

namespace pp::app {

using console::the_console;
using runtime::console_output;

void wait_for_key() {
    // An extended key answers 0 first; the prompt is drawn again and the next read
    // returns its scan code at once.
    for (;;) {
        console::move_cursor(the_console, 25, 24);
        console::set_text_background(the_console, 1);
        console::set_text_colour(the_console, 143);
        runtime::write_text(console_output, "Press any key when ready");
        runtime::end_write_line(console_output);
        runtime::check_io();
        if (console::read_key(the_console) != 0) {
            return;
        }
    }
}

}  // namespace pp::app
