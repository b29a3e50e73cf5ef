#include "app/key_wait.hpp"

#include "app/screen_layout.hpp"
#include "app/texts.hpp"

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
        console::move_cursor(the_console, key_prompt_position.column, key_prompt_position.row);
        console::set_text_background(the_console, blue);
        console::set_text_colour(the_console, blinking_white);
        runtime::write_text(console_output, key_prompt_text);
        runtime::end_write_line(console_output);
        runtime::check_io();
        if (console::read_key(the_console) != 0) {
            return;
        }
    }
}

}  // namespace pp::app
