#include "runtime/fault_handlers.hpp"

#include "runtime/exit_codes.hpp"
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
    case platform::FaultKind::float_other:
        break;
    }
    return invalid_float_operation;
}

void divide_error_handler(std::uintptr_t address) { error_stop(division_by_zero, address); }

// Underflow, precision and denormal operands are masked, so they never arrive.
void float_exception_handler(platform::FaultKind kind, std::uintptr_t address) {
    error_stop(fault_exit_code(kind), address);
}

void fault_handler(platform::FaultKind kind, std::uintptr_t address) {
    if (kind == platform::FaultKind::integer_divide) {
        divide_error_handler(address);
    }
    float_exception_handler(kind, address);
}

void ctrl_c_handler() { stop_program(ctrl_break); }

void termination_handler(int signal) { stop_by_signal(signal); }

}  // namespace pp::runtime
