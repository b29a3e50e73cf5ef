// The codes with which a run can end: the process exit status and the number
// that the run-time error message prints.
#pragma once

#include <cstdint>

namespace pp::runtime {

enum ExitCode : std::uint16_t {
    normal_end = 0,
    // The run could not start (no terminal, for one) and said why on standard error.
    refused_start = 1,
    // The command line asked for nothing the program knows; said before any run,
    // so it never meets the file error of the same number.
    usage_error = 2,
    // The answer to --help or --version could not be written (a full disk, a
    // closed pipe); said on standard error.
    answer_not_written = 1,
    // The file calls' errors (platform::FileError, 2-6 and 150-162) end the run
    // with their own numbers.
    // Channel errors.
    disk_write_short = 101,
    channel_not_assigned = 102,
    channel_not_open = 103,
    channel_not_open_for_input = 104,
    channel_not_open_for_output = 105,
    invalid_numeric_format = 106,
    // Processor and floating-point faults.
    division_by_zero = 200,
    float_overflow = 205,
    float_underflow = 206,
    invalid_float_operation = 207,
    ctrl_break = 255,
};

}  // namespace pp::runtime
