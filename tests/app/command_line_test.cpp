// The command line read in memory: which action, which stream, which status and
// which text, for every kind of first argument.
#include "app/command_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/memory/memory_process.hpp"
#include "platform/memory/process_run.hpp"
#include "runtime/exit_codes.hpp"
#include "platform/message_line.hpp"

namespace pp::app {
namespace {

// The answer as it is written: the message line in its form, then the text.
std::string joined(const CommandLineAnswer& answer) {
    std::string text;
    if (answer.has_message()) {
        platform::put_message_line(answer.message, [&](std::string_view piece) { text += piece; },
                                   platform::TextEncoding::utf8);
    }
    return text += answer.text;
}

// Builds an argument vector as main receives it: the program name first, a null pointer last and
// not counted. For {"--help"} the vector has three entries and argc is 2. The vector is gone on
// return, while the strings it pointed to are literals in these tests and outlive the answer.
CommandLineAnswer read(std::vector<const char*> arguments) {
    arguments.insert(arguments.begin(), "primeprint");
    arguments.push_back(nullptr);
    return read_command_line(static_cast<int>(arguments.size() - 1), arguments.data());
}

// The status that answering a command line of one argument ends the process
// with; -1 when it returned as if to run.
int answer_status(const char* const* argv, platform::ProcessService& process) {
    const platform::RunEnd end = platform::run_as_process([&] { answer_command_line_or_exit(2, argv, process); });
    return end.way == platform::RunEnd::Way::exited ? end.exit.status : -1;
}

// One row: the arguments after the program name, and what the answer to them must be. first_line
// is given without its newline.
struct ArgumentCase {
    std::vector<const char*> arguments;
    CommandLineAction action;
    AnswerStream stream;
    int status;
    const char* first_line;  // nullptr: no text at all
};

// Must stand before argument_cases: the table keeps a pointer from c_str(), and objects in one
// source file are initialised in the order of their definition.
const std::string version_line = std::string("primeprint ") + PRIMEPRINT_VERSION;
const char* const usage_line = "Usage: primeprint [-h | --help | -V | --version]";

// Rows with two arguments show which one counts: "-V --bogus" still answers with the version, and
// "x --help" is still an error about x.
const ArgumentCase argument_cases[] = {
    {{}, CommandLineAction::run, AnswerStream::none, 0, nullptr},
    {{"--help"}, CommandLineAction::usage, AnswerStream::standard_output, 0, usage_line},
    {{"-h"}, CommandLineAction::usage, AnswerStream::standard_output, 0, usage_line},
    {{"--help", "extra"}, CommandLineAction::usage, AnswerStream::standard_output, 0, usage_line},
    {{"--version"}, CommandLineAction::version, AnswerStream::standard_output, 0, version_line.c_str()},
    {{"-V", "--bogus"}, CommandLineAction::version, AnswerStream::standard_output, 0, version_line.c_str()},
    {{"--bogus"}, CommandLineAction::unknown_argument, AnswerStream::standard_error, 2,
     "primeprint: unknown argument '--bogus'"},
    {{"x", "--help"}, CommandLineAction::unknown_argument, AnswerStream::standard_error, 2,
     "primeprint: unknown argument 'x'"},
    // "--" ends the options: alone it is a run; what follows it is an operand,
    // which the program does not take, options included.
    {{"--"}, CommandLineAction::run, AnswerStream::none, 0, nullptr},
    {{"--", "x"}, CommandLineAction::unknown_argument, AnswerStream::standard_error, 2,
     "primeprint: unknown argument 'x'"},
    {{"--", "--help"}, CommandLineAction::unknown_argument, AnswerStream::standard_error, 2,
     "primeprint: unknown argument '--help'"},
    {{"--", "--"}, CommandLineAction::unknown_argument, AnswerStream::standard_error, 2,
     "primeprint: unknown argument '--'"},
    {{"x", "--"}, CommandLineAction::unknown_argument, AnswerStream::standard_error, 2,
     "primeprint: unknown argument 'x'"},
    // Only the exact spellings: no abbreviations, no bundles.
    {{"--hel"}, CommandLineAction::unknown_argument, AnswerStream::standard_error, 2,
     "primeprint: unknown argument '--hel'"},
    {{"-hV"}, CommandLineAction::unknown_argument, AnswerStream::standard_error, 2,
     "primeprint: unknown argument '-hV'"},
    {{"---"}, CommandLineAction::unknown_argument, AnswerStream::standard_error, 2,
     "primeprint: unknown argument '---'"},
    {{"-v"}, CommandLineAction::unknown_argument, AnswerStream::standard_error, 2, "primeprint: unknown argument '-v'"},
    {{""}, CommandLineAction::unknown_argument, AnswerStream::standard_error, 2, "primeprint: unknown argument ''"},
};

TEST(CommandLine, FirstArgumentDecides) {
    for (const ArgumentCase& c : argument_cases) {
        // Names the row in a failure message: "(none)" for a bare run, otherwise the arguments
        // with a space between them, such as "-- x".
        std::string shown = c.arguments.empty() ? "(none)" : "";
        for (const char* argument : c.arguments) {
            shown += std::string(shown.empty() ? "" : " ") + argument;
        }
        SCOPED_TRACE(shown);
        const CommandLineAnswer answer = read(c.arguments);
        EXPECT_EQ(answer.action, c.action);
        EXPECT_EQ(answer.stream, c.stream);
        EXPECT_EQ(answer.status, c.status);
        const std::string text = joined(answer);
        if (c.first_line == nullptr) {
            EXPECT_EQ(text, "");
        } else {
            // The usage runs over several lines, so only the text before the first newline is
            // compared; the check after it wants the whole answer to end in a newline.
            EXPECT_EQ(text.substr(0, text.find('\n')), c.first_line);
            EXPECT_EQ(text.back(), '\n');
        }
    }
}

// The help's figures are made from the code: a digit out of place shows here.
TEST(CommandLine, TheHelpGivesTheInterruptKeysExitStatusAndTheSmallestWindow) {
    const std::string help = joined(read({"--help"}));
    EXPECT_NE(help.find("  Ctrl-C           end the run (exit status 255)\n"), std::string::npos);
    EXPECT_NE(help.find(" The\nterminal needs at least 80 columns and 24 rows.\n"), std::string::npos);
}

TEST(CommandLine, NoArgumentsAtAllIsARun) {
    // A process can be started with an empty argument vector. With a count of 0 and a null
    // pointer, the reader must decide without looking at argv at all.
    EXPECT_EQ(read_command_line(0, nullptr).action, CommandLineAction::run);
    const char* only_name[] = {"primeprint", nullptr};
    EXPECT_EQ(read_command_line(1, only_name).action, CommandLineAction::run);
}

TEST(CommandLine, UnknownArgumentIsNamedAndHelpIsOffered) {
    // An option with a value is quoted whole, not cut at the equals sign. The comparison covers
    // the full text, so nothing may follow the offer of help.
    EXPECT_EQ(joined(read({"--colour=never"})),
              "primeprint: unknown argument '--colour=never'\nTry 'primeprint --help'.\n");
}

// The argument is the user's text: an escape sequence in it is shown, never sent.
TEST(CommandLine, UnknownArgumentShowsItsControlBytes) {
    // The escape byte 0x1b is 27, octal 033, and comes out as a backslash and those three digits;
    // the printable rest of the sequence stays as typed.
    EXPECT_EQ(joined(read({"\x1b[31mRED"})), "primeprint: unknown argument '\\033[31mRED'\nTry 'primeprint --help'.\n");
    // The newline becomes a backslash and an n, which keeps the message on one line, while the tab
    // goes through unchanged. The argument after "--" gets the same treatment.
    EXPECT_EQ(joined(read({"--", "a\nb\tc"})), "primeprint: unknown argument 'a\\nb\tc'\nTry 'primeprint --help'.\n");
}

TEST(CommandLine, VersionIsTheProjectVersionAlone) {
    // Compared in full: the name, the version the build defines and one newline, with nothing
    // after them.
    EXPECT_EQ(joined(read({"--version"})), version_line + "\n");
}

// The usage must read on the smallest terminal and say what a user needs to start.
TEST(CommandLine, UsageFitsAnEightyColumnTerminalAndNamesThePrinterForms) {
    const std::string text = joined(read({"--help"}));
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        // Every line, the last included, must end in a newline. It has to be the fatal ASSERT:
        // with npos, end + 1 wraps to 0 and the loop would start over without end.
        ASSERT_NE(end, std::string::npos);
        // A line of 79 characters passes and one of 80 fails, which keeps the last column free.
        EXPECT_LT(end - start, 80u) << text.substr(start, end - start);
        // A tab counts as one character in the length above but can take up to eight columns on
        // the screen, so the width check holds only without tabs.
        EXPECT_EQ(text.substr(start, end - start).find('\t'), std::string::npos);
        start = end + 1;
    }
    // These are searched for anywhere in the text, so the usage may be rearranged as long as each
    // piece survives unbroken by a line end.
    for (const char* needed : {"--help", "--version", "LPT1=/tmp/", "LPT1=/dev/", "LPT1='|lp -d QUEUE'", "-o raw", "80 columns", "Ctrl-C",
                               "man primeprint"}) {
        EXPECT_NE(text.find(needed), std::string::npos) << needed;
    }
}

// The reader's answer (its stream, status and text: FirstArgumentDecides) is
// what the process writes and ends with, before any disposition is taken.
TEST(CommandLine, AnswerIsWrittenToItsStreamAndEndsTheProcess) {
    for (const char* argument : {"-V", "-h", "-x"}) {
        SCOPED_TRACE(argument);
        platform::MemoryProcess process;
        const char* argv[] = {"primeprint", argument, nullptr};
        const CommandLineAnswer answer = read({argument});
        EXPECT_EQ(answer_status(argv, process), answer.status);
        const bool on_output = answer.stream == AnswerStream::standard_output;
        EXPECT_EQ(process.standard_output, on_output ? joined(answer) : "");
        EXPECT_EQ(process.standard_error, on_output ? "" : joined(answer));
        // Whole, so that no other writer's bytes come between its parts.
        EXPECT_EQ(on_output ? process.output_writes : process.error_writes, 1);
        EXPECT_EQ(process.saves(), 0);
    }
}

// As GNU programs do: an answer that did not reach its reader is no success.
TEST(CommandLine, AnAnswerThatCannotBeWrittenSaysWhyAndFails) {
    for (const char* argument : {"--help", "-V"}) {
        SCOPED_TRACE(argument);
        platform::MemoryProcess process;
        process.output_failure = "No space left on device";
        const char* argv[] = {"primeprint", argument, nullptr};
        EXPECT_EQ(answer_status(argv, process), runtime::answer_not_written);
        EXPECT_EQ(process.standard_error, "primeprint: write error: No space left on device\n");
    }
}

// A usage error goes to standard error; standard output's state is not its business.
TEST(CommandLine, AUsageErrorKeepsItsStatusWhateverStandardOutputIs) {
    platform::MemoryProcess process;
    process.output_failure = "Broken pipe";
    const char* argv[] = {"primeprint", "--bogus", nullptr};
    EXPECT_EQ(answer_status(argv, process), 2);
    EXPECT_EQ(process.standard_error, joined(read({"--bogus"})));
}

// The argument is quoted for the character set the process's output is read in:
// under a single-byte one, the 9Bh inside U+201B would be CSI.
TEST(CommandLine, TheArgumentIsQuotedForTheOutputsEncoding) {
    for (const auto& [encoding, shown] :
         {std::pair{platform::TextEncoding::utf8, std::string("\xe2\x80\x9b" "2J")},
          std::pair{platform::TextEncoding::single_byte, std::string("\xe2\\200\\233" "2J")}}) {
        platform::MemoryProcess process;
        process.encoding = encoding;
        const char* argv[] = {"primeprint", "\xe2\x80\x9b" "2J", nullptr};
        EXPECT_EQ(answer_status(argv, process), 2);
        EXPECT_EQ(process.standard_error, "primeprint: unknown argument '" + shown + "'\nTry 'primeprint --help'.\n");
    }
}

TEST(CommandLine, ARunReturnsWithoutAWord) {
    for (const int argc : {1, 2}) {
        platform::MemoryProcess process;
        const char* argv[] = {"primeprint", "--", nullptr};
        argv[argc] = nullptr;
        const platform::RunEnd end = platform::run_as_process([&] { answer_command_line_or_exit(argc, argv, process); });
        EXPECT_EQ(end.way, platform::RunEnd::Way::returned);
        EXPECT_EQ(process.standard_output, "");
        EXPECT_EQ(process.standard_error, "");
    }
}

}  // namespace
}  // namespace pp::app
