// A terminfo entry that cannot be read, because the run has too few file
// descriptors for its file: said as such, never as a terminal that cannot
// address the cursor, and before anything changes.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "tests/child/built_program.hpp"
#include "tests/child/sanitizer_build.hpp"
#include "tests/support/terminal_modes.hpp"
#include "tests/support/test_files.hpp"

namespace pp::testing {
namespace {

// An entry that looks whole (its header's sizes fit the file) but whose first
// string lies past its string table: the run's own refusal is the only word
// on the standard error, and nothing reaches the terminal.
TEST(TerminalEntry, ADamagedEntryIsRefusedInTheRunsOwnWords) {
    const TemporaryFolder folder{"primeprint-terminfo"};
    ASSERT_TRUE(compile_terminfo(folder.path(), "primeprint-damaged|damaged inside,\n"
                                                "\tcols#80, lines#25, cup=\\E[%i%p1%d;%p2%dH, clear=\\E[H\\E[2J,\n"));
    const std::string path = folder.path() + "/p/primeprint-damaged";
    std::string entry = read_file(path);
    ASSERT_GT(entry.size(), 12U);
    const auto field = [&](int i) {
        return static_cast<std::size_t>(static_cast<unsigned char>(entry[2 * i]) |
                                        (static_cast<unsigned char>(entry[2 * i + 1]) << 8));
    };
    std::size_t offsets = 12 + field(1) + field(2);
    offsets += offsets % 2 + field(3) * 2;
    ASSERT_LT(offsets + 1, entry.size());
    entry[offsets] = '\x00';
    entry[offsets + 1] = '\x70';
    std::ofstream(path, std::ios::binary | std::ios::trunc) << entry;
    PtyDriver run({.command = {PRIMEPRINT_BINARY},
                   .environment = {"TERM=primeprint-damaged", "TERMINFO=" + folder.path()},
                   .keep_terminal_modes = true});
    ASSERT_TRUE(run.wait_for_exit(exit_bound));
    EXPECT_EQ(run.exit_status(), 1);
    EXPECT_EQ(run.standard_error(),
              "primeprint: terminal type 'primeprint-damaged': cannot read its entry: a string lies outside the "
              "string table\n");
    EXPECT_EQ(run.terminal_output(), "");
    EXPECT_TRUE(same_modes(run.modes(), run.found_modes()));
}

}  // namespace
}  // namespace pp::testing

// Descriptors too few for the sanitizers' runtime: the plain build's test.
#ifndef PRIMEPRINT_TEST_UNDER_SANITIZER
namespace pp::testing {
namespace {

// Under each limit from the loader's own need up to one that lets the run
// draw: the run ends with status 1 and one line that names the descriptors as
// the cause, nothing drawn and the terminal as found. Where the entry's file is
// the one that does not open, the line says so.
TEST(TerminalEntry, TooFewDescriptorsAreSaidAsAnEntryThatCannotBeRead) {
    int unreadable = 0;
    bool started = false;
    for (rlim_t limit = 3; limit <= 32 && !started; ++limit) {
        SCOPED_TRACE("RLIMIT_NOFILE " + std::to_string(limit));
        PtyDriver run({.child =
                           [limit] {
                               const rlimit descriptors{limit, limit};
                               ::setrlimit(RLIMIT_NOFILE, &descriptors);
                               ::execl(PRIMEPRINT_BINARY, PRIMEPRINT_BINARY, static_cast<char*>(nullptr));
                           },
                       .environment = {"TERM=xterm-256color"},
                       .keep_terminal_modes = true});
        if (run.wait_for_output("Press any key when ready", output_bound)) {
            started = true;
            run.send_signal(SIGTERM);
        }
        ASSERT_TRUE(run.wait_for_exit(exit_bound));
        EXPECT_TRUE(same_modes(run.modes(), run.found_modes()));
        const std::string& words = run.standard_error();
        EXPECT_EQ(words.find("cannot address the cursor"), std::string::npos) << words;
        // Drawn: the terminal started, and what failed later (the printer's
        // file) is not the entry's business.
        started = started || !run.terminal_output().empty();
        if (started) {
            continue;
        }
        // Below some limit the system's loader cannot open the libraries.
        if (run.exit_status() == 127 && words.find("error while loading shared libraries") != std::string::npos) {
            continue;
        }
        EXPECT_EQ(run.exit_status(), 1) << words;
        EXPECT_NE(words.find("Too many open files\n"), std::string::npos) << words;
        EXPECT_EQ(run.terminal_output(), "");
        if (words == "primeprint: terminal type 'xterm-256color': cannot read its entry: Too many open files\n") {
            ++unreadable;
        }
    }
    EXPECT_TRUE(started) << "no limit let the run start";
    EXPECT_GT(unreadable, 0) << "no limit left the entry's file the one that did not open";
}

}  // namespace
}  // namespace pp::testing
#endif
