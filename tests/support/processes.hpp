// What /proc says about the processes a run starts: its children, whether one
// has ended, and which pipe a process reads.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace pp::testing {

std::vector<pid_t> children_of(pid_t parent);
// The state letter of /proc/PID/stat, or 0 when there is no such process.
char process_state(pid_t pid);
// Ended: no longer there, or a zombie that its parent has not reaped yet.
bool has_ended(pid_t pid);
bool wait_until(const std::vector<pid_t>& pids, bool (*condition)(pid_t),
                std::chrono::milliseconds bound = std::chrono::seconds(20));
// The targets of /proc/PID/fd/*, such as "pipe:[1234]" or "/dev/pts/3".
std::vector<std::string> open_files(pid_t pid);
// Whether the process holds target (as open_files names it) open for writing.
bool writes_to(pid_t pid, const std::string& target);
// The first child of parent that shows up within the bound, or -1.
pid_t wait_for_child(pid_t parent, std::chrono::milliseconds bound = std::chrono::seconds(20));

}  // namespace pp::testing
