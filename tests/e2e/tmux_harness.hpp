// The built primeprint in a real terminal: a private tmux server per test, keys
// sent to it, and its screen read back as cells with their colours.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pp::e2e {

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
// 8 colours, ANSI colour order turned back into the PC's), or -1 where a colour is
// the terminal's default or outside 0-15.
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
    // TERM for the program; empty keeps tmux's default-terminal.
    std::string term;
    // The program's locale.
    std::string lang = "C.UTF-8";
    // NAME=value pairs added to the program's environment.
    std::vector<std::string> environment;
    // The program's working directory; empty: a fresh folder of the session.
    std::string working_directory;
    std::string program = PRIMEPRINT_BINARY;
    // When given, the pane runs this interactive shell (with job control, prompt
    // "$ ") instead of the program, and the test starts the program by typing
    // program_command_line(). Nothing is recorded then (exit_status() and the stty
    // records stay empty).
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
    bool wait_for_exit(std::chrono::milliseconds bound = default_bound);

    // The program's exit status as the shell sees it (128 + N after signal N).
    std::optional<int> exit_status() const;
    std::string stty_before() const;
    std::string stty_after() const;
    std::string standard_output() const;
    std::string standard_error() const;
    pid_t program_pid() const;
    // The pane's terminal device, for a test that acts on it as another program would.
    std::string pane_tty() const;
    void resize(int columns, int rows);

    // The line that starts the program from the interactive shell.
    const std::string& program_command_line() const { return program_; }
    const std::string& working_directory() const { return working_directory_; }
    std::string path(std::string_view name) const;

private:
    std::vector<std::string> tmux_command(std::initializer_list<std::string_view> arguments) const;
    std::string run_tmux(std::initializer_list<std::string_view> arguments) const;
    std::string record(std::string_view name) const;
    Screen capture_of(const std::string& server) const;

    std::string name_;
    std::string viewer_name_;
    bool viewer_started_ = false;
    std::string folder_;
    std::string working_directory_;
    std::string socket_path_;
    std::string program_;
    std::string viewer_socket_path_;
    int columns_;
    int rows_;
};

// A run of the program without a controlling terminal (a new session, standard
// input from /dev/null, standard output and error to files).
struct DetachedRun {
    bool exited = false;
    int status = -1;
    std::string standard_output;
    std::string standard_error;
};
DetachedRun run_without_terminal(const std::string& working_directory, const std::vector<std::string>& environment,
                                 std::chrono::milliseconds bound = default_bound);

// A fresh folder under the temporary directory, removed by the caller.
std::string make_temporary_folder();
void remove_folder(const std::string& folder);
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);

}  // namespace pp::e2e
