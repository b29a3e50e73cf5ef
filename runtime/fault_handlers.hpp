// The handlers that turn faults, Ctrl-C and termination signals into stops.
#pragma once

#include <cstdint>

#include "platform/process.hpp"

namespace pp::runtime {

struct RunTime;

// A divide fault or an unmasked floating-point exception, with the address of
// the faulting instruction: both arrive as the same signal.
[[noreturn]] void fault_handler(RunTime& run, platform::FaultKind kind, std::uintptr_t address);
[[noreturn]] void divide_error_handler(RunTime& run, std::uintptr_t address);
[[noreturn]] void float_exception_handler(RunTime& run, platform::FaultKind kind, std::uintptr_t address);
// The code with which a fault stops the run.
std::uint16_t fault_exit_code(platform::FaultKind kind);
// Raised by the console after it drew the break notice, and by a system call
// that the interrupt key gave up: stops with 255.
[[noreturn]] void ctrl_c_handler(RunTime& run);
[[noreturn]] void termination_handler(RunTime& run, int signal);
// Raised by the console when the run, continued in the background, cannot wait
// for the foreground there (an orphaned job): refused with status 1.
[[noreturn]] void lost_foreground_handler(RunTime& run);

// The run's handlers as the process service calls them.
class RunTimeStopSignals final : public platform::StopSignals {
public:
    explicit RunTimeStopSignals(RunTime& run) : run_(run) {}
    [[noreturn]] void on_fault(platform::FaultKind kind, std::uintptr_t address) override {
        fault_handler(run_, kind, address);
    }
    [[noreturn]] void on_termination(int signal) override { termination_handler(run_, signal); }
    [[noreturn]] void on_interrupt_in_call() override { ctrl_c_handler(run_); }
    [[noreturn]] void on_lost_foreground() override { lost_foreground_handler(run_); }

private:
    RunTime& run_;
};

}  // namespace pp::runtime
