// The process services on Linux: signal dispositions, the process's own output,
// exit, and the load address of the executable.
#pragma once

#include "platform/process.hpp"

namespace pp::platform {

ProcessService& linux_process();

}  // namespace pp::platform
