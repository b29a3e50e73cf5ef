// The built program in tmux with a printer that stalls or goes away: no byte lost
// or reordered across stalls, a run held in a printer write can still be ended,
// the screen shows the value whose statement waits, and a reader that goes away
// stops the run with 160 at the value it failed on.
#include <signal.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <string>
#include <thread>

#include "tests/e2e/e2e_steps.hpp"

namespace pp::e2e {
namespace {

// Types the range; the screen need not show the header, as the program may be
// held in a printer write before it draws again.
::testing::AssertionResult start_listing(TmuxSession& session, std::int64_t last) {
    if (auto reached = reach_first_prompt(session); !reached) {
        return reached;
    }
    if (auto answered = answer(session, 1, first_prompt, "1", second_prompt); !answered) {
        return answered;
    }
    return answer(session, 2, second_prompt, std::to_string(last), "");
}

// Where the kernel has the process asleep ("pipe_write", "poll_schedule_timeout"...).
std::string waiting_channel(pid_t pid) { return read_file("/proc/" + std::to_string(pid) + "/wchan"); }

// Asleep in a write, or in the poll that waits for the printer to take one.
bool asleep_on_printer(pid_t pid) {
    const std::string where = waiting_channel(pid);
    return where.find("pipe_write") != std::string::npos || where.find("poll") != std::string::npos;
}

// A FIFO too full for any value's statement (at most 12 bytes), and the program
// asleep on it: it waits on a printer write.
::testing::AssertionResult waits_on_printer(const PrinterFifo& printer, pid_t pid) {
    const auto capacity = static_cast<std::size_t>(printer.capacity());
    const auto deadline = std::chrono::steady_clock::now() + default_bound;
    while (!(printer.pending() + 12 > capacity && process_state(pid) == 'S' && asleep_on_printer(pid))) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return ::testing::AssertionFailure() << "the printer holds " << printer.pending() << " of " << capacity
                                                 << " bytes, the program is in state " << process_state(pid)
                                                 << " waiting in " << waiting_channel(pid);
        }
        std::this_thread::sleep_for(5ms);
    }
    return ::testing::AssertionSuccess();
}

// The line of the stream that starts at offset: the statement that was written next.
std::string line_at(const std::string& stream, std::size_t offset) {
    return stream.substr(offset, stream.find("\r\n", offset) - offset);
}

TEST(Printer, StallsLoseAndReorderNoByte) {
    // Long enough that every stall comes before the listing ends.
    constexpr std::int64_t last = 3000000;
    const std::string expected = printer_stream(1, last);
    PrinterFifo printer;
    // A small FIFO fills often: the program waits in many of its writes.
    printer.set_capacity(4096);
    const auto capacity = static_cast<std::size_t>(printer.capacity());
    ASSERT_LT(capacity * 8, expected.size());
    TmuxSession session(SessionOptions{.environment = {printer.environment()}});
    ASSERT_TRUE(start_listing(session, last));
    const pid_t pid = session.program_pid();

    for (int stall = 0; stall < 6; ++stall) {
        printer.pause();
        ASSERT_TRUE(waits_on_printer(printer, pid)) << "stall " << stall;
        // A resize sends the waiting program a signal.
        session.resize(stall % 2 == 0 ? 81 : 80, 25);
        // The reader takes one FIFO's worth and stops by itself, so the listing
        // moves on by at most two FIFOs' worth a stall, however slowly this
        // thread comes back to look: every stall comes before its end.
        const auto deadline = std::chrono::steady_clock::now() + default_bound;
        const std::size_t before = printer.received_size();
        printer.resume_for(capacity);
        while (printer.received_size() < before + capacity && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
        }
    }
    session.resize(80, 25);
    printer.resume();
    ASSERT_TRUE(at_final_key_wait(session));
    ASSERT_TRUE(finish(session));
    EXPECT_TRUE(same_bytes(printer.drain(), expected));
}

// A run held in a printer write that never completes can still be ended, and
// the printer then holds whole statements only.
struct StalledEndCase {
    const char* name;
    void (*end)(TmuxSession&);
    int status;
};

void PrintTo(const StalledEndCase& c, std::ostream* out) { *out << c.name; }

const StalledEndCase stalled_ends[] = {
    {"interrupt_key", [](TmuxSession& s) { s.send_key("C-c"); }, 255},
    {"sigterm", [](TmuxSession& s) { ::kill(s.program_pid(), SIGTERM); }, 128 + SIGTERM},
    {"sighup", [](TmuxSession& s) { ::kill(s.program_pid(), SIGHUP); }, 128 + SIGHUP},
};

