// A whole run of the program inside the test process, on the in-memory display,
// keyboard, files and process: the run's end is caught as ProcessExit.
#pragma once

#include <gtest/gtest.h>

#include <cfenv>
#include <string>

#include "app/program.hpp"
#include "app/run_context.hpp"
#include "console/keyboard.hpp"
#include "platform/memory/file_printer.hpp"
#include "platform/memory/memory_console.hpp"
#include "platform/memory/memory_files.hpp"
#include "platform/memory/memory_process.hpp"

namespace pp::testing {

inline constexpr platform::KeyCode any_key = platform::make_key('x', 0x2D);
inline constexpr platform::KeyCode enter_key = platform::make_key('\r', 0x1C);
inline constexpr platform::KeyCode f1_key = platform::make_key(0, 0x3B);

// Every test builds its own run context on its own in-memory services.
class WholeRun : public ::testing::Test {
protected:
    // Types the keys of a run that passes the title, enters two lines and passes
    // the final key-wait.
    void type_run(const std::string& first, const std::string& last) {
        console.type_key(any_key);
        console.type_text(first + "\r");
        console.type_text(last + "\r");
        console.type_key(any_key);
    }

    platform::ProcessExit run() { return run_in(context); }

    // A run on a context that the test built itself, on the same services.
    platform::ProcessExit run_in(app::RunContext& run_context) {
        platform::ProcessExit end{-1, 0};
        try {
            app::run_program(run_context);
        } catch (const platform::ProcessExit& exit) {
            end = exit;
            // The stop never returns in the program, so it never counts its
            // passes down; here the run came back out of it, for the next run.
            run_context.run_time.stop.passes = 0;
        } catch (const platform::KeysExhausted&) {
            ADD_FAILURE() << "the run waited for a key that was never typed";
        }
        // The run unmasks floating-point exceptions; the test process must not keep that.
        std::fesetenv(FE_DFL_ENV);
        return end;
    }

    std::string printer() const {
        const auto* file = files.file("LPT1");
        return file != nullptr ? file->contents : std::string("<no printer>");
    }

    // As the interrupt key's handler does: the break is recorded on the run's console.
    void press_interrupt_key() { process.break_recorder->record_break(); }

    platform::MemoryConsole console{80, 25};
    platform::MemoryFiles files;
    platform::MemoryProcess process;
    platform::FilePrinter printer_port{files};
    app::RunContext context{console, files, process, printer_port};
};

}  // namespace pp::testing
