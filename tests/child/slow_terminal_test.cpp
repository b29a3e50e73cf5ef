// A terminal that stops taking bytes never holds the listing: the view keeps
// the rest of its frame and skips the frames that would have followed, and only
// a key wait (and the stop) waits for the terminal, serving the interrupt key
// meanwhile. The terminal here is the pty driver's, which reads nothing while
// the test does not wait on it; what it got is played back in tmux.
#include <gtest/gtest.h>

#include <csignal>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/child/built_program.hpp"
#include "tests/support/test_files.hpp"
#include "tests/support/tmux_driver.hpp"

namespace pp::testing {
namespace {

// [1, 10^8] draws some two hundred frames of 300 to 400 bytes (each row's new
// digits), more than twice what a pseudo-terminal holds (about 20 KB on Linux
// in writes of that size): the terminal is full well before the listing ends.
// (A shorter listing, on an idle machine, may end before it has drawn that
// much, and leave the terminal room for the last frame.)
constexpr const char* last_value = "100000000";
constexpr const char* last_prime = "99999989";
const std::string printer_end = std::string(last_prime) + "\r\nDone!\r\n";

std::string file_tail(const std::string& path, std::size_t count) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error || size < count) {
        return {};
    }
    const std::string all = read_file(path);
    return all.substr(all.size() - count);
}

// Whether the process has ended, seen without reading its terminal (which the
// driver's waits would do): a zombie, or gone.
bool has_ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pid_field;
    std::string name;
    std::string state;
    stat >> pid_field >> name >> state;
    return !stat || state == "Z";
}

// Waits up to bound for the process to end, reading nothing of its terminal.
bool ends_unread(pid_t pid, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!has_ended(pid) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return has_ended(pid);
}

class SlowTerminal : public ::testing::Test {
protected:
    // Types the range and then reads nothing more until the whole listing is on
    // the printer; true when it got there.
    bool list_with_the_terminal_stopped() {
        if (!run.wait_for_output("Press any key when ready")) {
            return false;
        }
        run.type(std::string("x1\r") + last_value + "\r");
        const std::string printer = run.directory() + "/LPT1";
        const auto deadline = std::chrono::steady_clock::now() + exit_bound;
        while (file_tail(printer, printer_end.size()) != printer_end && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        bytes_while_stopped = run.terminal_bytes();
        return file_tail(printer, printer_end.size()) == printer_end;
    }

    PtyDriver run{built_program({.keep_terminal_modes = true})};
    std::size_t bytes_while_stopped = 0;
};

TEST_F(SlowTerminal, TheListingGoesOnToItsEndAndTheTerminalThenGetsTheRestAndAFrameOfTheModel) {
    ASSERT_TRUE(list_with_the_terminal_stopped());
    // The final key wait waits for the terminal: the run is still there.
    ASSERT_FALSE(ends_unread(run.pid(), std::chrono::milliseconds(200)));

    // The reader goes on: the rest of the frame that was cut, then a frame of
    // the model as it is now, with the final prompt.
    ASSERT_TRUE(run.wait_for_output("Press any key when ready", output_bound));
    // The frame with the prompt is whole once the cursor is shown again at its
    // end (its rows come from the cursor's up, the prompt's first).
    ASSERT_TRUE(run.wait_until(
        [&] {
            const std::string& bytes = run.terminal_output();
            return bytes.find("ready", bytes_while_stopped) != std::string::npos && bytes.ends_with("\x1b[?25h");
        },
        output_bound));
    const std::string before_the_key = run.terminal_output();
    run.type("x");
    ASSERT_TRUE(run.wait_for_exit(exit_bound));
    EXPECT_EQ(run.exit_status(), 0);

    // The screen before the final key, as the terminal shows it: the listing's
    // last value, then "Done!" with the prompt over row 24.
    const e2e::Screen screen = e2e::played_back(before_the_key);
    EXPECT_EQ(screen.text(23), last_prime) << screen.dump();
    EXPECT_EQ(screen.text(24), "Done!                   Press any key when ready") << screen.dump();
}

TEST_F(SlowTerminal, AKeyWaitWaitsForTheTerminalAndStillServesTheInterruptKey) {
    ASSERT_TRUE(list_with_the_terminal_stopped());
    // How many frames the listing sent depends on how fast it ran: the queue
    // is filled up here (NUL bytes, which a terminal ignores), so that the
    // stop's frame cannot go out, whatever room the listing left.
    run.fill_output_queue('\0');
    run.type("\x03");
    ASSERT_FALSE(ends_unread(run.pid(), std::chrono::milliseconds(200))) << "the stop waits for the terminal too";
    ASSERT_TRUE(run.wait_for_exit(exit_bound));
    EXPECT_EQ(run.exit_status(), 255);
    const e2e::Screen screen = e2e::played_back(run.terminal_output());
    EXPECT_NE(screen.dump().find("^C"), std::string::npos) << screen.dump();
}

TEST_F(SlowTerminal, ATerminationSignalEndsARunThatWaitsForTheTerminal) {
    ASSERT_TRUE(list_with_the_terminal_stopped());
    run.send_signal(SIGTERM);
    // Nothing is read meanwhile: the run must end without the terminal's help.
    ASSERT_TRUE(ends_unread(run.pid(), exit_bound));
    ASSERT_TRUE(run.wait_for_exit(exit_bound));
    EXPECT_EQ(run.exit_signal(), SIGTERM);
}

}  // namespace
}  // namespace pp::testing
