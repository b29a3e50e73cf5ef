// What a print job has to say: the command's standard output and error, kept in
// a store of the run's own (never drawn on the terminal), and the run's notes
// about the job, all shown on standard error once the terminal is put back, each
// line prefixed "primeprint: printer: ".
#pragma once

#include <initializer_list>
#include <string_view>

#include "platform/process.hpp"

namespace pp::platform {

// After message_prefix on every line about the job.
inline constexpr std::string_view printer_label = "printer: ";

// A memory file, closed on exec; its descriptor, or -1 with errno set.
int create_job_output_store();

// Copies the store from its start to the process's standard error, each line
// prefixed; a last line without its end is given one.
void relay_job_output(int store, ProcessService& to);

// One line on the process's standard error: the prefix, the parts, a line end,
// in one write.
void write_job_note(ProcessService& to, std::initializer_list<std::string_view> parts);

}  // namespace pp::platform
