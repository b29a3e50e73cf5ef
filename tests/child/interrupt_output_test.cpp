// The interrupt key while the terminal is behind (it has stopped reading, and
// the view holds the rest of a frame back): whatever screen output is still
// queued for the terminal at that moment must reach it, or the program's idea of
// the screen and the real one part, and the final screen shows values that were
// never listed. The run's terminal output is played back in tmux to see the
// screen that a person would be left with.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/child/built_program.hpp"
#include "tests/reference/literal_prime_test.hpp"
#include "tests/support/test_files.hpp"
#include "tests/support/tmux_driver.hpp"

namespace pp::testing {
namespace {

using e2e::pc_attribute;
using e2e::Screen;

bool prime(long n) { return reference::mended_literal_is_prime(static_cast<std::int32_t>(n)); }

long next_prime(long n) {
    do {
        ++n;
    } while (!prime(n));
    return n;
}

bool all_digits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// The size of a file, 0 while it is not there.
std::uintmax_t file_size(const std::string& path) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

TEST(InterruptKey, OutputQueuedForTheTerminalIsNotLost) {
    PtyDriver run(built_program());
    ASSERT_TRUE(run.wait_for_output("Press any key when ready"));
    run.type("x1\r2147483647\r");
    // The terminal stops reading: the screen output fills the terminal's queue,
    // and the listing goes on far beyond what the queue holds (sixteen megabytes of
    // printer lines are some fifty frames) while the view keeps a frame back.
    const std::string printer_path = run.directory() + "/LPT1";
    const auto deadline = std::chrono::steady_clock::now() + output_bound;
    while (file_size(printer_path) < (std::uintmax_t{16} << 20) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GE(file_size(printer_path), std::uintmax_t{16} << 20);
    run.type("\x03");
    ASSERT_TRUE(run.wait_for_exit(exit_bound));
    EXPECT_EQ(run.exit_status(), 255);

    // The screen that a person is left with, as tmux draws it from the bytes.
    const Screen screen = e2e::played_back(run.terminal_output());
    ASSERT_EQ(screen.rows(), 25);
    int notice = 25;
    while (notice > 1 && screen.text(notice).empty()) {
        --notice;
    }
    ASSERT_EQ(screen.text(notice), "^C") << screen.dump();
    ASSERT_EQ(notice, 24) << screen.dump();  // the listing has filled the screen, and the notice's line end scrolled it
    // Every row above the notice holds the next prime after the row above it.
    for (int row = 1; row < notice; ++row) {
        ASSERT_TRUE(all_digits(screen.text(row))) << screen.dump();
        const long value = std::stol(screen.text(row));
        EXPECT_TRUE(prime(value)) << "row " << row << "\n" << screen.dump();
        if (row > 1) {
            EXPECT_EQ(value, next_prime(std::stol(screen.text(row - 1)))) << "row " << row << "\n" << screen.dump();
        }
    }
    // What was written stands white on blue, the notice as well.
    std::string not_white_on_blue;
    for (int row = 1; row <= notice; ++row) {
        for (int column = 1; column <= static_cast<int>(screen.text(row).size()); ++column) {
            if (const int attribute = pc_attribute(screen.cell(column, row)); attribute != 0x1F) {
                not_white_on_blue += " " + std::to_string(column) + "," + std::to_string(row) + "=" +
                                     std::to_string(attribute);
            }
        }
    }
    EXPECT_EQ(not_white_on_blue, "");
    // The value drawn last never reached the printer; the one before it did.
    const std::string printer = read_file(run.directory() + "/LPT1");
    const std::string last_shown = screen.text(notice - 1);
    const std::string before_it = screen.text(notice - 2);
    const std::string tail = "\r\n" + before_it + "\r\n";
    ASSERT_GE(printer.size(), tail.size());
    EXPECT_EQ(printer.substr(printer.size() - tail.size()), tail) << "last shown: " << last_shown;
}

}  // namespace
}  // namespace pp::testing
