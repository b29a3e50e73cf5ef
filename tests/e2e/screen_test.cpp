// The built program in tmux: what the screen shows, in which colours, and that
// every end gives the terminal back as it was found.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/tmux_harness.hpp"
#include "tests/reference/literal_prime_test.hpp"

namespace pp::e2e {
namespace {

constexpr const char* title = "Prime Number Generator (for printer)";
constexpr const char* key_prompt = "Press any key when ready";

bool key_prompt_shown(const Screen& screen) { return screen.text(25, 24, 24) == key_prompt; }

// Lists every cell whose character or attribute is not the expected one.
template <typename ExpectedChar, typename ExpectedAttribute>
std::string mismatches(const Screen& screen, ExpectedChar expected_char, ExpectedAttribute expected_attribute) {
    std::ostringstream out;
    int shown = 0;
    for (int row = 1; row <= screen.rows(); ++row) {
        for (int column = 1; column <= screen.columns(); ++column) {
            const ScreenCell& cell = screen.cell(column, row);
            const char32_t want_char = expected_char(column, row);
            const int want_attribute = expected_attribute(column, row);
            const int attribute = pc_attribute(cell);
            if ((want_char != 0 && cell.character != want_char) || attribute != want_attribute) {
                if (shown++ < 10) {
                    out << "cell " << column << "," << row << ": U+" << std::hex << static_cast<unsigned>(cell.character)
                        << " attribute " << attribute << ", expected U+" << static_cast<unsigned>(want_char)
                        << " attribute " << want_attribute << std::dec << "\n";
                }
            }
        }
    }
    if (shown > 10) {
        out << "and " << shown - 10 << " more\n";
    }
    return out.str();
}

// The character that text puts at column of a row that holds it from start on, or a blank.
char32_t text_at(std::string_view text, int start, int column) {
    const int offset = column - start;
    return offset >= 0 && offset < static_cast<int>(text.size()) ? static_cast<unsigned char>(text[offset]) : U' ';
}

void pass_title(TmuxSession& session) {
    ASSERT_TRUE(session.wait_until(key_prompt_shown)) << session.capture().dump();
    session.send_literal("x");
    ASSERT_TRUE(session.wait_for_text("Enter Starting Integer:")) << session.capture().dump();
}

void enter_range(TmuxSession& session, const std::string& first, const std::string& last) {
    pass_title(session);
    session.send_literal(first);
    session.send_key("Enter");
    ASSERT_TRUE(session.wait_for_text("Enter Ending Integer:")) << session.capture().dump();
    session.send_literal(last);
    session.send_key("Enter");
}

// The title screen as the program draws it for several colour terminal types that
// tmux can stand for: its own (256 colours: white is colour 15), one of 8 colours
// (white is bold light grey), an unknown one (all xterm sequences), and one whose
// cursor wraps at once (ansi: am without xenl), where the bottom-right cell is
// never drawn so that the screen does not scroll. vt100, whose capabilities carry
// padding and which has no colours, is in terminal_types_test.cpp.
struct TerminalCase {
    const char* name;
    const char* term;
    bool bottom_right_drawn;
};

void PrintTo(const TerminalCase& terminal, std::ostream* out) { *out << terminal.name; }

class TitleScreenTest : public ::testing::TestWithParam<TerminalCase> {};

TEST_P(TitleScreenTest, EveryCellHasItsCharacterAndColours) {
    TmuxSession session(SessionOptions{.term = GetParam().term});
    ASSERT_TRUE(session.wait_until(key_prompt_shown)) << session.capture().dump();
    const Screen screen = session.capture_every_cell();

    const std::string credit_row = screen.text(11);
    ASSERT_GT(credit_row.size(), 29u) << screen.dump();
    EXPECT_EQ(credit_row.substr(0, 29), std::string(29, ' '));
    EXPECT_NE(credit_row[29], ' ');
    const std::string credit = credit_row.substr(29);

    const auto expected_char = [&](int column, int row) -> char32_t {
        switch (row) {
        case 10:
            return text_at(title, 30, column);
        case 11:
            return text_at(credit, 30, column);
        case 24:
            return text_at(key_prompt, 25, column);
        default:
            return U' ';
        }
    };
    const bool corner_drawn = GetParam().bottom_right_drawn;
    const auto expected_attribute = [&](int column, int row) {
        if (column == 80 && row == 25 && !corner_drawn) {
            return -1;
        }
        return row == 24 && column >= 25 && column <= 48 ? 0x9F : 0x1F;
    };
    EXPECT_EQ(mismatches(screen, expected_char, expected_attribute), "") << screen.dump();
    EXPECT_EQ(session.cursor(), (Cursor{1, 25}));
}

const TerminalCase terminal_cases[] = {
    {"tmux_default", "", true},
    {"screen", "screen", true},
    {"unknown", "no-such-terminal", true},
    {"ansi", "ansi", false},
};

INSTANTIATE_TEST_SUITE_P(Terminals, TitleScreenTest, ::testing::ValuesIn(terminal_cases),
                         [](const ::testing::TestParamInfo<TerminalCase>& terminal) {
                             return std::string(terminal.param.name);
                         });

bool is_prime(long n) { return reference::mended_literal_is_prime(static_cast<std::int32_t>(n)); }

// Rows first..last of the screen hold consecutive primes, one per row.
bool rows_hold_consecutive_primes(const Screen& screen, int first, int last) {
    long previous = 0;
    for (int row = first; row <= last; ++row) {
        const std::string text = screen.text(row);
        if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
            return false;
        }
        const long value = std::stol(text);
        if (!is_prime(value) || (previous != 0 && value <= previous)) {
            return false;
        }
        for (long between = previous + 1; previous != 0 && between < value; ++between) {
            if (is_prime(between)) {
                return false;
            }
        }
        previous = value;
    }
    return true;
}

bool listing_under_way(const Screen& screen) {
    return rows_hold_consecutive_primes(screen, 1, 20) && std::stol(screen.text(1)) > 10000;
}

std::vector<std::string> primes_up_to(int last) {
    std::vector<std::string> primes;
    for (int n = 2; n <= last; ++n) {
        bool prime = true;
        for (int d = 2; d * d <= n; ++d) {
            prime = prime && n % d != 0;
        }
        if (prime) {
            primes.push_back(std::to_string(n));
        }
    }
    return primes;
}

TEST(Listing, LongListingScrollsAndEndsWithTheKeyPromptOverTheLastRows) {
    TmuxSession session;
    enter_range(session, "1", "200");
    ASSERT_TRUE(session.wait_until([](const Screen& screen) {
        return screen.text(1, 24, 5) == "Done!" && key_prompt_shown(screen);
    })) << session.capture().dump();

    std::vector<std::string> lines = {"Enter Starting Integer:1", "Enter Ending Integer:200",
                                      "Primes between 1 and 200:"};
    for (const std::string& prime : primes_up_to(200)) {
        lines.push_back(prime);
    }
    lines.push_back("Done!");
    ASSERT_GT(lines.size(), 25u);
    // The last 24 lines stand on rows 1-24; row 25 is the blank row of the last line end.
    const std::size_t first_shown = lines.size() - 24;
    const Screen screen = session.capture_every_cell();
    const auto expected_char = [&](int column, int row) -> char32_t {
        if (row == 24 && column >= 25) {
            return text_at(key_prompt, 25, column);
        }
        return row <= 24 ? text_at(lines[first_shown + static_cast<std::size_t>(row - 1)], 1, column) : U' ';
    };
    // Every row left of the first clear has scrolled away: all is white on blue.
    const auto expected_attribute = [](int column, int row) {
        return row == 24 && column >= 25 && column <= 48 ? 0x9F : 0x1F;
    };
    EXPECT_EQ(mismatches(screen, expected_char, expected_attribute), "") << screen.dump();
    EXPECT_EQ(session.cursor(), (Cursor{1, 25}));

    session.send_literal("x");
    ASSERT_TRUE(session.wait_for_exit());
    EXPECT_EQ(session.exit_status(), 0);
    const std::string printer = read_file(session.path("LPT1"));
    EXPECT_NE(printer.find("\r\n197\r\n199\r\nDone!\r\n"), std::string::npos) << printer;
}

TEST(Glyphs, TypedCharactersAreEchoedAsTheirGlyphs) {
    TmuxSession session;
    pass_title(session);
    session.send_literal("\u00E9\u2591");
    ASSERT_TRUE(session.wait_until([](const Screen& screen) {
        return screen.text(1) == "Enter Starting Integer:\u00E9\u2591";
    })) << session.capture().dump();
    const Screen screen = session.capture();
    EXPECT_EQ(screen.cell(24, 1).character, U'\u00E9');
    EXPECT_EQ(screen.cell(25, 1).character, U'\u2591');
    EXPECT_EQ(pc_attribute(screen.cell(25, 1)), 0x1F);
    EXPECT_EQ(session.cursor(), (Cursor{26, 1}));

    session.send_key("Enter");
    ASSERT_TRUE(session.wait_for_exit());
    EXPECT_EQ(session.exit_status(), 106);
    EXPECT_NE(session.standard_output().find("Runtime error 106 at "), std::string::npos)
        << session.standard_output();
}

TEST(FinalScreen, FinalKeyClearsTheScreenToWhiteOnBlack) {
    TmuxSession session;
    enter_range(session, "10", "1");
    ASSERT_TRUE(session.wait_until([](const Screen& screen) {
        return screen.text(3) == "Primes between 10 and 1:" && key_prompt_shown(screen);
    })) << session.capture().dump();
    session.send_literal("x");
    ASSERT_TRUE(session.wait_for_exit());
    EXPECT_EQ(session.exit_status(), 0);

    const Screen screen = session.capture_every_cell();
    EXPECT_EQ(mismatches(
                  screen, [](int, int) { return U' '; }, [](int, int) { return 0x0F; }),
              "")
        << screen.dump();
    EXPECT_EQ(session.cursor(), (Cursor{1, 1}));
}

// How a run is brought to its end, and the status that the shell then sees.
struct EndCase {
    const char* name;
    void (*end)(TmuxSession&);
    int status;
};

void PrintTo(const EndCase& end, std::ostream* out) { *out << end.name; }

const EndCase end_cases[] = {
    {"normal_end",
     [](TmuxSession& s) {
         enter_range(s, "7", "7");
         ASSERT_TRUE(s.wait_for_text("Done!")) << s.capture().dump();
         s.send_literal("x");
     },
     0},
    {"ctrl_c_at_the_title",
     [](TmuxSession& s) {
         ASSERT_TRUE(s.wait_until(key_prompt_shown)) << s.capture().dump();
         s.send_key("C-c");
     },
     255},
    {"ctrl_c_while_typing",
     [](TmuxSession& s) {
         pass_title(s);
         s.send_literal("12");
         s.send_key("C-c");
     },
     255},
    {"letters_at_a_prompt",
     [](TmuxSession& s) {
         pass_title(s);
         s.send_literal("abc");
         s.send_key("Enter");
     },
     106},
    {"sigterm",
     [](TmuxSession& s) {
         pass_title(s);
         ::kill(s.program_pid(), SIGTERM);
     },
     128 + SIGTERM},
    {"crash_signal",
     [](TmuxSession& s) {
         pass_title(s);
         ::kill(s.program_pid(), SIGSEGV);
     },
     128 + SIGSEGV},
    {"quit_key",
     [](TmuxSession& s) {
         pass_title(s);
         s.send_key("C-\\");
     },
     128 + SIGQUIT},
};

class RunEndTest : public ::testing::TestWithParam<EndCase> {};

TEST_P(RunEndTest, TerminalModesAreAsTheyWereFound) {
    TmuxSession session;
    GetParam().end(session);
    ASSERT_TRUE(session.wait_for_exit()) << session.capture().dump();
    EXPECT_EQ(session.exit_status(), GetParam().status);
    EXPECT_FALSE(session.stty_before().empty());
    EXPECT_EQ(session.stty_after(), session.stty_before());
    EXPECT_TRUE(session.cursor_visible());
    EXPECT_EQ(session.standard_error(), "");
}

INSTANTIATE_TEST_SUITE_P(Ends, RunEndTest, ::testing::ValuesIn(end_cases),
                         [](const ::testing::TestParamInfo<EndCase>& end) { return std::string(end.param.name); });

TEST(Terminal, ResizeDrawsTheSameModelCutToTheNewSize) {
    TmuxSession session;
    ASSERT_TRUE(session.wait_until(key_prompt_shown)) << session.capture().dump();
    session.resize(60, 20);
    const std::string cut_title = std::string(29, ' ') + std::string(title).substr(0, 31);
    ASSERT_TRUE(session.wait_until([&](const Screen& screen) { return screen.text(10) == cut_title; }))
        << session.capture().dump();
    // The model's cursor (row 25) is below the terminal: it stands on the last row.
    EXPECT_EQ(session.cursor(), (Cursor{1, 20}));

    session.resize(80, 25);
    ASSERT_TRUE(session.wait_until([](const Screen& screen) {
        return key_prompt_shown(screen) && screen.text(10) == std::string(29, ' ') + title;
    })) << session.capture().dump();
    EXPECT_EQ(session.cursor(), (Cursor{1, 25}));
}

// No key is waited for during a listing: the resize is acted on from the output.
TEST(Terminal, ResizeDuringAListingIsActedOnWithoutAKeyWait) {
    TmuxSession session;
    enter_range(session, "1", "2147483647");
    ASSERT_TRUE(session.wait_until(listing_under_way)) << session.capture().dump();
    session.resize(60, 20);
    ASSERT_TRUE(session.wait_until([](const Screen& screen) {
        return screen.rows() == 20 && listing_under_way(screen);
    })) << session.capture().dump();
    session.send_key("C-c");
    ASSERT_TRUE(session.wait_for_exit()) << session.capture().dump();
    EXPECT_EQ(session.exit_status(), 255);
    // The model's rows 1-20 as they stood at the break; the rest is cut off.
    const Screen screen = session.capture();
    EXPECT_TRUE(rows_hold_consecutive_primes(screen, 1, 20)) << screen.dump();
    EXPECT_EQ(session.cursor(), (Cursor{1, 20}));
}

termios terminal_modes(const std::string& tty) {
    termios modes{};
    const int fd = ::open(tty.c_str(), O_RDWR | O_NOCTTY);
    EXPECT_GE(fd, 0) << tty;
    EXPECT_EQ(::tcgetattr(fd, &modes), 0);
    ::close(fd);
    return modes;
}

// Someone else stops the run, uses the terminal (clears it, turns line editing
// back on) and continues it: the program takes the terminal again and redraws.
TEST(Terminal, ContinuedRunTakesTheTerminalAgainAndRedraws) {
    TmuxSession session;
    ASSERT_TRUE(session.wait_until(key_prompt_shown)) << session.capture().dump();
    const pid_t pid = session.program_pid();
    const std::string tty = session.pane_tty();
    ASSERT_EQ(terminal_modes(tty).c_lflag & ICANON, 0u);

    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    {
        const int fd = ::open(tty.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(fd, 0);
        termios cooked{};
        ::tcgetattr(fd, &cooked);
        cooked.c_lflag |= ICANON | ECHO;
        ::tcsetattr(fd, TCSANOW, &cooked);
        const char clear[] = "\x1b[m\x1b[H\x1b[2J";
        ASSERT_EQ(::write(fd, clear, sizeof clear - 1), static_cast<ssize_t>(sizeof clear - 1));
        ::close(fd);
    }
    ASSERT_TRUE(session.wait_until([](const Screen& screen) { return !key_prompt_shown(screen); }));

    ASSERT_EQ(::kill(pid, SIGCONT), 0);
    ASSERT_TRUE(session.wait_until([](const Screen& screen) {
        return key_prompt_shown(screen) && screen.text(10) == std::string(29, ' ') + title;
    })) << session.capture().dump();
    EXPECT_EQ(terminal_modes(tty).c_lflag & (ICANON | ECHO), 0u);
    EXPECT_EQ(session.cursor(), (Cursor{1, 25}));

    // Keys arrive one by one again, without echo.
    session.send_literal("x");
    ASSERT_TRUE(session.wait_for_text("Enter Starting Integer:")) << session.capture().dump();
    session.send_literal("5");
    ASSERT_TRUE(session.wait_until([](const Screen& s) { return s.text(1) == "Enter Starting Integer:5"; }))
        << session.capture().dump();
}

// In a tmux pane the process group is orphaned, so the kernel discards the stop
// of Ctrl-Z: the terminal is given back and at once taken again.
TEST(Terminal, SuspendKeyLeavesTheRunWorking) {
    TmuxSession session;
    pass_title(session);
    session.send_key("C-z");
    session.send_literal("3");
    ASSERT_TRUE(session.wait_until([](const Screen& s) { return s.text(1) == "Enter Starting Integer:3"; }))
        << session.capture().dump();
    session.send_key("C-z");
    session.send_key("Enter");
    ASSERT_TRUE(session.wait_for_text("Enter Ending Integer:")) << session.capture().dump();
    session.send_literal("5");
    session.send_key("Enter");
    ASSERT_TRUE(session.wait_until([](const Screen& s) { return s.text(5) == "5" && s.text(6) == "Done!"; }))
        << session.capture().dump();
    session.send_literal("x");
    ASSERT_TRUE(session.wait_for_exit());
    EXPECT_EQ(session.exit_status(), 0);
    EXPECT_EQ(session.stty_after(), session.stty_before());
}

// From a shell with job control, Ctrl-Z really stops the run: the terminal is
// given back (dash, unlike bash, does not set its own modes again, so it reads its
// lines only in the modes that the program found), and fg gives the run its
// terminal and its screen back.
class JobControlTest : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(JobControlTest, SuspendKeyStopsTheRunAndFgContinuesItWhereItWas) {
    TmuxSession session(SessionOptions{.interactive_shell = GetParam()});
    ASSERT_TRUE(session.wait_until([](const Screen& s) { return s.text(1) == "$"; })) << session.capture().dump();
    session.send_literal(session.program_command_line());
    session.send_key("Enter");
    pass_title(session);
    session.send_literal("12");
    ASSERT_TRUE(session.wait_until([](const Screen& s) { return s.text(1) == "Enter Starting Integer:12"; }))
        << session.capture().dump();
    session.send_key("C-z");
    ASSERT_TRUE(session.wait_for_text("Stopped")) << session.capture().dump();
    // The shell reads lines with echo: the terminal is back in the shell's hands.
    session.send_literal("echo shell-$((6*7))");
    session.send_key("Enter");
    ASSERT_TRUE(session.wait_for_text("shell-42")) << session.capture().dump();

    session.send_literal("fg");
    session.send_key("Enter");
    ASSERT_TRUE(session.wait_until([](const Screen& s) {
        return s.text(1) == "Enter Starting Integer:12" && !s.contains("Stopped") && !s.contains("shell-42");
    })) << session.capture().dump();
    EXPECT_EQ(session.cursor(), (Cursor{26, 1}));
    session.send_literal("3");
    session.send_key("Enter");
    ASSERT_TRUE(session.wait_for_text("Enter Ending Integer:")) << session.capture().dump();
    session.send_literal("130");
    session.send_key("Enter");
    ASSERT_TRUE(session.wait_until([](const Screen& s) { return s.text(4) == "127" && s.text(5) == "Done!"; }))
        << session.capture().dump();
    session.send_literal("x");
    // The final clear leaves the cursor at the top left, where the shell's prompt comes.
    ASSERT_TRUE(session.wait_until([](const Screen& s) { return s.text(1) == "$"; })) << session.capture().dump();
    session.send_literal("echo status-$?");
    session.send_key("Enter");
    ASSERT_TRUE(session.wait_for_text("status-0")) << session.capture().dump();
}

// Ctrl-Z during the listing, with no key wait: the stop is acted on from the output.
TEST_P(JobControlTest, SuspendKeyDuringAListingStopsItAndFgGoesOn) {
    TmuxSession session(SessionOptions{.interactive_shell = GetParam()});
    ASSERT_TRUE(session.wait_until([](const Screen& s) { return s.text(1) == "$"; })) << session.capture().dump();
    session.send_literal(session.program_command_line());
    session.send_key("Enter");
    enter_range(session, "1", "2147483647");
    ASSERT_TRUE(session.wait_until(listing_under_way)) << session.capture().dump();
    session.send_key("C-z");
    ASSERT_TRUE(session.wait_for_text("Stopped")) << session.capture().dump();
    session.send_literal("echo shell-$((6*7))");
    session.send_key("Enter");
    ASSERT_TRUE(session.wait_for_text("shell-42")) << session.capture().dump();

    session.send_literal("fg");
    session.send_key("Enter");
    ASSERT_TRUE(session.wait_until([](const Screen& s) {
        return !s.contains("Stopped") && !s.contains("shell-42") && rows_hold_consecutive_primes(s, 1, 24);
    })) << session.capture().dump();
    session.send_key("C-c");
    ASSERT_TRUE(session.wait_until([](const Screen& s) { return s.contains("$"); })) << session.capture().dump();
    session.send_literal("echo status-$?");
    session.send_key("Enter");
    ASSERT_TRUE(session.wait_for_text("status-255")) << session.capture().dump();
}

INSTANTIATE_TEST_SUITE_P(Shells, JobControlTest,
                         ::testing::Values(std::vector<std::string>{"bash", "--norc", "--noprofile", "-i"},
                                           std::vector<std::string>{"dash", "-i"}),
                         [](const ::testing::TestParamInfo<std::vector<std::string>>& shell) {
                             return shell.param.front();
                         });

TEST(NoTerminal, RunWithoutTerminalSaysSoAndChangesNothing) {
    const std::string folder = make_temporary_folder();
    const std::string printer = folder + "/printer";
    for (const std::vector<std::string>& environment :
         {std::vector<std::string>{}, std::vector<std::string>{"LPT1=" + printer}}) {
        const DetachedRun run = run_without_terminal(folder, environment);
        EXPECT_TRUE(run.exited);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.standard_error, "primeprint: no terminal: No such device or address\n");
        EXPECT_EQ(run.standard_output, "");
    }
    EXPECT_FALSE(file_exists(folder + "/LPT1"));
    EXPECT_FALSE(file_exists(printer));
    remove_folder(folder);
}

// The terminal goes away under a run that gets no hang-up signal: the program is
// not the session leader (which alone the kernel signals), and it has the signal
// blocked as well. The end of file on the terminal ends the run as the signal would.
TEST(NoTerminal, TerminalThatGoesAwayEndsTheRunAsAHangUp) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    char slave_name[64];
    ASSERT_EQ(::ptsname_r(master, slave_name, sizeof slave_name), 0);
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 25;
    ::ioctl(master, TIOCSWINSZ, &size);

