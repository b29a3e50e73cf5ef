// The codes with which a run can end: the process exit status and the number
// that the run-time error message prints.
#pragma once

#include <cstdint>

namespace pp::runtime {

enum ExitCode : std::uint16_t {
    normal_end = 0,
    // Operating-system file error numbers, passed on unchanged.
    path_not_found = 3,
    too_many_open_files = 4,
    access_denied = 5,
    invalid_handle = 6,
    // Channel errors.
    disk_write_short = 101,
    channel_not_assigned = 102,
    channel_not_open = 103,
    channel_not_open_for_input = 104,
    channel_not_open_for_output = 105,
    invalid_numeric_format = 106,
    // Device faults: 150 plus the fault number.
    device_fault_base = 150,
    printer_not_ready = 152,
    printer_out_of_paper = 159,
    device_write_fault = 160,
    device_read_fault = 161,
    device_general_failure = 162,
    // Processor and floating-point faults.
    division_by_zero = 200,
    float_overflow = 205,
    float_underflow = 206,
    invalid_float_operation = 207,
    ctrl_break = 255,
};

}  // namespace pp::runtime
