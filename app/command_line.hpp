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

// What a command line asks for, with the text that answers it in pieces (so the
// argument is quoted without copying it) and the exit status.
struct CommandLineAnswer {
    static constexpr std::size_t no_part = 4;

    CommandLineAction action = CommandLineAction::run;
    AnswerStream stream = AnswerStream::none;
    int status = 0;
    std::array<std::string_view, 4> text{};
    // The part of text that is the user's argument: written with its control
    // bytes made visible, so that it cannot drive the terminal.
    std::size_t quoted = no_part;
};

// arguments[0] is the program's name, as in main's argv; argc may be 0.
CommandLineAnswer read_command_line(int argc, const char* const* argv);

// Returns for a run; otherwise writes the answer and ends the process. An
// answer on standard output that cannot be written (a full disk, a closed
// pipe) says so on standard error and ends with runtime::answer_not_written.
void answer_command_line(int argc, const char* const* argv, platform::ProcessService& process);

}  // namespace pp::app
