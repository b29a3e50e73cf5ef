// Steps of a primeprint run in tmux that the end-to-end tests share, on the one
// tmux driver (tests/support/tmux_driver.hpp): the texts of the run, reaching a
// phase of it, what the screen and the printer should then hold, a printer FIFO
// that the test can stall or cut, the state of the program's process, and an
// interactive shell that runs the program with job control.
#pragma once

#include <sys/types.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/texts.hpp"
#include "tests/support/tmux_driver.hpp"

namespace pp::e2e {

inline constexpr std::string_view first_prompt = app::first_value_prompt;
inline constexpr std::string_view second_prompt = app::last_value_prompt;
inline constexpr std::string_view key_prompt = app::key_prompt_text;
inline constexpr std::string_view done_mark = app::done_text;
inline constexpr std::string_view break_notice = "^C";
// Row 10 of the title screen, from column 30.
inline constexpr std::string_view title = app::title_text;

// A listing that the test cuts short long before it could end.
inline constexpr std::int64_t endless_last = 2147483647;
// A listing that runs long enough to be caught under way, and ends: about a
// second, so that a storm of resizes falls inside it rather than on the final
// key wait's screen.
inline constexpr std::int64_t long_last = 30000000;

// For what needs a long listing or a shell: a loaded two-core machine is slow.
inline constexpr std::chrono::milliseconds long_bound = 60s;

// The name of a table's case in the test's name.
struct CaseName {
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& c) const {
        return c.param.name;
    }
};
// A tmux key name as part of a test's name ("C-Right" becomes "C_Right").
std::string key_test_name(const ::testing::TestParamInfo<const char*>& key);

// ------------------------------------------------------------------ the screen

bool key_prompt_shown(const Screen& screen);
// The attribute in which a terminal shows a cell of the model: a blank (00h, 20h
// and FFh, shown as a space or a no-break space) without blink, since blink shows
// nothing on it; any other cell as the model holds it.
int shown_attribute(char32_t character, int model_attribute);
// The row holds exactly this text (trailing blanks aside).
std::function<bool(const Screen&)> row_is(int row, std::string text);
// The lowest row with any text on it, 0 when the screen is blank.
int last_text_row(const Screen& screen);
// Rows first..last hold consecutive primes, one per row, as a listing scrolls them.
bool rows_hold_consecutive_primes(const Screen& screen, int first, int last);
// A listing from 1 that has scrolled: rows 1-20 hold consecutive primes past 10000.
bool listing_fills_twenty_rows(const Screen& screen);
// Whether every character is the glyph of some code page 437 code.
bool only_cp437_glyphs(std::u32string_view characters);
// The characters of cells (column, row) up to (but not including) the cursor, in
// reading order: what a line typed from there has echoed.
std::u32string cells_up_to(const Screen& screen, int column, int row, Cursor cursor);

// Waits for the screen to satisfy predicate; on failure says what was awaited and
// shows the screen.
::testing::AssertionResult shows(TmuxSession& session, const std::function<bool(const Screen&)>& predicate,
                                 std::string_view what, std::chrono::milliseconds bound = default_bound);

// A prompt with what was typed after it, as the row shows them.
std::string typed_line(std::string_view prompt, std::string_view typed);

// ------------------------------------------------------------- phases of a run

// From the start to the first prompt, passing the title with a key.
::testing::AssertionResult reach_first_prompt(TmuxSession& session);
// Types text at the prompt of row, then Enter, and waits for the row after it to
// show next_text. The echo is awaited before Enter, so each key is taken in turn.
::testing::AssertionResult answer(TmuxSession& session, int row, std::string_view prompt, std::string_view typed,
                                  std::string_view next_text);
// reach_first_prompt, both answers and the header on row 3.
::testing::AssertionResult enter_range(TmuxSession& session, std::string_view first, std::string_view last);
// The listing has begun to show values (row 4 on, or the scrolled screen below it).
::testing::AssertionResult listing_under_way(TmuxSession& session);
// "Done!" and the key-wait prompt on the screen.
::testing::AssertionResult at_final_key_wait(TmuxSession& session, std::chrono::milliseconds bound = long_bound);
// The final key: the run ends with status 0.
::testing::AssertionResult finish(TmuxSession& session);
// What every end of a run leaves behind: the terminal's modes as they were
// found, the cursor visible, and on standard error nothing (or what a stop by a
// printer error says about it).
void expect_terminal_given_back(const TmuxSession& session, std::string_view standard_error = "");
// A run refused at start-up: status 1 and the one line on standard error, and
// nothing changed: nothing drawn, no printer file, the terminal's modes as found.
void expect_refused_before_anything_changed(TmuxSession& session, std::string_view message);

