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
#include <vector>

#include "tests/child/built_program.hpp"
#include "tests/support/test_files.hpp"

namespace pp::testing {
namespace {

enum class Stream { output, error };

// Where the program's standard output goes.
enum class Output {
    pipe,         // the driver's pipe
    full_device,  // /dev/full: every write fails with ENOSPC
    closed_pipe,  // a pipe whose reader has gone, with SIGPIPE at its default action
};

struct CommandLineCase {
    std::vector<std::string> arguments;
    int status;
    Stream stream;
    std::string first_line;
    Output output = Output::pipe;
};

const std::string usage_line = "Usage: primeprint [-h | --help | -V | --version]";
const std::string version_line = std::string("primeprint ") + PRIMEPRINT_VERSION;

const CommandLineCase command_line_cases[] = {
    {{"--help"}, 0, Stream::output, usage_line},
    {{"-h"}, 0, Stream::output, usage_line},
    {{"--version"}, 0, Stream::output, version_line},
    {{"-V"}, 0, Stream::output, version_line},
    {{"--bogus"}, 2, Stream::error, "primeprint: unknown argument '--bogus'"},
    {{"x"}, 2, Stream::error, "primeprint: unknown argument 'x'"},
    {{"--help", "extra"}, 0, Stream::output, usage_line},
    {{"-V", "--bogus"}, 0, Stream::output, version_line},
    {{"--", "x"}, 2, Stream::error, "primeprint: unknown argument 'x'"},
    {{"--", "--help"}, 2, Stream::error, "primeprint: unknown argument '--help'"},
    // The user's bytes are shown, never obeyed by the terminal.
    {{"\x1b[31mRED"}, 2, Stream::error, "primeprint: unknown argument '\\033[31mRED'"},
    {{"--help"}, 1, Stream::error, "primeprint: write error: No space left on device", Output::full_device},
    {{"--version"}, 1, Stream::error, "primeprint: write error: No space left on device", Output::full_device},
    {{"--help"}, 1, Stream::error, "primeprint: write error: Broken pipe", Output::closed_pipe},
    {{"-V"}, 1, Stream::error, "primeprint: write error: Broken pipe", Output::closed_pipe},
    // Standard output is not where a usage error goes.
    {{"--bogus"}, 2, Stream::error, "primeprint: unknown argument '--bogus'", Output::full_device},
};

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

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
        for (const bool named : {false, true}) {
            SCOPED_TRACE(shown(c.arguments) + (named ? ", LPT1 named" : ", ./LPT1 there"));
            write_file(folder_.path("LPT1"), printout);
            std::vector<std::string> environment;
            if (named) {
                environment.push_back("LPT1=" + named_printer);
            }
            PtyDriver run(asking(c.arguments, {.environment = environment, .directory = folder_.path()}, c.output));
            ASSERT_TRUE(run.wait_for_exit());
            EXPECT_EQ(run.exit_status(), c.status);
            const std::string& answer = c.stream == Stream::output ? run.standard_output() : run.standard_error();
            const std::string& other = c.stream == Stream::output ? run.standard_error() : run.standard_output();
            EXPECT_EQ(first_line(answer), c.first_line);
            EXPECT_EQ(answer.back(), '\n');
            if (c.output == Output::pipe) {
                EXPECT_EQ(other, "");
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
        EXPECT_EQ(first_line(run.standard_error()), "primeprint: unknown argument '\xe2\\200\\233" "2J'");
        for (const char byte : run.standard_error() + run.terminal_output()) {
            const auto value = static_cast<unsigned char>(byte);
            EXPECT_FALSE(value >= 0x80 && value <= 0x9F) << "a raw C1 byte " << int(value);
        }
    }
}

TEST_F(CommandLineRun, UnknownArgumentSaysWhereHelpIs) {
    PtyDriver run(asking({"--bogus", "--help"}, {.directory = folder_.path()}));
    ASSERT_TRUE(run.wait_for_exit());
    EXPECT_EQ(run.exit_status(), 2);
    EXPECT_EQ(run.standard_error(), "primeprint: unknown argument '--bogus'\nTry 'primeprint --help'.\n");
    EXPECT_FALSE(exists(folder_.path("LPT1")));
}

}  // namespace
}  // namespace pp::testing
