// A run started in the background of its terminal: it waits, stopped, until it
// is brought to the foreground, and then runs as usual; where it cannot be
// brought there (an orphaned job) it says so and ends before it draws or creates
// the printer.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <string>

#include "tests/child/message_location.hpp"
#include "tests/child/built_program.hpp"
#include "tests/support/terminal_modes.hpp"
#include "tests/support/test_files.hpp"

namespace pp::testing {
namespace {

constexpr const char* title_prompt = "Press any key when ready";

struct BackgroundCase {
    const char* name;
    bool ignore_terminal_stops;
};

void PrintTo(const BackgroundCase& c, std::ostream* out) { *out << c.name; }

const BackgroundCase background_cases[] = {
    // As in a tmux pane, whose programs begin with both ignored.
    {"terminal_stops_ignored", true},
    {"default_dispositions", false},
};

class BackgroundJob : public ::testing::TestWithParam<BackgroundCase> {};

TEST_P(BackgroundJob, StopsUntilBroughtToTheForegroundThenRunsAsUsual) {
    PtyDriver run(built_program({.keep_terminal_modes = true,
                                  .job = PtyJob::background,
                                  .ignore_terminal_stops = GetParam().ignore_terminal_stops}));
    ASSERT_TRUE(run.wait_for_output(title_prompt, output_bound)) << run.standard_error();
    EXPECT_EQ(run.stop_signal(), SIGTTOU);
    run.type("x1\r10\rx");
    ASSERT_TRUE(run.wait_for_exit(exit_bound));
    EXPECT_EQ(run.exit_status(), 0) << "signal " << run.exit_signal();
    EXPECT_EQ(run.standard_error(), "");
    EXPECT_TRUE(same_modes(run.modes(), run.found_modes()));
    EXPECT_EQ(read_file(run.directory() + "/LPT1"),
              "Enter Starting Integer:1\r\nEnter Ending Integer:10\r\nPrimes between 1 and 10:\r\n"
              "2\r\n3\r\n5\r\n7\r\nDone!\r\n");
}

INSTANTIATE_TEST_SUITE_P(Jobs, BackgroundJob, ::testing::ValuesIn(background_cases),
                         [](const ::testing::TestParamInfo<BackgroundCase>& c) { return std::string(c.param.name); });

class OrphanedJob : public ::testing::TestWithParam<BackgroundCase> {};

TEST_P(OrphanedJob, SaysItIsNotTheForegroundJobAndEndsWithOneBeforeAnythingChanges) {
    // The job's status, from the shell that runs it: nobody else can wait for it.
    PtyDriver run(built_program({.command = {"/bin/sh", "-c", "\"$0\"; echo $? >status"},
                                 .keep_terminal_modes = true,
                                 .job = PtyJob::orphaned_background,
                                 .ignore_terminal_stops = GetParam().ignore_terminal_stops}));
    const std::string status_path = run.directory() + "/status";
    struct stat status {};
    ASSERT_TRUE(run.wait_until([&] { return read_file(status_path).find('\n') != std::string::npos; }))
        << run.standard_error();
    run.wait_until([&] { return run.standard_error().find('\n') != std::string::npos; });
    EXPECT_EQ(read_file(status_path), "1\n");
    EXPECT_EQ(run.standard_error(), "primeprint: not the terminal's foreground job\n");
    EXPECT_EQ(run.terminal_output(), "");
    EXPECT_TRUE(same_modes(run.modes(), run.found_modes()));
    EXPECT_NE(::stat((run.directory() + "/LPT1").c_str(), &status), 0) << "the printer was created";
}

INSTANTIATE_TEST_SUITE_P(Jobs, OrphanedJob, ::testing::ValuesIn(background_cases),
                         [](const ::testing::TestParamInfo<BackgroundCase>& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace pp::testing
