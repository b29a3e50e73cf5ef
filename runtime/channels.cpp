/*
 * Defines the three channel objects at namespace scope, each default-initialised.
 */
#include "runtime/channels.hpp"

namespace pp::runtime {

TextChannel console_input;
TextChannel console_output;
TextChannel printer_channel;

}  // namespace pp::runtime
