// The command line, read before the terminal or the printer is touched: the first
// argument decides whether this is a run or a question answered on the spot.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/process.hpp"

namespace pp::app {

enum class CommandLineAction : std::uint8_t {
    run,               // no argument (or "--" alone): the program itself
    usage,             // --help, -h
    version,           // --version, -V
    unknown_argument,  // anything else
};

enum class AnswerStream : std::uint8_t { none, standard_output, standard_error };

// What a command line asks for, with the text that answers it and the exit
// status: a message line first when there is one (the argument is one of its
// parts, quoted without a copy and shown in visible form, so that it cannot
// drive the terminal), then the program's own text as it stands.
struct CommandLineAnswer {
    CommandLineAction action = CommandLineAction::run;
    AnswerStream stream = AnswerStream::none;
    int status = 0;
    std::array<std::string_view, 3> message{};
    std::string_view text;

    bool has_message() const { return !message[0].empty(); }
};

// arguments[0] is the program's name, as in main's argv; argc may be 0.
CommandLineAnswer read_command_line(int argc, const char* const* argv);

// Returns for a run; otherwise writes the answer and ends the process, before
// the run has begun. An answer on standard output that cannot be written (a
// full disk, a closed pipe) says so on standard error and ends with
// runtime::answer_not_written.
void answer_command_line_or_exit(int argc, const char* const* argv, platform::ProcessService& process);

}  // namespace pp::app
