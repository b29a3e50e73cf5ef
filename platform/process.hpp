// Process services: the signal dispositions that play the interrupt vectors, the
// process's own output, its exit and the load address of its code.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pp::platform {

enum class FaultKind : std::uint8_t {
    integer_divide,
    float_invalid,
    float_zero_divide,
    float_overflow,
    float_other,
};

// Runs inside the fault's handler, with the address of the faulting instruction.
using FaultHook = void (*)(FaultKind kind, std::uintptr_t address);
// Runs inside the handler of the interrupt key; it may only record the break.
using BreakHook = void (*)();
// Runs on the program's thread, soon after a termination signal arrived.
using TerminationHook = void (*)(int signal);
// Runs on the program's thread when the interrupt key was pressed while a system
// call waited (the printer): the operating system's own Ctrl-C check.
using CtrlCHook = void (*)();

class ProcessService {
public:
    // Saves the dispositions of every signal that the run takes over.
    virtual void save_signal_dispositions() = 0;
    virtual void install_fault_handler(FaultHook hook) = 0;
    // Termination signals end the run through the hook; crash signals put the
    // terminal back and end the process by the same signal; broken pipes are ignored.
    virtual void install_termination_handlers(TerminationHook hook) = 0;
    virtual void install_break_handler(BreakHook hook) = 0;
    virtual void install_ctrl_c_handler(CtrlCHook hook) = 0;
    virtual void restore_signal_dispositions() = 0;

    // One unbuffered write of all the bytes, bypassing every channel.
    virtual void write_standard_output(const std::uint8_t* bytes, std::size_t count) = 0;
    virtual void write_standard_error(const std::uint8_t* bytes, std::size_t count) = 0;

    [[noreturn]] virtual void exit(int status) = 0;
    [[noreturn]] virtual void die_by_signal(int signal) = 0;

    // The address at which the executable's image is loaded.
    virtual std::uintptr_t image_base() = 0;

protected:
    ~ProcessService() = default;
};

}  // namespace pp::platform
