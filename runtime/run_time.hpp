// The run-time services' state for one run: the bound services, the three
// channels with their shared I/O state and integer text, the stop state and
// the floating-point unit's. The program holds one in its run context; a test builds its own.
#pragma once

#include "platform/console_hardware.hpp"
#include "platform/files.hpp"
#include "platform/float_unit.hpp"
#include "platform/printer_port.hpp"
#include "platform/process.hpp"
#include "runtime/channel.hpp"
#include "runtime/channel_write.hpp"
#include "runtime/fault_handlers.hpp"
#include "runtime/io_result.hpp"
#include "runtime/stop.hpp"

namespace pp::runtime {

// The services the run is bound to: the Linux ones in the program, the in-memory
// ones in tests.
struct BoundServices {
    platform::ConsoleHardware& console;
    platform::FileService& files;
    platform::ProcessService& process;
    // "LPT1", whatever stands behind it.
    platform::PrinterPort& printer;
};

// 1330h, or 1332h on a unit of the 80387 class: 64-bit precision, rounding to
// nearest, underflow and precision masked (and the denormal operand in 1332h).
constexpr std::uint16_t normal_control_word_8087 = 0x1330;
constexpr std::uint16_t normal_control_word_387 = 0x1332;

struct FloatUnitState {
    platform::FloatUnitKind kind = platform::FloatUnitKind::emulated;
    std::uint16_t normal_control_word = normal_control_word_8087;
};

struct RunTime {
    explicit RunTime(BoundServices bound) : services(bound) { io.files = &bound.files; }
    RunTime(const RunTime&) = delete;
    RunTime& operator=(const RunTime&) = delete;

    BoundServices services;
    IoState io;
    IntegerText integer_text;
    TextChannel console_input{io, integer_text};
    TextChannel console_output{io, integer_text};
    TextChannel printer_channel{io, integer_text};
    StopState stop;
    FloatUnitState float_unit;
    // What the signal handlers reach to stop this run.
    RunTimeStopSignals stop_signals{*this};
};

}  // namespace pp::runtime
