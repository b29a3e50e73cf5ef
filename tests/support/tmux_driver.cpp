/*
 * Runs programs in detached tmux panes and turns what tmux prints about them back into cells,
 * cursor positions and exit records. A session builds one long tmux command line, hands it to a
 * private server, and from then on knows the pane only through further short-lived tmux commands,
 * whose output goes through run_program. Captures pass from tmux to Screen::parse, where a Pen
 * gathers colour codes and stamps them on the cells. Facts about the finished run come from files
 * in the session's folder, not from tmux. Waiting is done by polling against a steady-clock
 * deadline, and teardown ends the servers before the folders go.
 */
#include "tests/support/tmux_driver.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/pty_driver.hpp"

// POSIX leaves this declaration to the program; tmux_environment walks the array up to its null
// entry.
extern char** environ;

namespace pp::e2e {
namespace {

// The pause between two looks in the waiting loops; a look at the screen starts a tmux process, so
// a much shorter pause mostly costs processes.
constexpr auto poll_interval = 20ms;
// Joined by literal concatenation, so PRIMEPRINT_SOURCE_DIR must be defined as a string literal.
constexpr const char* wrapper_script = PRIMEPRINT_SOURCE_DIR "/tests/support/run_wrapped.sh";

// Strips the newline that ends tmux's answers and the blanks that pad a row. Leading blanks stay,
// so that a position in the result is still a column of the screen.
std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

// The folder of this test process's tmux sockets, in place of tmux's own
// /tmp/tmux-UID, which tmux never removes: it goes when the process ends
// (the process that made it, not a child forked from it that exits).
class SocketFolder {
public:
    // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array. If
    // it fails, path_ stays empty and tmux_environment sets no TMUX_TMPDIR.
    SocketFolder() {
        char pattern[] = "/tmp/pp-tmux-XXXXXX";
        if (::mkdtemp(pattern) != nullptr) {
            path_ = pattern;
        }
    }
    ~SocketFolder() {
        if (!path_.empty() && ::getpid() == owner_) {
            // The overload that takes an error code does not throw filesystem_error, which would
            // end the process if it left a destructor.
            std::error_code ignored;
            std::filesystem::remove_all(path_, ignored);
        }
    }
    SocketFolder(const SocketFolder&) = delete;
    SocketFolder& operator=(const SocketFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
    // Taken at construction: a forked child inherits this value while its own getpid() differs,
    // which is what the destructor compares.
    pid_t owner_ = ::getpid();
};

const std::string& socket_folder() {
    // Made on the first call and destroyed at normal process exit, so the sessions of one process
    // share a folder and differ by server name.
    static const SocketFolder folder;
    return folder.path();
}

// The environment of every tmux command: the test's own, with a UTF-8 locale,
// this process's socket folder, and nothing that would tie tmux to a server it
// was itself started in.
std::vector<std::string> tmux_environment() {
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text = *entry;
        // An entry without '=' makes find return npos, and the whole entry then counts as the
        // name.
        const std::string_view name = text.substr(0, text.find('='));
        if (name == "LANG" || name == "LC_ALL" || name == "LC_CTYPE" || name == "TMUX" || name == "TMUX_PANE" ||
            name == "TMUX_TMPDIR") {
            continue;
        }
        result.emplace_back(text);
    }
    // LC_ALL and LC_CTYPE would take precedence over LANG, so this setting counts only because the
    // loop dropped them.
    result.emplace_back("LANG=C.UTF-8");
    if (!socket_folder().empty()) {
        result.emplace_back("TMUX_TMPDIR=" + socket_folder());
    }
    return result;
}

// Runs a program to its end and returns its standard output (and its wait status).
std::string run_program(std::vector<std::string> argv, int* wait_status = nullptr) {
    // Both ends close on exec; the dup2 onto standard output makes a copy without that flag. The
    // child therefore holds the write end only as its standard output, and reading ends when that
    // is closed.
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> environment = tmux_environment();
    std::vector<char*> args = testing::exec_pointers(argv);
    std::vector<char*> envp = testing::exec_pointers(environment);
    pid_t pid = -1;
    // posix_spawnp returns its error instead of setting errno. When it fails, the output is empty
    // and *wait_status keeps the value that the caller put there.
    const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    // The parent's own write end must be closed before the read loop, or the pipe would never
    // report its end.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string output;
    if (spawned == 0) {
        char buffer[4096];
        ssize_t n;
        // The output is drained before waitpid: a child that fills the pipe blocks until somebody
        // reads, so waiting for it first could hang both.
        while ((n = ::read(out[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
            if (n > 0) {
                output.append(buffer, static_cast<std::size_t>(n));
            }
        }
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (wait_status != nullptr) {
            *wait_status = status;
        }
    }
    ::close(out[0]);
    return output;
}

// The pid separates test processes that run side by side, the atomic counter the sessions within
// one: the third name in process 4321 is pp-e2e-4321-2.
std::string unique_server_name() {
    static std::atomic<int> counter{0};
    return "pp-e2e-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

// The lead byte carries the top bits and each following byte six more. U+2500 takes the three-byte
// branch: 0xE0|2, 0x80|0x14, 0x80|0 gives E2 94 80.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// One character of UTF-8 at the start of text; returns its length.
std::size_t decode_utf8(std::string_view text, char32_t& c) {
    // text must not be empty. The length is read off the lead byte and cut to what is left, so a
    // character broken off at the end of the capture is not read past.
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    length = std::min(length, text.size());
    // The shift drops the length marker from the lead byte: for E2 94 80 the length is 3, the mask
    // 0x0F, and c grows from 2 to 0x94 to 0x2500.
    c = length == 1 ? lead : lead & (0x7Fu >> length);
    for (std::size_t i = 1; i < length; ++i) {
        c = (c << 6) | (static_cast<unsigned char>(text[i]) & 0x3Fu);
    }
    return length;
}

// The look that the SGR codes of a capture build up.
struct Pen {
    // -1 is the terminal's default and -2 a direct colour; pc_attribute rejects both because they
    // are negative.
    int foreground = -1;
    int background = -1;
    bool bold = false;
    bool blink = false;
    bool reverse = false;

    void apply(std::string_view parameters) {
        // All numbers are split off before any is applied, since 38 and 48 have to look ahead at
        // the ones that follow them.
        std::vector<int> values;
        std::size_t start = 0;
        // With <= rather than <, empty parameters still yield one 0, so a bare ESC [ m resets the
        // pen as SGR defines it.
        while (start <= parameters.size()) {
            const std::size_t end = std::min(parameters.find_first_of(";:", start), parameters.size());
            const std::string_view part = parameters.substr(start, end - start);
            values.push_back(part.empty() ? 0 : std::atoi(std::string(part).c_str()));
            start = end + 1;
        }
        // Codes apply from left to right and unknown ones are ignored. "1;38;5;208" sets bold,
        // then foreground 208, and i ends on the last value.
        for (std::size_t i = 0; i < values.size(); ++i) {
            const int v = values[i];
            if (v == 0) {
                *this = Pen{};
            } else if (v == 1) {
                bold = true;
            } else if (v == 22) {
                bold = false;
            } else if (v == 5) {
                blink = true;
            } else if (v == 25) {
                blink = false;
            } else if (v == 7) {
                reverse = true;
            } else if (v == 27) {
                reverse = false;
            } else if (v >= 30 && v <= 37) {
                foreground = v - 30;
            } else if (v >= 90 && v <= 97) {
                foreground = v - 90 + 8;
            } else if (v == 39) {
                foreground = -1;
            } else if (v >= 40 && v <= 47) {
                background = v - 40;
            } else if (v >= 100 && v <= 107) {
                background = v - 100 + 8;
            } else if (v == 49) {
                background = -1;
            } else if (v == 38 || v == 48) {
                int& target = v == 38 ? foreground : background;
                if (i + 2 < values.size() && values[i + 1] == 5) {
                    target = values[i + 2];
                    // The palette form uses up two more values. Without the skip, the 5 and the 1
                    // of "38;5;1" would be applied again as blink and bold.
                    i += 2;
                } else if (i + 4 < values.size() && values[i + 1] == 2) {
                    target = -2;  // a direct colour: no palette number
                    i += 4;
                }
            }
        }
    }
};

// The PC colour that an ANSI colour number stands for, written out here rather
// than taken from the program, so that a wrong entry in the program's table shows
// as a wrong colour: ANSI counts red as bit 0, the PC blue.
constexpr int pc_colour_of_ansi[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

}  // namespace

int pc_attribute(const ScreenCell& cell) {
    // The attribute has three bits for the background, because bit 7 is blink, so a bright
    // background has no value here. Reverse is refused too: the stored colours are then not the
    // ones in the places they are shown.
    if (cell.foreground < 0 || cell.foreground > 15 || cell.background < 0 || cell.background > 7 ||
        cell.reverse) {
        return -1;
    }
    int foreground = cell.foreground;
    // Only 0-7 are raised, so a foreground that is already bright stays within the table of 16.
    if (cell.bold && foreground < 8) {
        foreground += 8;
    }
    // Foreground in bits 0-3, background in bits 4-6, blink in bit 7. Bold ANSI 7 on ANSI 4 gives
    // 15 | (1 << 4), which is 0x1F.
    return pc_colour_of_ansi[foreground] | (pc_colour_of_ansi[cell.background] << 4) | (cell.blink ? 0x80 : 0);
}

// Walks the capture once, keeping a 0-based position in the grid. Newlines and characters move
// that position; escape sequences only change the pen or are skipped.
Screen Screen::parse(std::string_view capture, int columns, int rows) {
    Screen screen;
    screen.columns_ = columns;
    screen.rows_ = rows;
    // Cells start as unreported blanks, and those that the capture never reaches stay so.
    screen.cells_.assign(static_cast<std::size_t>(columns * rows), ScreenCell{});
    // Declared outside the loop and not reset at a newline, because a capture does not repeat a
    // look that continues on the next row.
    Pen pen;
    int row = 0;
    int column = 0;
    std::size_t i = 0;
    while (i < capture.size()) {
        const char byte = capture[i];
        if (byte == '\n') {
            ++row;
            column = 0;
            ++i;
        } else if (byte == '\x1b' && i + 1 < capture.size() && capture[i + 1] == '[') {
            std::size_t end = i + 2;
            // A control sequence runs to its first byte in 0x40-0x7E. Only the final byte 'm'
            // concerns colours; other sequences are stepped over.
            while (end < capture.size() && (capture[end] < 0x40 || capture[end] > 0x7E)) {
                ++end;
            }
            if (end < capture.size() && capture[end] == 'm') {
                pen.apply(capture.substr(i + 2, end - i - 2));
            }
            // For a sequence cut off by the end of the capture this lands one past the size, which
            // ends the outer loop.
            i = end + 1;
        } else if (byte == '\x1b') {
            i += 2;  // no other escape is expected in a capture
        } else {
            char32_t c = 0;
            i += decode_utf8(capture.substr(i), c);
            // Text outside the grid is dropped instead of wrapped. The newline after the last row
            // also moves row to rows, which this check makes harmless.
            if (row < rows && column < columns) {
                screen.cells_[static_cast<std::size_t>(row * columns + column)] =
                    ScreenCell{c, pen.foreground, pen.background, pen.bold, pen.blink, pen.reverse, true};
            }
            ++column;
        }
    }
    return screen;
}

const ScreenCell& Screen::cell(int column, int row) const {
    // A wrong position throws instead of giving a blank cell, so a mistaken coordinate in a test
    // cannot pass as an empty screen.
    if (column < 1 || column > columns_ || row < 1 || row > rows_) {
        throw std::out_of_range("cell " + std::to_string(column) + "," + std::to_string(row));
    }
    // Rows lie one after another: with 80 columns, cell(1, 2) is index 80.
    return cells_[static_cast<std::size_t>((row - 1) * columns_ + column - 1)];
}

std::string Screen::text(int column, int row, int length) const {
    std::string result;
    // Stops at the right edge, so the result can be shorter than length. Blanks are kept here,
    // unlike in text(row).
    for (int c = column; c < column + length && c <= columns_; ++c) {
        append_utf8(result, cell(c, row).character);
    }
    return result;
}

std::string Screen::text(int row) const { return trimmed(text(1, row, columns_)); }

// Searches row by row in trimmed text: a phrase that wraps onto the next row is not found, nor is
// "$ " when the prompt is the last thing on its row.
bool Screen::contains(std::string_view wanted) const {
    for (int row = 1; row <= rows_; ++row) {
        if (text(row).find(wanted) != std::string::npos) {
            return true;
        }
    }
    return false;
}

std::string Screen::dump() const {
    std::ostringstream out;
    for (int row = 1; row <= rows_; ++row) {
        out << (row < 10 ? " " : "") << row << "|" << text(row) << "\n";
    }
    return out.str();
}

namespace {

// kill-server returns before the server has gone; its socket is removed only after.
void end_server(const std::string& name, const std::string& socket_path) {
    run_program({"tmux", "-L", name, "kill-server"});
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    for (;;) {
        // Starts as 0, meaning the server is still there; has-session fails once no server
        // answers, and that ends the loop.
        int status = 0;
        run_program({"tmux", "-L", name, "has-session"}, &status);
        if (status != 0 || std::chrono::steady_clock::now() >= deadline) {
            break;
        }
        std::this_thread::sleep_for(poll_interval);
    }
    // Empty when the session failed before tmux had told its socket's path.
    if (!socket_path.empty()) {
        ::unlink(socket_path.c_str());
    }
}

}  // namespace

// viewer_name_ is built from name_, so name_ must stay declared before it in the class.
TmuxSession::TmuxSession(SessionOptions options)
    : folder_("pp-e2e"), name_(unique_server_name()), viewer_name_(name_ + "-view"), columns_(options.columns),
      rows_(options.rows) {
    working_directory_ = options.working_directory;
    if (working_directory_.empty()) {
        // The default folder lies inside folder_ and is removed with it; a folder that the caller
        // names is left in place.
        working_directory_ = folder_.path("work");
        std::filesystem::create_directory(working_directory_);
    }
    program_ = options.program;
    // -L gives the session a server of its own, -f /dev/null keeps the user's tmux configuration
    // out, and -d starts it without a client. What follows -- is the pane's command, which the
    // code below appends piece by piece.
    std::vector<std::string> command = {
        "tmux", "-L", name_, "-f", "/dev/null", "-u", "new-session", "-d", "-s", "main",
        "-x", std::to_string(columns_), "-y", std::to_string(rows_), "-c", working_directory_, "--"};
    if (options.interactive_shell.empty()) {
        // The wrapper gets the session's folder as its argument; record() later reads the status,
        // pid and output files from there.
        command.insert(command.end(), {"/bin/sh", wrapper_script, folder_.path()});
    }
    command.insert(command.end(), {"/usr/bin/env", "-u", "LC_ALL", "-u", "LC_CTYPE", "-u", "LPT1", "-u", "ENV", "-u", "NO_COLOR",
                                 "LANG=" + options.lang});
    if (!options.term.empty()) {
        command.push_back("TERM=" + options.term);
    }
    // These come after the removals and the LANG and TERM settings, and env lets the last
    // assignment win, so a test can put LPT1 back or override TERM.
    command.insert(command.end(), options.environment.begin(), options.environment.end());
    if (!options.interactive_shell.empty()) {
        // Added after the caller's variables, so the prompt is "$ " whatever they say.
        command.push_back("PS1=$ ");
        command.insert(command.end(), options.interactive_shell.begin(), options.interactive_shell.end());
    } else {
        command.push_back(options.program);
        command.insert(command.end(), options.arguments.begin(), options.arguments.end());
    }
    try {
        run_program(command);
        // No status line and no resizing by clients: the second client of
        // capture_every_cell must not change the size that the program sees.
        run_tmux({"set", "-g", "status", "off"});
        run_tmux({"set", "-g", "window-size", "manual"});
        // Asked while the server is alive, since end_server needs the path after the server can no
        // longer answer.
        socket_path_ = trimmed(run_tmux({"display", "-p", "#{socket_path}"}));
    } catch (...) {
        // A constructor that throws gets no destructor call, so the server has to be ended here.
        end_server(name_, socket_path_);
        throw;
    }
}

TmuxSession::~TmuxSession() {
    // The viewer's pane runs a client of the main server, so it goes first. folder_ is destroyed
    // only after this body, when the servers have been told to stop.
    if (viewer_started_) {
        end_server(viewer_name_, viewer_socket_path_);
    }
    end_server(name_, socket_path_);
}

std::vector<std::string> TmuxSession::tmux_command(std::initializer_list<std::string_view> arguments) const {
    std::vector<std::string> command = {"tmux", "-L", name_};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

std::string TmuxSession::run_tmux(std::initializer_list<std::string_view> arguments) const {
    return run_program(tmux_command(arguments));
}

// -l stops tmux from reading the text as key names: "Enter" sent this way is five letters.
void TmuxSession::send_literal(std::string_view text) { run_tmux({"send-keys", "-t", "main", "-l", "--", text}); }

void TmuxSession::send_key(std::string_view key) { run_tmux({"send-keys", "-t", "main", key}); }

Screen TmuxSession::capture_of(const std::string& server) const {
    // -e keeps the colour sequences that parse needs, and -N the trailing blanks, which may have a
    // background colour.
    const std::string output =
        run_program({"tmux", "-L", server, "capture-pane", "-p", "-e", "-N", "-t", server == name_ ? "main" : "view"});
    return Screen::parse(output, columns_, rows_);
}

Screen TmuxSession::capture() const { return capture_of(name_); }

Screen TmuxSession::capture_every_cell() {
    // The viewer is a second tmux server whose pane runs a client attached to the first. It starts
    // on the first call and stays until the session ends. TMUX is unset in that pane because tmux
    // refuses to attach from inside another tmux while it is set.
    if (!viewer_started_) {
        run_program({"tmux", "-L", viewer_name_, "-f", "/dev/null", "-u", "new-session", "-d", "-s", "view", "-x",
                     std::to_string(columns_), "-y", std::to_string(rows_), "--", "/usr/bin/env", "-u", "TMUX",
                     "TERM=screen-256color", "tmux", "-L", name_, "-u", "attach", "-t", "main"});
        viewer_started_ = true;
        viewer_socket_path_ =
            trimmed(run_program({"tmux", "-L", viewer_name_, "display", "-p", "#{socket_path}"}));
    }
    Screen seen = capture_of(viewer_name_);
    const auto deadline = std::chrono::steady_clock::now() + default_bound;
    while (std::chrono::steady_clock::now() < deadline) {
        const Screen pane = capture();
        seen = capture_of(viewer_name_);
        bool same = true;
        for (int row = 1; row <= rows_ && same; ++row) {
            // Only the text is compared, not the colours. If the deadline passes first, the last
            // view is returned with no sign that it differed.
            same = pane.text(row) == seen.text(row);
        }
        if (same) {
            break;
        }
        std::this_thread::sleep_for(poll_interval);
    }
    return seen;
}

Cursor TmuxSession::cursor() const {
    std::istringstream in(run_tmux({"display", "-p", "-t", "main", "#{cursor_x} #{cursor_y}"}));
    Cursor cursor;
    in >> cursor.column >> cursor.row;
    // tmux counts from 0, so its "0 0" for the top left corner becomes column 1, row 1.
    ++cursor.column;
    ++cursor.row;
    return cursor;
}

bool TmuxSession::cursor_visible() const {
    return trimmed(run_tmux({"display", "-p", "-t", "main", "#{cursor_flag}"})) == "1";
}

bool TmuxSession::wait_until(const std::function<bool(const Screen&)>& predicate, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        // The screen is tested before the clock, so the predicate runs at least once even with a
        // zero bound, and once more after the last sleep.
        if (predicate(capture())) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(poll_interval);
    }
}

bool TmuxSession::wait_for_text(std::string_view text, std::chrono::milliseconds bound) {
    return wait_until([&](const Screen& screen) { return screen.contains(text); }, bound);
}

bool TmuxSession::wait_for_exit(std::chrono::milliseconds bound) {
    // One deadline covers both stages below, so the second gets only the time that the first left
    // over.
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!exit_status()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(poll_interval);
    }
    // The status is written once the wrapper's title is on its way, but the
    // screen is final only when tmux has read up to it.
    while (trimmed(run_tmux({"display", "-p", "-t", "main", "#{pane_title}"})) != "primeprint-run-ended") {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(poll_interval);
    }
    return true;
}

std::string TmuxSession::record(std::string_view name) const { return read_file(folder_.path(name)); }

std::optional<int> TmuxSession::exit_status() const {
    // The file's presence is the sign that the run has ended; until then there is no value, which
    // wait_for_exit relies on.
    if (!file_exists(folder_.path("status"))) {
        return std::nullopt;
    }
    return std::atoi(record("status").c_str());
}

// The mode records lose their final newline, whereas standard_output and standard_error are
// returned byte for byte.
std::string TmuxSession::stty_before() const { return trimmed(record("stty_before")); }
std::string TmuxSession::stty_after() const { return trimmed(record("stty_after")); }
std::string TmuxSession::standard_output() const { return record("stdout"); }
std::string TmuxSession::standard_error() const { return record("stderr"); }

pid_t TmuxSession::program_pid() const {
    const auto deadline = std::chrono::steady_clock::now() + default_bound;
    while (!file_exists(folder_.path("pid")) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(poll_interval);
    }
    // Gives 0 if no pid was written in time. Check for that before passing it to kill, where 0
    // means the caller's own process group.
    return static_cast<pid_t>(std::atoi(record("pid").c_str()));
}

std::string TmuxSession::pane_tty() const { return trimmed(run_tmux({"display", "-p", "-t", "main", "#{pane_tty}"})); }

void TmuxSession::resize(int columns, int rows) {
    // The stored size must change with the pane, because capture_of parses with it.
    columns_ = columns;
    rows_ = rows;
    run_tmux({"resize-window", "-t", "main", "-x", std::to_string(columns), "-y", std::to_string(rows)});
    // The viewer has to follow, or its rows would no longer match the pane's in
    // capture_every_cell.
    if (viewer_started_) {
        run_program({"tmux", "-L", viewer_name_, "resize-window", "-t", "view", "-x", std::to_string(columns), "-y",
                     std::to_string(rows)});
    }
}

std::string TmuxSession::path(std::string_view name) const { return working_directory_ + "/" + std::string(name); }

Screen played_back(const std::string& bytes, int columns, int rows) {
    const TemporaryFolder folder("pp-playback");
    const std::string file = folder.path("terminal-bytes");
    // The temporary stream is flushed and closed at the end of this statement, before the player's
    // shell opens the file. The file's name reaches the script as $0, so it needs no quoting
    // there, and writing to /dev/tty reaches the pane although the wrapper records standard
    // output.
    std::ofstream(file, std::ios::binary) << bytes;
    // The bytes go to the terminal as the program sent them: no CR before LF.
    TmuxSession player(SessionOptions{.columns = columns,
                                      .rows = rows,
                                      .program = "/bin/sh",
                                      .arguments = {"-c", "stty raw -echo; cat \"$0\" > /dev/tty", file}});
    if (!player.wait_for_exit()) {
        // Thrown so that a half-played screen is never returned as the result.
        throw std::runtime_error("tmux did not play the bytes back");
    }
    return player.capture();
}

}  // namespace pp::e2e