class StalledPrinterEndTest : public ::testing::TestWithParam<StalledEndCase> {};

TEST_P(StalledPrinterEndTest, RunWaitingOnThePrinterEnds) {
    constexpr std::int64_t last = 300000;
    PrinterFifo printer;
    printer.set_capacity(4096);
    printer.pause();
    TmuxSession session(SessionOptions{.environment = {printer.environment()}});
    ASSERT_TRUE(start_listing(session, last));
    ASSERT_TRUE(waits_on_printer(printer, session.program_pid()));

    GetParam().end(session);
    ASSERT_TRUE(session.wait_for_exit()) << session.capture().dump();
    EXPECT_EQ(session.exit_status(), GetParam().status);
    EXPECT_EQ(session.standard_output(), "");
    expect_terminal_given_back(session);
    const std::string printed = printer.drain();
    EXPECT_TRUE(whole_statements_of(printed, stream_through_last_line(printed, 1, last)));
}

INSTANTIATE_TEST_SUITE_P(WaitingPrinter, StalledPrinterEndTest, ::testing::ValuesIn(stalled_ends), CaseName());

TEST(Printer, ReaderThatGoesAwayStopsTheRunWith160AtTheValueItFailedOn) {
    constexpr std::int64_t last = 3000000;
    const std::string expected = printer_stream(1, last);
    PrinterFifo printer;
    TmuxSession session(SessionOptions{.environment = {printer.environment()}});
    ASSERT_TRUE(start_listing(session, last));
    const auto deadline = std::chrono::steady_clock::now() + long_bound;
    while (printer.received_size() < 50000 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_GE(printer.received_size(), 50000u);

    // Held still, the program has written exactly what was read and what the FIFO
    // holds; its next printer statement finds no reader.
    const pid_t pid = session.program_pid();
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    ASSERT_TRUE(reaches_state(pid, 'T'));
    const std::size_t lost = printer.hang_up();
    const std::string received = printer.received();
    const std::size_t written = received.size() + lost;
    ASSERT_EQ(::kill(pid, SIGCONT), 0);
    ASSERT_TRUE(session.wait_for_exit()) << session.capture().dump();
    EXPECT_EQ(session.exit_status(), 160);
    EXPECT_TRUE(std::regex_match(session.standard_output(),
                                 std::regex("Runtime error 160 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n")))
        << session.standard_output();
    EXPECT_TRUE(same_bytes(received, expected.substr(0, received.size())));

    const std::string failed = line_at(expected, written);
    ASSERT_NE(failed, done_mark);
    const Screen screen = session.capture();
    const int row = last_text_row(screen);
    ASSERT_GT(row, 1) << screen.dump();
    EXPECT_EQ(screen.text(row), failed) << screen.dump();
    const std::size_t previous_line = expected.rfind("\r\n", written - 3) + 2;
    EXPECT_EQ(screen.text(row - 1), line_at(expected, previous_line)) << screen.dump();
    expect_terminal_given_back(session, "primeprint: printer: " + printer.path() + ": Broken pipe\n");
}


// While the program waits on the printer, the screen shows everything drawn
// before the wait, not what the view last caught up with.
TEST(Printer, TheScreenShowsTheValueWhosePrinterStatementWaits) {
    PrinterFifo printer;
    // One page: a few hundred lines fill it, and a full page means the writer waits.
    printer.set_capacity(4096);
    printer.pause();
    TmuxSession session(SessionOptions{.environment = {printer.environment()}});
    ASSERT_TRUE(shows(session, key_prompt_shown, "the title's key-wait prompt"));
    session.send_literal("x1\r1000000\r");
    const pid_t pid = session.program_pid();
    ASSERT_TRUE(waits_on_printer(printer, pid));
    // Held where it waits, the program cannot draw anything further meanwhile.
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);

    const std::string printed = printer.drain();
    ASSERT_TRUE(printed.ends_with("\r\n")) << printed.size() << " bytes";
    const std::size_t line_start = printed.rfind("\r\n", printed.size() - 3) + 2;
    const std::int64_t last_printed = std::stoll(printed.substr(line_start));
    const std::string waiting = std::to_string(primes_between(last_printed + 1, last_printed + 1000).front());
    const bool shown = session.wait_until([&](const Screen& screen) { return screen.text(screen.rows() - 1) == waiting; });
    const std::string seen = session.capture().dump();

    ::kill(pid, SIGCONT);
    EXPECT_TRUE(shown) << "the printer waits on " << waiting << " after " << printed.size() << " bytes\n" << seen;
    session.send_key("C-c");
    EXPECT_TRUE(session.wait_for_exit());
}

}  // namespace
}  // namespace pp::e2e