    const std::string folder = make_temporary_folder();
    std::string program = PRIMEPRINT_BINARY;
    std::string lang = "LANG=C.UTF-8";
    std::string term = "TERM=xterm-256color";
    std::string printer = "LPT1=" + folder + "/printer";
    char* argv[] = {program.data(), nullptr};
    char* envp[] = {lang.data(), term.data(), printer.data(), nullptr};
    sigset_t hang_up;
    sigemptyset(&hang_up);
    sigaddset(&hang_up, SIGHUP);

    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // A session leader whose controlling terminal is the slave; it outlives the
        // hang-up and passes on how the program ended. The master must be closed
        // here, or closing it in the test would hang nothing up.
        ::close(master);
        ::close(report[0]);
        ::setsid();
        [[maybe_unused]] const int slave = ::open(slave_name, O_RDWR);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::signal(SIGHUP, SIG_IGN);
        const pid_t run = ::fork();
        if (run == 0) {
            ::signal(SIGHUP, SIG_DFL);
            ::sigprocmask(SIG_BLOCK, &hang_up, nullptr);
            ::execve(argv[0], argv, envp);
            ::_exit(127);
        }
        [[maybe_unused]] const ssize_t reported = ::write(report[1], &run, sizeof run);
        ::close(report[1]);
        int run_status = 0;
        ::waitpid(run, &run_status, 0);
        ::_exit(WIFSIGNALED(run_status) ? 128 + WTERMSIG(run_status) : WEXITSTATUS(run_status));
    }
    ASSERT_GT(pid, 0);
    ::close(report[1]);
    pid_t run = -1;
    ASSERT_EQ(::read(report[0], &run, sizeof run), static_cast<ssize_t>(sizeof run));
    ::close(report[0]);

    std::string seen;
    const auto deadline = std::chrono::steady_clock::now() + default_bound;
    while (seen.find(key_prompt) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd readable{master, POLLIN, 0};
        if (::poll(&readable, 1, 100) > 0) {
            char buffer[4096];
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n > 0) {
                seen.append(buffer, static_cast<std::size_t>(n));
            }
        }
    }
    EXPECT_NE(seen.find(key_prompt), std::string::npos) << seen;
    ::close(master);

    int status = 0;
    pid_t done = 0;
    while ((done = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline + 10s) {
        std::this_thread::sleep_for(20ms);
    }
    if (done == 0) {
        ::kill(run, SIGKILL);
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        ADD_FAILURE() << "the run went on without its terminal";
    } else {
        EXPECT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 128 + SIGHUP);
    }
    remove_folder(folder);
}

}  // namespace
}  // namespace pp::e2e
