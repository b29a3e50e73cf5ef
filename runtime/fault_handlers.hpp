// The handlers that turn faults, Ctrl-C and termination signals into stops.
#pragma once

#include <cstdint>

#include "platform/process.hpp"

namespace pp::runtime {

// A divide fault or an unmasked floating-point exception, with the address of
// the faulting instruction: both arrive as the same signal.
void fault_handler(platform::FaultKind kind, std::uintptr_t address);
[[noreturn]] void divide_error_handler(std::uintptr_t address);
[[noreturn]] void float_exception_handler(platform::FaultKind kind, std::uintptr_t address);
// The code with which a fault stops the run.
std::uint16_t fault_exit_code(platform::FaultKind kind);
// Raised by the console after it drew the break notice: stops with 255.
[[noreturn]] void ctrl_c_handler();
void termination_handler(int signal);

}  // namespace pp::runtime
