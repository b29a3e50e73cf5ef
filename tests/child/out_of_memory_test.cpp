// Memory that runs out at start-up: under a small address-space limit, on the
// largest terminal with a terminal type whose cursor addresses are tabled, every
// limit ends the run either before the program is loaded (the system's loader
// fails, and leaves no trace), or with one plain line and status 1 and the
// terminal as found, or with a run that starts; on a window too small, the size is
// what every limit's run says.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <string>

#include "tests/child/message_location.hpp"
#include "tests/child/built_program.hpp"
#include "tests/child/sanitizer_build.hpp"
#include "tests/support/terminal_modes.hpp"
#include "tests/support/test_files.hpp"

// The sanitizer's runtime cannot start under a small address-space limit:
// these runs are the plain build's alone, and the sanitizer build has none of
// them rather than a skip.
#ifndef PRIMEPRINT_TEST_UNDER_SANITIZER
namespace pp::testing {
namespace {

constexpr const char* title_prompt = "Press any key when ready";

// The built program under an address-space limit, on a terminal of this size.
PtyOptions limited_run(int kilobytes, unsigned short columns, unsigned short rows, std::string arguments = "") {
    return built_program({.command = {"/bin/sh", "-c",
                                      "ulimit -v " + std::to_string(kilobytes) + " && exec \"$0\" " + arguments},
                          .environment = {"TERM=vt52"},
                          .keep_terminal_modes = true,
                          .columns = columns,
                          .rows = rows});
}

// Whether the program, loaded under this limit, answers --version, which needs
// nothing beyond the loaded program.
bool answers_under(int kilobytes) {
    PtyDriver probe(limited_run(kilobytes, 80, 25, "--version"));
    return probe.wait_for_exit(exit_bound) && probe.exit_status() == 0 &&
           probe.standard_output().rfind("primeprint ", 0) == 0;
}

// Below some limit the system's loader cannot load the program at all, and
// where it barely fits, it may fail in its own words with status 127 (Debian
// 12's "error while loading shared libraries", Debian 13's bare "out of
// memory", either's "cannot allocate TLS data structures for initial thread"
// once the libraries are mapped) or be killed by SIGSEGV when the stack it
// runs on cannot grow.
// Where that limit lies moves from run to run by the few pages of stack that
// the kernel shifts at random (up to 8 KiB), so the loader's band is taken as
// the lowest limit that --version answers under, found by halving, and a
// margin of twice that shift. Nothing in the band is primeprint's.
constexpr int stack_shift_margin_kilobytes = 16;
int loader_band_end() {
    int failing = 1000;
    int answering = 60000;
    if (!answers_under(answering)) {
        ADD_FAILURE() << "the program does not answer --version under ulimit -v " << answering;
        return answering;
    }
    while (answering - failing > 4) {
        const int middle = (failing + answering) / 2;
        (answers_under(middle) ? answering : failing) = middle;
    }
    return answering + stack_shift_margin_kilobytes;
}

// What a run that the loader ended may show: the loader's words or a signal,
// never primeprint's line, and nothing on the terminal.
void expect_loader_failure(const PtyDriver& run) {
    const std::string& words = run.standard_error();
    if (run.exit_signal() == 0) {
        EXPECT_EQ(run.exit_status(), 127) << words;
        EXPECT_TRUE(words.find("error while loading shared libraries") != std::string::npos ||
                    words.find("out of memory") != std::string::npos ||
                    words.find("cannot allocate TLS data structures for initial thread") != std::string::npos)
            << words;
    }
    EXPECT_NE(words.rfind("primeprint: ", 0), 0u) << words;
    EXPECT_EQ(run.terminal_output(), "");
}

// Whether a run under a limit in the loader's band ended in the loader rather
// than in primeprint, which may load there too.
bool loader_ended(const PtyDriver& run, int kilobytes, int band_end) {
    return kilobytes < band_end && (run.exit_signal() != 0 || run.exit_status() != 1);
}

TEST(OutOfMemory, EveryLimitEndsPlainlyWithTheTerminalAsFound) {
    const int band_end = loader_band_end();
    int out_of_memory_runs = 0;
    int loader_failures = 0;
    bool started = false;
    for (int kilobytes = 3000; kilobytes <= 60000 && !started; kilobytes += 128) {
        SCOPED_TRACE("ulimit -v " + std::to_string(kilobytes));
        PtyDriver run(limited_run(kilobytes, 256, 256));
        if (run.wait_for_output(title_prompt, output_bound)) {
            started = true;
            run.send_signal(SIGTERM);
        }
        ASSERT_TRUE(run.wait_for_exit(exit_bound));
        EXPECT_TRUE(same_modes(run.modes(), run.found_modes()));
        if (started) {
            EXPECT_EQ(run.exit_signal(), SIGTERM);
            continue;
        }
        struct stat status {};
        EXPECT_NE(::stat((run.directory() + "/LPT1").c_str(), &status), 0) << "the printer was created";
        if (loader_ended(run, kilobytes, band_end)) {
            expect_loader_failure(run);
            ++loader_failures;
            ASSERT_FALSE(::testing::Test::HasFailure());
            continue;
        }
        EXPECT_EQ(run.exit_signal(), 0) << "no limit that the program loads under may end the run by a signal";
        EXPECT_EQ(run.exit_status(), 1);
        EXPECT_EQ(run.standard_error(), "primeprint: out of memory\n");
        EXPECT_EQ(run.terminal_output(), "");
        ++out_of_memory_runs;
        ASSERT_FALSE(::testing::Test::HasFailure());
    }
    EXPECT_TRUE(started) << "no limit let the run start";
    EXPECT_GT(out_of_memory_runs, 0) << "no limit ran out of memory where the program could be loaded ("
                                     << loader_failures << " limits failed in the loader)";
}

// The window's size is known before anything needs memory, so a window too small
// is what a run hears about under every limit, never the memory it would have run
// out of.
TEST(OutOfMemory, AWindowTooSmallIsSaidFirstUnderEveryLimit) {
    const int band_end = loader_band_end();
    int refused_runs = 0;
    for (int kilobytes = 3000; kilobytes <= 60000; kilobytes += 512) {
        SCOPED_TRACE("ulimit -v " + std::to_string(kilobytes));
        PtyDriver run(limited_run(kilobytes, 60, 20));
        ASSERT_TRUE(run.wait_for_exit(exit_bound));
        EXPECT_TRUE(same_modes(run.modes(), run.found_modes()));
        if (loader_ended(run, kilobytes, band_end)) {
            expect_loader_failure(run);
            ASSERT_FALSE(::testing::Test::HasFailure());
            continue;
        }
        EXPECT_EQ(run.exit_signal(), 0);
        EXPECT_EQ(run.exit_status(), 1);
        EXPECT_EQ(run.standard_error(), "primeprint: the terminal has 60 columns and 20 rows; it needs at least 80 and 24\n");
        EXPECT_EQ(run.terminal_output(), "");
        ++refused_runs;
        ASSERT_FALSE(::testing::Test::HasFailure());
    }
    EXPECT_GT(refused_runs, 0);
}

}  // namespace
}  // namespace pp::testing
#endif
