// The one tmux driver: the built primeprint (or any program) in a real terminal,
// a private tmux server per session, keys sent to it, and its screen read back as
// cells with their colours.
//
//     TmuxSession session({.environment = {"LPT1=/dev/null"}});
//     ASSERT_TRUE(session.wait_for_text("Press any key when ready"));
//     session.send_literal("x");                    // text, byte for byte
//     session.send_key("Enter");                    // a key by tmux's name
//     ASSERT_TRUE(session.wait_until([](const Screen& s) { return s.text(1) == "..."; }));
//     EXPECT_EQ(pc_attribute(session.capture().cell(1, 1)), 0x1F);
//     session.send_key("C-c");
//     ASSERT_TRUE(session.wait_for_exit());
//     EXPECT_EQ(session.exit_status(), 255);        // as a shell sees it
//     EXPECT_EQ(session.stty_after(), session.stty_before());
//
// The program runs under tests/support/run_wrapped.sh, which records its exit
// status, pid, standard output and error and the terminal's modes before and
// after, and keeps the pane as the program left it. Everything waits for what
// the screen shows, with a bound. The destructor stops the servers and removes
// the session's folder, however the test ends. The steps of a primeprint run
// (reaching a prompt, answering it, the printer streams) are in tests/e2e/e2e_steps.hpp.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/test_files.hpp"

namespace pp::e2e {

// The file helpers of tests/support/test_files.hpp, for the tests in this namespace.
using pp::testing::file_exists;
using pp::testing::read_file;
using pp::testing::TemporaryFolder;

using namespace std::chrono_literals;

// How long a test waits for what the screen should show before it gives up.
inline constexpr std::chrono::milliseconds default_bound = 20s;

// One cell of a capture. Colours are as the terminal was told: -1 the terminal's
// default, 0-7 the ANSI colours, 8-15 the bright ones (SGR 90-97), 16-255 the
// 256-colour palette.
struct ScreenCell {
    char32_t character = U' ';
    int foreground = -1;
    int background = -1;
    bool bold = false;
    bool blink = false;
    bool reverse = false;
    // False beyond the last cell that tmux listed for the row (erased cells).
    bool reported = false;
};

// The PC attribute that a cell's look stands for (bright as bold on a terminal of
// 8 colours, ANSI colour order turned back into the PC's by the tests' own table,
// not the program's), or -1 where a colour is the terminal's default or outside
// 0-15.
int pc_attribute(const ScreenCell& cell);

class Screen {
public:
    // capture-pane -p -e output; attributes carry over from one row to the next.
    static Screen parse(std::string_view capture, int columns, int rows);

    int columns() const { return columns_; }
    int rows() const { return rows_; }
    // 1-based, as the program's layout is given.
    const ScreenCell& cell(int column, int row) const;
    // The characters of a row as UTF-8, trailing blanks removed.
    std::string text(int row) const;
    // length characters from column on, as UTF-8.
    std::string text(int column, int row, int length) const;
    bool contains(std::string_view text) const;
    // Every row, numbered, for failure messages.
    std::string dump() const;

private:
    int columns_ = 0;
    int rows_ = 0;
    std::vector<ScreenCell> cells_;
};

// 1-based.
struct Cursor {
    int column = 0;
    int row = 0;
    bool operator==(const Cursor&) const = default;
};

struct SessionOptions {
    int columns = 80;
    int rows = 25;
    // TERM for the program ("screen", "vt100", "dumb", ...); empty keeps tmux's
    // default-terminal.
    std::string term;
    // The program's locale.
    std::string lang = "C.UTF-8";
    // NAME=value pairs added to the program's environment (tmux's own, less
    // LC_ALL, LC_CTYPE, LPT1, ENV and NO_COLOR).
    std::vector<std::string> environment;
    // The program's working directory; empty: a fresh folder of the session
    // (path() names a file in it; the printer file "LPT1" lands there).
    std::string working_directory;
    // What the pane runs, full path first, and its command-line arguments.
    std::string program = PRIMEPRINT_BINARY;
    std::vector<std::string> arguments;
    // When given, the pane runs this interactive shell (with job control, prompt
    // "$ ") instead of the program, and the test starts the program by typing
    // program_command_line() (the program alone, without arguments). Nothing is
    // recorded then (exit_status() and the stty records stay empty).
    std::vector<std::string> interactive_shell;
};

class TmuxSession {
public:
    explicit TmuxSession(SessionOptions options = {});
    ~TmuxSession();
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    // Text as typed, byte for byte (so "-5" and ";" are text, not tmux syntax).
    void send_literal(std::string_view text);
    // A key by tmux's name: "Enter", "F1", "Escape", "C-c", "Up".
    void send_key(std::string_view key);

    // What tmux holds for the pane. Cells that were only erased are not reported
    // (ScreenCell::reported is false) and carry no colours.
    Screen capture() const;
    // Every cell with its colours, read through a second client that attaches on a
    // terminal without background-colour erase (screen-256color) and so draws each
    // cell. Waits until that client shows what the pane shows.
    Screen capture_every_cell();
    Cursor cursor() const;
    bool cursor_visible() const;

    // Polls the screen until predicate holds; false when bound passed first.
    bool wait_until(const std::function<bool(const Screen&)>& predicate,
                    std::chrono::milliseconds bound = default_bound);
    bool wait_for_text(std::string_view text, std::chrono::milliseconds bound = default_bound);
    // Until the program has ended and tmux has read its last byte: the screen is final.
    bool wait_for_exit(std::chrono::milliseconds bound = default_bound);

    // The program's exit status as the shell sees it (128 + N after signal N).
    std::optional<int> exit_status() const;
    // stty -g of the pane's terminal just before and just after the program.
    std::string stty_before() const;
    std::string stty_after() const;
    std::string standard_output() const;
    std::string standard_error() const;
    // Waits (with a bound) until the wrapper has written it down.
    pid_t program_pid() const;
    // The pane's terminal device, for a test that acts on it as another program would.
    std::string pane_tty() const;
    // The pane takes a new size; the program gets SIGWINCH from the kernel.
    void resize(int columns, int rows);

    // The line that starts the program from the interactive shell.
    const std::string& program_command_line() const { return program_; }
    const std::string& working_directory() const { return working_directory_; }
    // A file in the working directory ("LPT1" is the printer's when LPT1 is unset).
    std::string path(std::string_view name) const;

private:
    std::vector<std::string> tmux_command(std::initializer_list<std::string_view> arguments) const;
    std::string run_tmux(std::initializer_list<std::string_view> arguments) const;
    std::string record(std::string_view name) const;
    Screen capture_of(const std::string& server) const;

    TemporaryFolder folder_;
    std::string name_;
    std::string viewer_name_;
    bool viewer_started_ = false;
    std::string working_directory_;
    std::string socket_path_;
    std::string program_;
    std::string viewer_socket_path_;
    int columns_;
    int rows_;
};

// What a terminal of columns x rows shows after receiving bytes: tmux plays them
// back in a pane of its own, with no output processing, and is read once it has
// taken the last byte.
Screen played_back(const std::string& bytes, int columns = 80, int rows = 25);

}  // namespace pp::e2e
