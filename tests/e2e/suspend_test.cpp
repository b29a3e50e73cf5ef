// The built program in tmux when it is stopped and continued: the suspend key
// in a pane without job control, a stop and continue by someone else who used the
// terminal meanwhile, the suspend key and fg in shells with job control, at a
// prompt and during the listing, and bg, which leaves it stopped until fg.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/e2e_steps.hpp"
#include "tests/support/processes.hpp"

namespace pp::e2e {
namespace {

// In a tmux pane the process group is orphaned, so the kernel discards the stop
// of Ctrl-Z: the terminal is given back and at once taken again.
TEST(Suspend, SuspendKeyWithoutJobControlLeavesTheRunWorking) {
    TmuxSession session;
    ASSERT_TRUE(reach_first_prompt(session));
    session.send_key("C-z");
    session.send_literal("3");
    ASSERT_TRUE(shows(session, row_is(1, typed_line(first_prompt, "3")), "the digit typed after the suspend key"));
    session.send_key("C-z");
    session.send_key("Enter");
    ASSERT_TRUE(shows(session, row_is(2, std::string(second_prompt)), "the second prompt"));
    session.send_literal("5");
    session.send_key("Enter");
    ASSERT_TRUE(shows(
        session, [](const Screen& s) { return s.text(5) == "5" && s.text(6) == done_mark; }, "5 and \"Done!\""));
    ASSERT_TRUE(finish(session));
    EXPECT_EQ(session.stty_after(), session.stty_before());
}

termios terminal_modes(const std::string& tty) {
    termios modes{};
    const int fd = ::open(tty.c_str(), O_RDWR | O_NOCTTY);
    EXPECT_GE(fd, 0) << tty;
    EXPECT_EQ(::tcgetattr(fd, &modes), 0);
    ::close(fd);
    return modes;
}

bool title_screen_shown(const Screen& screen) {
    return key_prompt_shown(screen) && screen.text(10) == std::string(29, ' ') + std::string(title);
}

// Someone else stops the run, uses the terminal (clears it, turns line editing
// back on) and continues it: the program takes the terminal again and redraws.
TEST(Suspend, ContinuedRunTakesTheTerminalAgainAndRedraws) {
    TmuxSession session;
    ASSERT_TRUE(shows(session, key_prompt_shown, "the title's key-wait prompt"));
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
        const ssize_t written = ::write(fd, clear, sizeof clear - 1);
        ::close(fd);
        ASSERT_EQ(written, static_cast<ssize_t>(sizeof clear - 1));
    }
    ASSERT_TRUE(shows(session, [](const Screen& screen) { return !key_prompt_shown(screen); }, "the cleared screen"));

    ASSERT_EQ(::kill(pid, SIGCONT), 0);
    ASSERT_TRUE(shows(session, title_screen_shown, "the title screen drawn again"));
    EXPECT_EQ(terminal_modes(tty).c_lflag & (ICANON | ECHO), 0u);
    EXPECT_EQ(session.cursor(), (Cursor{1, 25}));