// ------------------------------------------------------------ expected results

// The values the run lists for a range (0 and 1 are not prime).
std::vector<std::int64_t> primes_between(std::int64_t first, std::int64_t last);
// The printer stream of a whole run over the range, "Done!" included.
std::string printer_stream(std::int64_t first, std::int64_t last);
// The printer stream up to and including the header.
std::string dialogue_stream(std::int64_t first, std::int64_t last);

// The printer stream of a run over the range that ends just after the last
// whole line that printer holds: what a run cut short should have printed.
std::string stream_through_last_line(const std::string& printer, std::int64_t first, std::int64_t last);
// The lines of a stream, without their line ends.
std::vector<std::string> stream_lines(const std::string& stream);
// Differences between the screen at the final key-wait and the last 24 lines of
// a stream with the key-wait prompt over row 24; empty when there are none.
std::string final_screen_mismatches(const Screen& screen, const std::string& stream);

// Byte for byte, reporting the first difference rather than megabytes of text.
::testing::AssertionResult same_bytes(const std::string& actual, const std::string& expected);
// actual is the start of expected and ends where a printer statement ends: after
// a line end, or just after a prompt's text.
::testing::AssertionResult whole_statements_of(const std::string& actual, const std::string& expected);

// ------------------------------------------------------------- the process

// The state letter of /proc/PID/stat (R, S, T, ...), or 0 when there is none.
char process_state(pid_t pid);
::testing::AssertionResult reaches_state(pid_t pid, char state, std::chrono::milliseconds bound = default_bound);

// ------------------------------------------------------------- the printer

// "LPT1" as a FIFO read by this test. The test holds both ends (so the program's
// open never blocks and a paused reader is a stalled printer, not a missing one);
// hang_up() closes them, and the program's next write finds no reader.
class PrinterFifo {
public:
    PrinterFifo();
    ~PrinterFifo();
    PrinterFifo(const PrinterFifo&) = delete;
    PrinterFifo& operator=(const PrinterFifo&) = delete;

    // NAME=value for SessionOptions::environment.
    std::string environment() const { return "LPT1=" + path_; }
    const std::string& path() const { return path_; }
    // Sets the FIFO's capacity (rounded up by the kernel to whole pages).
    void set_capacity(int bytes);
    int capacity() const;

    void pause() { paused_ = true; }
    void resume() {
        budget_ = unlimited;
        paused_ = false;
    }
    // Reads the next `bytes` bytes and pauses by itself: however long the test
    // takes to look, the writer gets no further than that and a full FIFO.
    void resume_for(std::size_t bytes) {
        budget_ = bytes;
        paused_ = bytes == 0;
    }
    // The reader goes away: unread bytes are lost with it. Returns how many.
    std::size_t hang_up();

    // Bytes written and not yet read.
    std::size_t pending() const;
    std::size_t received_size() const;
    std::string received() const;
    // Every byte that was written, once the writer has stopped: reads what the
    // FIFO still holds.
    std::string drain();

private:
    void read_loop();

    TemporaryFolder folder_;
    std::string path_;
    int fd_ = -1;
    std::atomic<bool> paused_{false};
    static constexpr std::size_t unlimited = static_cast<std::size_t>(-1);
    std::atomic<std::size_t> budget_{unlimited};
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::string received_;
    std::thread reader_;
};

// -------------------------------------------------------------- a shell

// The program run from an interactive shell with job control. Each command line
// ends by echoing a mark that its typed text does not contain, and the test waits
// for the mark, so one command has finished before the next is typed.
class ShellSteps {
public:
    explicit ShellSteps(TmuxSession& session) : session_(session) {}
    ::testing::AssertionResult ready();
    ::testing::AssertionResult run(std::string_view command);
    // Starts the program (no mark: it takes the terminal).
    void start_program();
    // "echo $?" of the last job, as a number (-1 when it cannot be read).
    int last_status();
    // stty -g as the shell's commands see the terminal.
    std::string terminal_modes();

private:
    TmuxSession& session_;
    int marks_ = 0;
};

}  // namespace pp::e2e
