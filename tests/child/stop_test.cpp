// How the built program ends: exit codes, the run-time error message on standard
// output and the locations it names, checked against the executable's symbols.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <string>

#include "tests/child/pty_run.hpp"

namespace pp::testing {
namespace {

constexpr const char* prompt = "Press any key when ready";

class ProgramEnd : public ::testing::Test {
protected:
    // Starts the run, waits for the title screen and types every key ahead.
    void run_with_keys(PtyRun& run, const std::string& keys) {
        ASSERT_TRUE(run.wait_for_output(prompt)) << run.standard_error();
        run.type(keys);
        ASSERT_TRUE(run.wait_for_exit());
    }

    void expect_location_inside(const std::string& message, const std::string& symbol) {
        const MessageLocation location = parse_error_message(message);
        ASSERT_TRUE(location.found) << "message: " << message;
        const SymbolRange range = symbol_range(PRIMEPRINT_BINARY, symbol);
        ASSERT_TRUE(range.found) << symbol;
        EXPECT_GE(location.location, range.start) << symbol;
        EXPECT_LT(location.location, range.end) << symbol;
    }
};

TEST_F(ProgramEnd, ANormalRunEndsWithZeroAndPrintsNothing) {
    PtyRun run;
    run_with_keys(run, "x1\r10\rx");
    EXPECT_EQ(run.exit_status(), 0);
    EXPECT_EQ(run.standard_output(), "");
    EXPECT_EQ(read_file(run.directory() + "/LPT1"),
              "Enter Starting Integer:1\r\nEnter Ending Integer:10\r\nPrimes between 1 and 10:\r\n"
              "2\r\n3\r\n5\r\n7\r\nDone!\r\n");
}

TEST_F(ProgramEnd, LettersStopWith106AtTheCheckInsideTheProgramRun) {
    PtyRun run;
    run_with_keys(run, "xabc\r");
    EXPECT_EQ(run.exit_status(), 106);
    EXPECT_EQ(run.standard_output().substr(0, 18), "Runtime error 106 ");
    expect_location_inside(run.standard_output(), "pp::app::run_program()");
}

TEST_F(ProgramEnd, TheLocationIsTheSameOnEveryRun) {
    std::string messages[2];
    for (auto& message : messages) {
        PtyRun run;
        run_with_keys(run, "x5\rzz\r");
        EXPECT_EQ(run.exit_status(), 106);
        message = run.standard_output();
    }
    EXPECT_EQ(messages[0], messages[1]);
    ASSERT_TRUE(parse_error_message(messages[0]).found);
}

TEST_F(ProgramEnd, ANegativeCandidateStopsWith207InsideThePrimeTest) {
    PtyRun run;
    run_with_keys(run, "x-3\r5\r");
    EXPECT_EQ(run.exit_status(), 207);
    expect_location_inside(run.standard_output(), "pp::app::is_prime(pp::app::PrimalityState&, int)");
    EXPECT_EQ(read_file(run.directory() + "/LPT1"),
              "Enter Starting Integer:-3\r\nEnter Ending Integer:5\r\nPrimes between -3 and 5:\r\n");
}

TEST_F(ProgramEnd, ACodeBelowOneHundredIsPrintedWithLeadingZeros) {
    PtyRun run({.environment = {"LPT1=/nonexistent-folder/printer"}});
    ASSERT_TRUE(run.wait_for_exit());
    EXPECT_EQ(run.exit_status(), 3);
    EXPECT_EQ(run.standard_output().substr(0, 22), "Runtime error 003 at 0");
    expect_location_inside(run.standard_output(), "pp::app::run_program()");
    EXPECT_EQ(run.terminal_output().find(prompt), std::string::npos);
}

TEST_F(ProgramEnd, WithStandardOutputInAFileTheMessageLandsThere) {
    char folder[] = "/tmp/primeprint-out-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/out";
    {
        PtyRun run({.standard_output_path = path});
        run_with_keys(run, "x$\r");
        EXPECT_EQ(run.exit_status(), 106);
        EXPECT_EQ(run.terminal_output().find("Runtime error"), std::string::npos);
    }
    const std::string message = read_file(path);
    EXPECT_TRUE(parse_error_message(message).found) << message;
    EXPECT_EQ(message.substr(0, 17), "Runtime error 106");
    std::remove(path.c_str());
    ::rmdir(folder);
}

TEST_F(ProgramEnd, AnInterruptEndsWith255AndNoMessage) {
    PtyRun run;
    ASSERT_TRUE(run.wait_for_output(prompt));
    run.send_signal(SIGINT);
    ASSERT_TRUE(run.wait_for_exit());
    EXPECT_EQ(run.exit_status(), 255);
    EXPECT_EQ(run.standard_output(), "");
    EXPECT_NE(run.terminal_output().find("^C"), std::string::npos);
}

TEST_F(ProgramEnd, TerminationSignalsEndTheRunByTheSameSignal) {
    for (const int signal : {SIGTERM, SIGHUP, SIGQUIT}) {
        PtyRun run;
        ASSERT_TRUE(run.wait_for_output(prompt));
        run.type("x");
        ASSERT_TRUE(run.wait_for_output("Enter Starting Integer:"));
        run.send_signal(signal);
        ASSERT_TRUE(run.wait_for_exit());
        EXPECT_EQ(run.exit_signal(), signal);
        EXPECT_EQ(run.standard_output(), "");
        EXPECT_EQ(read_file(run.directory() + "/LPT1"), "Enter Starting Integer:");
    }
}

TEST_F(ProgramEnd, WithoutATerminalItSaysSoAndCreatesNoPrinterFile) {
    char folder[] = "/tmp/primeprint-notty-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string command = std::string("cd ") + folder + " && setsid " + PRIMEPRINT_BINARY +
                                " </dev/null >out 2>err; echo $? >status";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(read_file(std::string(folder) + "/status"), "1\n");
    EXPECT_EQ(read_file(std::string(folder) + "/err").rfind("primeprint: no terminal: ", 0), 0u);
    EXPECT_EQ(read_file(std::string(folder) + "/out"), "");
    struct stat status {};
    EXPECT_NE(::stat((std::string(folder) + "/LPT1").c_str(), &status), 0);
    std::system((std::string("rm -rf ") + folder).c_str());
}

}  // namespace
}  // namespace pp::testing
