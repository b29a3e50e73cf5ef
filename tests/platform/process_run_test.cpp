// The in-memory run ends as a process does: its frames are left, not unwound;
// its floating-point environment stays with it; its end reaches the caller.
#include "platform/memory/process_run.hpp"

#include <gtest/gtest.h>

#include <cfenv>

#include "platform/memory/memory_console.hpp"
#include "platform/memory/memory_process.hpp"

namespace pp::platform {
namespace {

// Counts its destructor runs in an int that the test holds outside the run, so the count can still
// be read after the run's frame has been left behind.
struct Destroyed {
    explicit Destroyed(int& count) : count_(count) {}
    ~Destroyed() { ++count_; }
    int& count_;
};

TEST(ProcessRun, AnExitEndsTheRunWithItsStatusAndLeavesItsFramesAsTheyAre) {
    MemoryProcess process;
    int destroyed = 0;
    bool went_on = false;
    const RunEnd end = run_as_process([&] {
        const Destroyed frame{destroyed};
        // Control must not come back from here: went_on would turn true if it did, and destroyed
        // would reach 1 if the stack were unwound on the way out.
        process.exit(7);
        went_on = true;
    });
    EXPECT_EQ(end.way, RunEnd::Way::exited);
    EXPECT_EQ(end.exit.status, 7);
    EXPECT_EQ(end.exit.signal, 0);
    EXPECT_FALSE(went_on);
    EXPECT_EQ(destroyed, 0) << "a frame of the run was unwound";
}

TEST(ProcessRun, ADeathBySignalGivesTheSignalAndTheShellsStatus) {
    MemoryProcess process;
    const RunEnd end = run_as_process([&] { process.die_by_signal(15); });
    EXPECT_EQ(end.way, RunEnd::Way::exited);
    EXPECT_EQ(end.exit.status, 128 + 15);
    EXPECT_EQ(end.exit.signal, 15);
}

TEST(ProcessRun, ABodyThatReturnsIsARunThatDidNotEnd) {
    int destroyed = 0;
    // The counterpart to the exit: a body that returns normally destroys its frame, so the count
    // of 1 also shows that the counter works.
    const RunEnd end = run_as_process([&] { const Destroyed frame{destroyed}; });
    EXPECT_EQ(end.way, RunEnd::Way::returned);
    EXPECT_EQ(destroyed, 1);
}

TEST(ProcessRun, AWaitForAKeyNeverTypedEndsTheRun) {
    MemoryConsole console{10, 3};
    // One key is queued and the loop has no way out of its own: the first wait takes the key, the
    // second ends the run before keys reaches 2.
    console.type_key(make_key('a', 0x1E));
    int keys = 0;
    const RunEnd end = run_as_process([&] {
        for (;;) {
            console.wait_key_or_stop();
            ++keys;
        }
    });
    EXPECT_EQ(end.way, RunEnd::Way::keys_exhausted);
    EXPECT_EQ(keys, 1);
}

// The program sets its own rounding and unmasks exceptions; the test process
// must not run on with them.
TEST(ProcessRun, TheRunsFloatingPointEnvironmentStaysWithIt) {
    // The check after the run proves something only if the test starts in a mode other than the
    // one set inside.
    ASSERT_EQ(std::fegetround(), FE_TONEAREST);
    MemoryProcess process;
    int round_inside = -1;
    run_as_process([&] {
        std::fesetround(FE_UPWARD);
        round_inside = std::fegetround();
        process.exit(0);
    });
    EXPECT_EQ(round_inside, FE_UPWARD);
    EXPECT_EQ(std::fegetround(), FE_TONEAREST);
}

TEST(ProcessRun, ARunInsideARunEndsOnlyItself) {
    MemoryProcess process;
    RunEnd inner{};
    const RunEnd outer = run_as_process([&] {
        // The inner exit has to hand control back to the outer body. If it ended both runs,
        // exit(4) would not be reached and the outer status could not be 4.
        inner = run_as_process([&] { process.exit(3); });
        process.exit(4);
    });
    EXPECT_EQ(inner.exit.status, 3);
    EXPECT_EQ(outer.exit.status, 4);
}

TEST(ProcessRunDeathTest, AnExitOutsideARunAbortsTheTestProcessWithALine) {
    MemoryProcess process;
    // The death check runs the statement in a child process and matches the text against its
    // standard error.
    EXPECT_DEATH(process.exit(0), "ended outside run_as_process");
}

}  // namespace
}  // namespace pp::platform
