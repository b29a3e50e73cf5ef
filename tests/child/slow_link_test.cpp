// A terminal behind a slow link, as a serial console at 4800 baud is: the line's
// speed says 480 bytes a second and the terminal is read no faster. What a
// person presses shows soon after the key: the view writes no further ahead of
// the link than a moment of it, so an echo or ^C never queues behind the rest
// of a stale frame, and the frames themselves are small. The bound here is the
// contract's, generous beside the half second that the frames take.
#include <gtest/gtest.h>

#include <termios.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "tests/child/built_program.hpp"
#include "tests/support/pty_driver.hpp"
#include "tests/support/test_files.hpp"

namespace pp::testing {
namespace {

constexpr std::size_t link_rate = 480;
constexpr auto shows_soon = std::chrono::seconds(2);

PtyOptions on_a_slow_link() {
    return built_program({.terminal_read_rate = link_rate, .terminal_speed = B4800});
}

// Types keys; then whether what the terminal shows after them holds text
// within the bound.
::testing::AssertionResult shows_soon_after(PtyDriver& run, std::string_view keys, std::string_view text) {
    const std::size_t from = run.terminal_text().size();
    run.type(keys);
    if (run.wait_until([&] { return run.terminal_text().find(text, from) != std::string::npos; }, shows_soon)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "shown after the keys: " << run.terminal_text().substr(from);
}

// Pressed once the run has taken the title key (its first prompt is on the
// printer), while the terminal still has the clear after it to show.
TEST(SlowLink, TheInterruptKeyRightAfterTheTitleKeyShowsSoon) {
    PtyDriver run(on_a_slow_link());
    ASSERT_TRUE(run.wait_for_output("Press any key when ready", output_bound));
    run.type("x");
    const std::string printer = run.directory() + "/LPT1";
    ASSERT_TRUE(run.wait_until([&] { return read_file(printer).find("Integer:") != std::string::npos; }, output_bound));
    EXPECT_TRUE(shows_soon_after(run, "\x03", "^C"));
    ASSERT_TRUE(run.wait_for_exit(exit_bound));
    EXPECT_EQ(run.exit_status(), 255);
}

TEST(SlowLink, ADigitTypedAsSoonAsThePromptShowsEchoesSoon) {
    PtyDriver run(on_a_slow_link());
    ASSERT_TRUE(run.wait_for_output("Press any key when ready", output_bound));
    run.type("x");
    ASSERT_TRUE(run.wait_for_output("Integer:", output_bound));
    EXPECT_TRUE(shows_soon_after(run, "7", "7"));
    run.type("\r9\r");
    ASSERT_TRUE(run.wait_for_output("Done!", output_bound));
    run.type("x");
    ASSERT_TRUE(run.wait_for_exit(exit_bound));
    EXPECT_EQ(run.exit_status(), 0);
}

// A listing draws frames far faster than the link carries them: without the
// bound, the terminal's queue (some 20 KB, 40 s of this link) would fill, and
// ^C would show when it had drained.
TEST(SlowLink, TheInterruptKeyDuringALongListingShowsSoon) {
    PtyDriver run(on_a_slow_link());
    ASSERT_TRUE(run.wait_for_output("Press any key when ready", output_bound));
    run.type("x1\r2000000000\r");
    const std::string printer = run.directory() + "/LPT1";
    // The listing has gone on for a while: far more frames than the link took.
    ASSERT_TRUE(run.wait_until(
        [&] {
            std::error_code error;
            return std::filesystem::file_size(printer, error) > 2'000'000 && !error;
        },
        output_bound));
    EXPECT_TRUE(shows_soon_after(run, "\x03", "^C"));
    ASSERT_TRUE(run.wait_for_exit(exit_bound));
    EXPECT_EQ(run.exit_status(), 255);
}

}  // namespace
}  // namespace pp::testing