    // Keys arrive one by one again, without echo.
    session.send_literal("x");
    ASSERT_TRUE(shows(session, row_is(1, std::string(first_prompt)), "the first prompt"));
    session.send_literal("5");
    ASSERT_TRUE(shows(session, row_is(1, typed_line(first_prompt, "5")), "the typed digit"));
}

// ------------------------------------------------- the suspend key and fg

// Where the suspend key comes: while a number is typed, or during a listing that
// then runs to its end or is broken off after fg.
enum class SuspendPhase { typing, listing_to_its_end, endless_listing };

struct SuspendCase {
    const char* name;
    std::vector<std::string> shell;
    SuspendPhase phase;
};

void PrintTo(const SuspendCase& c, std::ostream* out) { *out << c.name; }

const std::vector<std::string> bash = {"bash", "--norc", "--noprofile", "-i"};
const std::vector<std::string> dash = {"dash", "-i"};

const SuspendCase suspend_cases[] = {
    {"bash_at_a_prompt", bash, SuspendPhase::typing},
    {"bash_during_the_listing", bash, SuspendPhase::listing_to_its_end},
    {"bash_during_an_endless_listing", bash, SuspendPhase::endless_listing},
    // dash does not set the terminal's modes again itself: whatever the program
    // leaves is what its commands see.
    {"dash_at_a_prompt", dash, SuspendPhase::typing},
    {"dash_during_the_listing", dash, SuspendPhase::listing_to_its_end},
    {"dash_during_an_endless_listing", dash, SuspendPhase::endless_listing},
};

// Nothing that the shell wrote or was typed to it while the run was stopped.
bool nothing_of_the_shell(const Screen& s) { return !s.contains("Stopped") && !s.contains("$") && !s.contains("stty"); }

class SuspendTest : public ::testing::TestWithParam<SuspendCase> {};

// From a shell with job control, Ctrl-Z really stops the run: the terminal is
// given back in the modes that the program found, and fg gives the run its
// terminal and its screen back.
TEST_P(SuspendTest, SuspendKeyStopsTheRunAndFgBringsTheWholeScreenBack) {
    const SuspendCase& c = GetParam();
    TmuxSession session(SessionOptions{.interactive_shell = c.shell});
    ShellSteps shell(session);
    ASSERT_TRUE(shell.ready());
    const std::string modes = shell.terminal_modes();
    ASSERT_FALSE(modes.empty());
    shell.start_program();

    std::int64_t first = 1;
    std::int64_t last = c.phase == SuspendPhase::endless_listing ? endless_last : long_last;
    switch (c.phase) {
    case SuspendPhase::typing:
        first = 123;
        last = 130;
        ASSERT_TRUE(reach_first_prompt(session));
        session.send_literal("12");
        ASSERT_TRUE(shows(session, row_is(1, typed_line(first_prompt, "12")), "the typed digits"));
        break;
    case SuspendPhase::listing_to_its_end:
        ASSERT_TRUE(enter_range(session, "1", std::to_string(last)));
        ASSERT_TRUE(listing_under_way(session));
        break;
    case SuspendPhase::endless_listing:
        ASSERT_TRUE(enter_range(session, "1", std::to_string(last)));
        ASSERT_TRUE(shows(session, listing_fills_twenty_rows, "a screenful of the listing", long_bound));
        break;
    }
    session.send_key("C-z");
    ASSERT_TRUE(shows(session, [](const Screen& s) { return s.contains("Stopped"); }, "the shell's note"));
    ASSERT_TRUE(shell.ready());
    EXPECT_EQ(shell.terminal_modes(), modes) << "the suspended run did not give the terminal back";
    if (c.phase == SuspendPhase::listing_to_its_end) {
        ASSERT_EQ(read_file(session.path("LPT1")).find(done_mark), std::string::npos)
            << "the listing had ended before the suspend key";
    }

    session.send_literal("fg");
    session.send_key("Enter");
    switch (c.phase) {
    case SuspendPhase::typing:
        ASSERT_TRUE(shows(
            session,
            [](const Screen& s) { return s.text(1) == typed_line(first_prompt, "12") && last_text_row(s) == 1; },
            "the first prompt with the typed digits alone on the screen"));
        EXPECT_EQ(session.cursor(), (Cursor{26, 1}));
        ASSERT_TRUE(answer(session, 1, typed_line(first_prompt, "12"), "3", second_prompt));
        ASSERT_TRUE(answer(session, 2, second_prompt, "130", "Primes between 123 and 130:"));
        ASSERT_TRUE(at_final_key_wait(session));
        EXPECT_EQ(session.capture().text(4), "127");
        EXPECT_EQ(session.capture().text(5), done_mark);
        session.send_literal("x");
        // The final clear leaves the cursor at the top left, where the shell's prompt comes.
        ASSERT_TRUE(shows(session, row_is(1, "$"), "the shell's prompt on row 1"));
        break;
    case SuspendPhase::listing_to_its_end:
        ASSERT_TRUE(shows(
            session, [](const Screen& s) { return !s.text(1).empty() && nothing_of_the_shell(s); },
            "the listing again, with nothing of the shell's"));
        ASSERT_TRUE(at_final_key_wait(session));
        EXPECT_EQ(final_screen_mismatches(session.capture(), printer_stream(first, last)), "");
        session.send_literal("x");
        break;
    case SuspendPhase::endless_listing:
        ASSERT_TRUE(shows(
            session, [](const Screen& s) { return nothing_of_the_shell(s) && rows_hold_consecutive_primes(s, 1, 24); },
            "the listing again on rows 1-24, with nothing of the shell's"));
        session.send_key("C-c");
        break;
    }
    ASSERT_TRUE(shell.ready());
    const bool broken_off = c.phase == SuspendPhase::endless_listing;
    EXPECT_EQ(shell.last_status(), broken_off ? 255 : 0);
    EXPECT_EQ(shell.terminal_modes(), modes);
    const std::string printer = read_file(session.path("LPT1"));
    if (broken_off) {
        EXPECT_TRUE(whole_statements_of(printer, stream_through_last_line(printer, first, last)));
    } else {
        EXPECT_TRUE(same_bytes(printer, printer_stream(first, last)));
    }
}

INSTANTIATE_TEST_SUITE_P(Shells, SuspendTest, ::testing::ValuesIn(suspend_cases), CaseName());

// ------------------------------------------------- bg: the background job

struct BackgroundCase {
    const char* name;
    std::vector<std::string> shell;
    // Where the run is when it goes to the background: started there
    // (primeprint &), or suspended with Ctrl-Z in the middle of a listing.
    bool started_there;
    // Started with SIGTTOU ignored, as programs in a tmux pane are: the kernel
    // then lets a background job set the terminal's modes, and stops nothing.
    bool terminal_stops_ignored;
};

void PrintTo(const BackgroundCase& c, std::ostream* out) { *out << c.name; }

const BackgroundCase background_cases[] = {
    {"bash_started_in_the_background", bash, true, false},
    {"bash_suspended_mid_listing", bash, false, false},
    {"bash_suspended_mid_listing_terminal_stops_ignored", bash, false, true},
    // dash leaves the terminal's modes as the stopped job left them: a run that
    // touched them in the background would show here.
    {"dash_started_in_the_background", dash, true, false},
    {"dash_started_in_the_background_terminal_stops_ignored", dash, true, true},
    {"dash_suspended_mid_listing", dash, false, false},
    {"dash_suspended_mid_listing_terminal_stops_ignored", dash, false, true},
};

class BackgroundTest : public ::testing::TestWithParam<BackgroundCase> {};

// bg continues the job in the background: it stops again at once, every time,
// with the terminal untouched, and goes on only when fg brings it back.
TEST_P(BackgroundTest, BgStopsTheRunAgainUntilFgBringsItBack) {
    const BackgroundCase& c = GetParam();
    TmuxSession session(SessionOptions{.interactive_shell = c.shell});
    ShellSteps shell(session);
    ASSERT_TRUE(shell.ready());
    const std::string modes = shell.terminal_modes();
    ASSERT_FALSE(modes.empty());
    const std::string program =
        (c.terminal_stops_ignored ? "exec env --ignore-signal=TTOU " : "exec ") + session.program_command_line();
    pid_t pid = -1;
    if (c.started_there) {
        ASSERT_TRUE(shell.run("(" + program + ") & echo $! > pid"));
        pid = std::atoi(read_file(session.path("pid")).c_str());
    } else {
        session.send_literal("(" + program + ")");
        session.send_key("Enter");
        ASSERT_TRUE(enter_range(session, "1", std::to_string(long_last)));
        ASSERT_TRUE(listing_under_way(session));
        session.send_key("C-z");
        ASSERT_TRUE(shows(session, [](const Screen& s) { return s.contains("Stopped"); }, "the shell's note"));
        ASSERT_TRUE(shell.ready());
        ASSERT_TRUE(shell.run("jobs -p > pid"));
        pid = std::atoi(read_file(session.path("pid")).c_str());
    }
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(reaches_state(pid, 'T'));
    EXPECT_EQ(shell.terminal_modes(), modes) << "the stopped run touched the terminal";
    const std::size_t printed = read_file(session.path("LPT1")).size();
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(shell.run("bg"));
        // bg has sent SIGCONT: stopped now is stopped again.
        ASSERT_TRUE(reaches_state(pid, 'T')) << "round " << round;
        EXPECT_EQ(shell.terminal_modes(), modes) << "round " << round;
        EXPECT_EQ(read_file(session.path("LPT1")).size(), printed) << "the run went on in the background";
    }
    session.send_literal("fg");
    session.send_key("Enter");
    if (c.started_there) {
        ASSERT_TRUE(shows(session, key_prompt_shown, "the title's key-wait prompt"));
        session.send_literal("x");
        ASSERT_TRUE(answer(session, 1, first_prompt, "1", second_prompt));
        ASSERT_TRUE(answer(session, 2, second_prompt, "10", "Primes between 1 and 10:"));
    } else {
        ASSERT_TRUE(shows(
            session, [](const Screen& s) { return !s.text(1).empty() && nothing_of_the_shell(s); },
            "the listing again, with nothing of the shell's"));
    }
    ASSERT_TRUE(at_final_key_wait(session));
    session.send_literal("x");
    ASSERT_TRUE(shell.ready());
    EXPECT_EQ(shell.last_status(), 0);
    EXPECT_EQ(shell.terminal_modes(), modes);
    const std::int64_t last = c.started_there ? 10 : long_last;
    EXPECT_TRUE(same_bytes(read_file(session.path("LPT1")), printer_stream(1, last)));
}

