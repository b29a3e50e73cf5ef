// The three channels of the run, each with its own buffer, static for the whole run.
#pragma once

#include "runtime/channel.hpp"

namespace pp::runtime {

extern TextChannel console_input;
extern TextChannel console_output;
extern TextChannel printer_channel;

}  // namespace pp::runtime
