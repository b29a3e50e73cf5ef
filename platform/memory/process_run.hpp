// A run of production code that ends as a process ends. The in-memory exit
// cannot leave the process, and unwinding back out of the run would pass
// through frames built without exceptions, whose destructors would be skipped.
// So the run gets a stack of its own: the exit switches back to the caller and
// the run's frames stay where they are, never unwound and never resumed, as a
// real exit leaves them. The floating-point environment and the signal mask go
// with each stack, so the run's own never reach the caller.
#pragma once

#include <cstdint>
#include <functional>

namespace pp::platform {

// How the process ended.
struct ProcessExit {
    int status = 0;
    int signal = 0;
};

struct RunEnd {
    enum class Way : std::uint8_t {
        returned,        // the run came back without ending the process
        exited,          // exit or die_by_signal, as in `exit`
        keys_exhausted,  // it waited for a key that the script did not hold
    };
    Way way = Way::returned;
    ProcessExit exit{};
};

// Runs body on a stack of its own until it returns or ends the run.
RunEnd run_as_process(const std::function<void()>& body);

// From inside run_as_process: back to its caller with end. Outside one, the
// test process itself is aborted with a line that says so.
[[noreturn]] void end_run(RunEnd end);

}  // namespace pp::platform