INSTANTIATE_TEST_SUITE_P(Shells, BackgroundTest, ::testing::ValuesIn(background_cases), CaseName());

// How a zombie ended, as waitpid would give it (the exit_code field of
// /proc/PID/stat); nothing once its parent has reaped it.
std::optional<int> zombie_status(pid_t pid) {
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos) {
        return std::nullopt;
    }
    // The fields after the name, from the state (field 3) to exit_code (field 52).
    std::istringstream fields(stat.substr(name_end + 1));
    std::vector<std::string> words{std::istream_iterator<std::string>(fields), std::istream_iterator<std::string>()};
    constexpr std::size_t exit_code_index = 52 - 3;
    if (words.size() <= exit_code_index || words[0] != "Z") {
        return std::nullopt;
    }
    return std::stoi(words[exit_code_index]);
}

// kill %1 sends a stopped job SIGTERM and then SIGCONT: the run, continued in
// the background, ends by the signal instead of stopping again for the terminal.
TEST(Background, AStoppedJobThatIsKilledEndsByTheSignal) {
    TmuxSession session(SessionOptions{.interactive_shell = bash});
    ShellSteps shell(session);
    ASSERT_TRUE(shell.ready());
    const std::string modes = shell.terminal_modes();
    ASSERT_TRUE(shell.run(session.program_command_line() + " & echo $! > pid"));
    const pid_t pid = std::atoi(read_file(session.path("pid")).c_str());
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(reaches_state(pid, 'T'));
    ASSERT_TRUE(shell.run("kill %1"));
    // Ended, not stopped again: gone, or a zombie that the shell has not reaped.
    ASSERT_TRUE(pp::testing::wait_until({pid}, &pp::testing::has_ended)) << "state '" << process_state(pid) << "'";
    // The shell reaps in its own time, and until it has, it still holds the job
    // as stopped (a wait then answers 150 at once): the zombie tells its end.
    if (const std::optional<int> status = zombie_status(pid)) {
        EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << "wait status " << *status;
    } else {
        ASSERT_TRUE(shell.run("wait " + std::to_string(pid) + "; echo $? > status"));
        EXPECT_EQ(read_file(session.path("status")), "143\n");
    }
    EXPECT_EQ(shell.terminal_modes(), modes);
}

}  // namespace
}  // namespace pp::e2e
