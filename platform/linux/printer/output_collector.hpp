// The print command's standard output and error go to a pipe that a collector
// of the run's own drains into the store for as long as anything writes there,
// so that the command's writes always succeed however much it says. The
// collector is the run's copy, forked and never executing anything else, and
// not the run's child (it is detached at once), so that the command stays the
// run's one child and the run's waits for it are unchanged.
#pragma once

#include "platform/linux/process/owned_fd.hpp"

namespace pp::platform {

// Starts the collector of output (the pipe's read end) into store (see
// StoreFiller). It keeps only output, store and its end of a link with the run,
// in a session of its own with every signal blocked: no terminal, no printer
// pipe, no other descriptor of the run. Returns the run's end of the link
// (closed on exec), or none with errno set.
OwnedFd start_output_collector(int store, int output);

// Once the command has ended: the collector takes what is still in the pipe and
// ends, and the run waits for that on the link (never longer than storing one
// pipe's content takes); the link is closed. Closing the link without this (the
// run ends, or the command is left running) leaves the collector draining the
// pipe until nothing holds it.
void finish_output_collector(OwnedFd link);

}  // namespace pp::platform
