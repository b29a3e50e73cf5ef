#include "app/key_wait.hpp"

#include "app/screen_layout.hpp"
#include "app/texts.hpp"
#include "console/keyboard.hpp"
#include "console/screen.hpp"
#include "runtime/channel_write.hpp"
#include "runtime/check_io.hpp"

namespace pp::app {

void wait_for_key(RunContext& run) {
    console::Console& screen = run.console;
    runtime::TextChannel& output = run.run_time.console_output;
    // An extended key answers 0 first; the prompt is drawn again and the next read
    // returns its scan code at once.
    for (;;) {
        console::move_cursor(screen, key_prompt_position.column, key_prompt_position.row);
        console::set_text_background(screen, blue);
        console::set_text_colour(screen, blinking_white);
        runtime::write_text(output, key_prompt_text);
        runtime::end_write_line(output);
        runtime::check_io(run.run_time);
        if (console::read_key(screen) != 0) {
            return;
        }
    }
}

}  // namespace pp::app
