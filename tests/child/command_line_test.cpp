// The built program asked a question on its command line, on a terminal whose
// output the test reads: it answers on the right stream with the right status,
// and neither draws on the terminal nor touches the printer.
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.hpp"
#include "platform/message_line.hpp"
#include "runtime/exit_codes.hpp"
#include "tests/child/built_program.hpp"
#include "tests/support/test_files.hpp"

namespace pp::testing {
namespace {

// Where the program's standard output goes.
enum class Output {
    pipe,         // the driver's pipe
    full_device,  // /dev/full: every write fails with ENOSPC
    closed_pipe,  // a pipe whose reader has gone, with SIGPIPE at its default action
};

// Which answer a command line gets, its stream, status and text, is the command
// line reader's rule, held by tests/app/command_line_test.cpp. What only the
// built program shows: main answers before the terminal or the printer is
// touched, on the real streams, with the reader's status as the process's; and
// a standard output that cannot take the answer is the system's own failure,
// told in its words, never a death by SIGPIPE.
struct CommandLineCase {
    std::vector<std::string> arguments;
    Output output = Output::pipe;
    // For an output that fails: the line on standard error.
    std::string failure_line;
};

const CommandLineCase command_line_cases[] = {
    {{"--help"}},
    {{"--version"}},
    {{"--bogus"}},
    {{"--help"}, Output::full_device, "primeprint: write error: No space left on device\n"},
    {{"-V"}, Output::closed_pipe, "primeprint: write error: Broken pipe\n"},
};

// The reader's answer as it is written: the message line in its form (the
// driver's streams are read as UTF-8), then the text.
app::CommandLineAnswer reader_answer(const std::vector<std::string>& arguments, std::string& text) {
    std::vector<const char*> argv = {"primeprint"};
    for (const std::string& argument : arguments) {
        argv.push_back(argument.c_str());
    }
    argv.push_back(nullptr);
    const app::CommandLineAnswer answer = app::read_command_line(static_cast<int>(argv.size() - 1), argv.data());
    text.clear();
    if (answer.has_message()) {
        platform::put_message_line(answer.message, [&](std::string_view piece) { text += piece; },
                                   platform::TextEncoding::utf8);
    }
    text += answer.text;
    return answer;
}

std::string shown(const std::vector<std::string>& arguments) {
    std::string line;
    for (const std::string& argument : arguments) {
        line += (line.empty() ? "" : " ") + argument;
    }
    return line;
}

// The program's arguments behind the built program's path, with its standard
// output where output says.
PtyOptions asking(std::vector<std::string> arguments, PtyOptions options, Output output = Output::pipe) {
    options = built_program(std::move(options));
    options.command.insert(options.command.end(), arguments.begin(), arguments.end());
    if (output == Output::full_device) {
        options.standard_output_path = "/dev/full";
    }
    if (output == Output::closed_pipe) {
        options.child = [command = options.command] {
            int ends[2];
            if (::pipe(ends) != 0) {
                ::_exit(126);
            }
            ::close(ends[0]);
            ::dup2(ends[1], STDOUT_FILENO);
            ::signal(SIGPIPE, SIG_DFL);
            std::vector<std::string> strings = command;
            ::execv(strings[0].c_str(), exec_pointers(strings).data());
        };
    }
    return options;
}

class CommandLineRun : public ::testing::Test {
protected:
    void write_file(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    bool exists(const std::string& path) const {
        struct stat status {};
        return ::lstat(path.c_str(), &status) == 0;
    }

    const TemporaryFolder folder_{"primeprint-args"};
};

// Each case twice: with the printer the file LPT1 of the working folder, which
// already holds a printout, and with a printer path that does not exist yet.
TEST_F(CommandLineRun, AnswersWithoutTheTerminalOrThePrinter) {
    const std::string printout = "Enter Starting Integer:1\r\n";
    const std::string named_printer = folder_.path("named-printer");
    for (const CommandLineCase& c : command_line_cases) {
        std::string expected;
        const app::CommandLineAnswer answer = reader_answer(c.arguments, expected);
        ASSERT_NE(answer.action, app::CommandLineAction::run);
        for (const bool named : {false, true}) {
            SCOPED_TRACE(shown(c.arguments) + (named ? ", LPT1 named" : ", ./LPT1 there"));
            write_file(folder_.path("LPT1"), printout);
            std::vector<std::string> environment;
            if (named) {
                environment.push_back("LPT1=" + named_printer);
            }
            PtyDriver run(asking(c.arguments, {.environment = environment, .directory = folder_.path()}, c.output));
            ASSERT_TRUE(run.wait_for_exit());
            if (c.output == Output::pipe) {
                EXPECT_EQ(run.exit_status(), answer.status);
                const bool on_output = answer.stream == app::AnswerStream::standard_output;
                EXPECT_EQ(run.standard_output(), on_output ? expected : "");
                EXPECT_EQ(run.standard_error(), on_output ? "" : expected);
            } else {
                EXPECT_EQ(run.exit_status(), runtime::answer_not_written);
                EXPECT_EQ(run.standard_error(), c.failure_line);
            }
            EXPECT_EQ(run.terminal_output(), "");
            EXPECT_EQ(read_file(folder_.path("LPT1")), printout);
            EXPECT_FALSE(exists(named_printer));
        }
    }
}

// "--" ends the options and stands for no argument at all: the program runs.
TEST_F(CommandLineRun, EndOfOptionsAloneRunsTheProgram) {
    PtyDriver run(asking({"--"}, {.directory = folder_.path()}));
    ASSERT_TRUE(run.wait_for_output("Press any key when ready", output_bound));
    run.type("x");
    run.type("7\r7\r");
    ASSERT_TRUE(run.wait_for_output("Done!", output_bound));
    run.type("x");
    ASSERT_TRUE(run.wait_for_exit(exit_bound));
    EXPECT_EQ(run.exit_status(), 0);
    EXPECT_EQ(run.standard_error(), "");
    EXPECT_EQ(read_file(folder_.path("LPT1")),
              "Enter Starting Integer:7\r\nEnter Ending Integer:7\r\nPrimes between 7 and 7:\r\n7\r\nDone!\r\n");
}

// Under the C locale the terminal reads one byte to a character, and 9Bh is
// CSI: the message shows it, also where it would be part of a UTF-8 character.
TEST_F(CommandLineRun, UnderTheCLocaleNoByteOfTheArgumentIsAC1Control) {
    for (const char* locale : {"LC_ALL=C", "LC_ALL=POSIX", "LANG=C"}) {
        SCOPED_TRACE(locale);
        PtyDriver run(asking({"\xe2\x80\x9b" "2J"}, {.environment = {locale}, .directory = folder_.path()}));
        ASSERT_TRUE(run.wait_for_exit());
        EXPECT_EQ(run.exit_status(), 2);
        EXPECT_EQ(run.standard_error(), "primeprint: unknown argument '\xe2\\200\\233" "2J'\nTry 'primeprint --help'.\n");
        for (const char byte : run.standard_error() + run.terminal_output()) {
            const auto value = static_cast<unsigned char>(byte);
            EXPECT_FALSE(value >= 0x80 && value <= 0x9F) << "a raw C1 byte " << int(value);
        }
    }
}

}  // namespace
}  // namespace pp::testing
