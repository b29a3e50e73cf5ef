// A run whose console cannot start says why in one line and ends with status 1,
// with nothing drawn and no printer file created.
#include <gtest/gtest.h>

#include "tests/support/whole_run.hpp"

namespace pp::testing {
namespace {

using Kind = platform::StartRefusal::Kind;

struct RefusalCase {
    platform::StartRefusal refusal;
    const char* message;
};

const RefusalCase refusal_cases[] = {
    {{Kind::no_terminal, "No such device or address"}, "primeprint: no terminal: No such device or address\n"},
    {{Kind::cannot_address_cursor, "dumb"}, "primeprint: terminal type 'dumb' cannot address the cursor\n"},
    {{Kind::cannot_address_cursor, "glass-tty"}, "primeprint: terminal type 'glass-tty' cannot address the cursor\n"},
    {{.kind = Kind::unusable_capability, .detail = "crafted", .cause = "cup"},
     "primeprint: terminal type 'crafted' has a capability it cannot use: cup\n"},
    {{.kind = Kind::unreadable_entry, .detail = "xterm-256color", .cause = "Too many open files"},
     "primeprint: terminal type 'xterm-256color': cannot read its entry: Too many open files\n"},
    {{Kind::window_too_small, "", 60, 20}, "primeprint: the terminal has 60 columns and 20 rows; it needs at least 80 and 24\n"},
    {{Kind::window_too_small, "", 79, 25}, "primeprint: the terminal has 79 columns and 25 rows; it needs at least 80 and 24\n"},
    {{Kind::out_of_memory, ""}, "primeprint: out of memory\n"},
    // TERM is the user's text: shown, never obeyed by the terminal.
    {{Kind::cannot_address_cursor, "\x1b]0;x\a"}, "primeprint: terminal type '\\033]0;x\\a' cannot address the cursor\n"},
};

TEST(ConsoleRefusal, EndsTheRunBeforeThePrinterIsCreated) {
    for (const RefusalCase& c : refusal_cases) {
        SCOPED_TRACE(c.message);
        WholeRunState whole;
        whole.hardware.refuse_start(c.refusal);
        const platform::ProcessExit end = run_to_end(whole.run);
        EXPECT_EQ(end.status, 1);
        EXPECT_EQ(whole.process.standard_error, c.message);
        EXPECT_EQ(whole.process.standard_output, "");
        EXPECT_EQ(whole.files.file("LPT1"), nullptr);
        EXPECT_EQ(whole.hardware.waits(), 0);
        for (int row = 0; row < 25; ++row) {
            EXPECT_EQ(whole.hardware.row_text(row), "") << "row " << row;
        }
        // The dispositions saved at start-up are put back before the exit.
        EXPECT_EQ(whole.process.restores(), whole.process.saves());
    }
}

}  // namespace
}  // namespace pp::testing
