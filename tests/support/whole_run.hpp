// A whole run of the program inside the test process, on the in-memory display,
// keyboard, files and process, on a stack of its own that its exit leaves as
// a process's exit does (platform/memory/process_run.hpp).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "app/program.hpp"
#include "app/run_context.hpp"
#include "platform/memory/process_run.hpp"
#include "tests/support/memory_run.hpp"

namespace pp::testing {

inline constexpr platform::KeyCode any_key = platform::make_key('x', 0x2D);
inline constexpr platform::KeyCode enter_key = platform::make_key('\r', 0x1C);
inline constexpr platform::KeyCode f1_key = platform::make_key(0, 0x3B);

// The in-memory services with the whole program's state bound to them.
using WholeRunState = MemoryRun<platform::MemoryConsole, platform::MemoryProcess, app::RunContext>;

// Types the keys of a run that passes the title, enters two lines and passes
// the final key-wait.
inline void type_run(platform::MemoryConsole& keys, const std::string& first, const std::string& last) {
    keys.type_key(any_key);
    keys.type_text(first + "\r");
    keys.type_text(last + "\r");
    keys.type_key(any_key);
}

// Runs the program on context to its end: how the process ended; status -1
// when it did not end (a failure is added when it waited for a key never typed).
inline platform::ProcessExit run_to_end(app::RunContext& context) {
    const platform::RunEnd end = platform::run_as_process([&] { app::run_program(context); });
    if (end.way == platform::RunEnd::Way::keys_exhausted) {
        ADD_FAILURE() << "the run waited for a key that was never typed";
    }
    return end.way == platform::RunEnd::Way::exited ? end.exit : platform::ProcessExit{-1, 0};
}

// Every test gets its own services and run state; a test that needs a second
// run builds a second WholeRunState, as a second process would start afresh.
class WholeRun : public ::testing::Test, protected WholeRunState {
protected:
    void type_run(const std::string& first, const std::string& last) { testing::type_run(hardware, first, last); }

    platform::ProcessExit run_to_end() { return testing::run_to_end(run); }

    // What the printer received.
    std::string printed() const {
        const auto* file = files.file("LPT1");
        return file != nullptr ? file->contents : std::string("<no printer>");
    }

    // As the interrupt key's handler does: the break is recorded on the run's console.
    void press_interrupt_key() { process.break_recorder->record_break(); }
};

}  // namespace pp::testing
