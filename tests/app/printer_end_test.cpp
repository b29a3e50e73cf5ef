// Where the printer's job ends in the stop sequence: once, after the terminal is
// put back and the message is written, before the signal dispositions go back;
// and how its end changes the code the run ends with.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/whole_run.hpp"

namespace pp::testing {
namespace {

// The in-memory printer, noting what the stop had done when the job ended.
class WatchedPrinter final : public platform::PrinterPort {
public:
    WatchedPrinter(platform::PrinterPort& inner, const platform::MemoryConsole& console,
                   const platform::MemoryProcess& process)
        : inner_(inner), console_(console), process_(process) {}

    std::uint16_t open_or_stop() override { return inner_.open_or_stop(); }
    std::uint16_t write_or_stop(const std::uint8_t* bytes, std::size_t count) override { return inner_.write_or_stop(bytes, count); }
    platform::PrinterFailure failure() const override {
        ++failure_asks;
        output_when_asked = process_.standard_output;
        return inner_.failure();
    }
    platform::PrinterEnd close(std::uint16_t exit_code) override {
        ++closes;
        run_code = exit_code;
        terminal_back = console_.finishes() > 0;
        message_written = process_.standard_output;
        restores_before = process_.restores();
        const platform::PrinterEnd end = inner_.close(exit_code);
        return {replace_code != 0 ? replace_code : end.exit_code, end_signal};
    }

    int closes = 0;
    std::uint16_t run_code = 0;
    bool terminal_back = false;
    std::string message_written;
    int restores_before = -1;
    std::uint16_t replace_code = 0;
    int end_signal = 0;
    mutable int failure_asks = 0;
    mutable std::string output_when_asked;

private:
    platform::PrinterPort& inner_;
    const platform::MemoryConsole& console_;
    const platform::MemoryProcess& process_;
};

// The in-memory services with the watched printer bound in place of their own.
struct WatchedRun : WholeRunState {
    platform::ProcessExit run_to_end() { return testing::run_to_end(watched_context); }

    WatchedPrinter watched{printer, hardware, process};
    app::RunContext watched_context{{hardware, files, process, watched}};
};

class PrinterEnd : public ::testing::Test, protected WatchedRun {};

TEST_F(PrinterEnd, ComesOnceAfterTheTerminalAndTheMessageAndBeforeTheDispositions) {
    hardware.type_key(any_key);
    hardware.type_text("abc\r");
    const auto end = run_to_end();
    EXPECT_EQ(end.status, 106);
    EXPECT_EQ(watched.closes, 1);
    EXPECT_EQ(watched.run_code, 106);
    EXPECT_TRUE(watched.terminal_back);
    EXPECT_EQ(watched.message_written.rfind("Runtime error 106 at ", 0), 0u) << watched.message_written;
    EXPECT_EQ(watched.restores_before, 0);
    EXPECT_EQ(process.restores(), 1);
}

TEST_F(PrinterEnd, ItsFailureBecomesTheCodeOfTheRun) {
    type_run(hardware, "1", "10");
    watched.replace_code = 160;
    EXPECT_EQ(run_to_end().status, 160);
    // A failure of the job's end has no place in the program: no message.
    EXPECT_EQ(process.standard_output, "");
}

TEST_F(PrinterEnd, ASignalDuringItEndsTheProcessByThatSignalAfterTheDispositionsGoBack) {
    watched.end_signal = 15;
    type_run(hardware, "1", "10");
    const auto end = run_to_end();
    EXPECT_EQ(end.signal, 15);
    EXPECT_EQ(process.restores(), 1);
}

// The printer's own words on what failed follow the message, on standard error:
// at the open (the code pending until the first statement) and at a write.
TEST_F(PrinterEnd, AStopByItsFailureSaysWhatFailedRightAfterTheMessage) {
    struct Case {
        const char* name;
        bool at_open;
        std::uint16_t code;
    };
    for (const Case c : {Case{"open", true, 5}, Case{"open", true, 152}, Case{"write", false, 160},
                         Case{"write", false, 159}}) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.code));
        WatchedRun case_run;
        if (c.at_open) {
            case_run.files.fail_create(c.code);
        } else {
            case_run.files.fail_writes_from(0, c.code);
        }
        case_run.hardware.type_key(any_key);
        EXPECT_EQ(case_run.run_to_end().status, c.code);
        char start[32];
        std::snprintf(start, sizeof start, "Runtime error %03u at ", static_cast<unsigned>(c.code));
        const std::string& output = case_run.process.standard_output;
        EXPECT_EQ(output.rfind(start, 0), 0u) << output;
        EXPECT_EQ(case_run.process.standard_error, "primeprint: printer: LPT1: the file call failed\n");
        EXPECT_EQ(case_run.watched.output_when_asked, output);
    }
}

}  // namespace
}  // namespace pp::testing
