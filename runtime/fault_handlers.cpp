/*
 * Maps faults, interrupts and termination signals to the stops, none of which returns.
 * fault_handler separates integer division from the floating-point faults, and both ways end in
 * error_stop with the faulting address. The other handlers stop the run without a location.
 */
#include "runtime/fault_handlers.hpp"

#include "runtime/exit_codes.hpp"
#include "runtime/run_time.hpp"
#include "runtime/stop.hpp"

namespace pp::runtime {

std::uint16_t fault_exit_code(platform::FaultKind kind) {
    switch (kind) {
    case platform::FaultKind::integer_divide:
    case platform::FaultKind::float_zero_divide:
        return division_by_zero;
    case platform::FaultKind::float_overflow:
        return float_overflow;
    case platform::FaultKind::float_invalid:
    // A fault with no code of its own shares 207 with the invalid operation.
    case platform::FaultKind::float_other:
        break;
    }
    return invalid_float_operation;
}

void divide_error_handler(RunTime& run, std::uintptr_t address) { error_stop(run, division_by_zero, address); }

// Underflow, precision and denormal operands are masked, so they never arrive.
void float_exception_handler(RunTime& run, platform::FaultKind kind, std::uintptr_t address) {
    error_stop(run, fault_exit_code(kind), address);
}

void fault_handler(RunTime& run, platform::FaultKind kind, std::uintptr_t address) {
    // The branch needs no return: divide_error_handler never comes back, so an integer fault
    // cannot run on into the floating-point handler.
    if (kind == platform::FaultKind::integer_divide) {
        divide_error_handler(run, address);
    }
    float_exception_handler(run, kind, address);
}

void ctrl_c_handler(RunTime& run) { stop_program(run, ctrl_break); }

void termination_handler(RunTime& run, int signal) { stop_by_signal(run, signal); }

void lost_foreground_handler(RunTime& run) { stop_not_foreground(run); }

}  // namespace pp::runtime
