// The wait rule: what every kind of wait does with every event, and what the
// stop's waits do with a second signal, through the rule's own loop on the
// memory platform's scripted source and clock.
#include "platform/wait_rule.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "platform/memory/scripted_waits.hpp"

namespace pp::platform {
namespace {

using A = WaitAnswer;
using E = WaitEvent;

constexpr std::uint64_t ms = 1000;
constexpr std::uint64_t event_at = 5 * ms;
constexpr std::uint64_t deadline_at = 10'000 * ms;

const char* event_name(WaitEvent event) {
    constexpr std::array names = {"key",       "ready",   "screen_ready", "termination", "hang_up", "second_interrupt",
                                  "interrupt", "suspend", "resize",       "resume",      "deadline"};
    return names[static_cast<std::size_t>(event)];
}

const char* answer_name(WaitAnswer answer) {
    constexpr std::array names = {"go_on",   "done",          "serve_terminal", "stop_run",
                                  "suspend_process", "give_up", "end_by_signal",  "bound_to_grace"};
    return names[static_cast<std::size_t>(answer)];
}

struct KindRow {
    WaitKind kind;
    const char* name;
    // By event, in the order of WaitEvent.
    std::array<WaitAnswer, wait_event_count> answers;
};

// What MAPPING's rules say each wait does. Columns: key, ready, screen_ready,
// termination, hang_up, second_interrupt, interrupt, suspend, resize, resume,
// deadline.
const KindRow kind_rows[] = {
    // The break key enters the type-ahead; the console redraws, suspends and
    // takes the terminal back; a termination signal ends the run.
    {WaitKind::key, "key",
     {A::done, A::done, A::go_on, A::stop_run, A::done, A::serve_terminal, A::serve_terminal, A::serve_terminal,
      A::serve_terminal, A::serve_terminal, A::done}},
    {WaitKind::terminal_output, "terminal_output",
     {A::go_on, A::done, A::done, A::stop_run, A::done, A::stop_run, A::stop_run, A::serve_terminal,
      A::serve_terminal, A::serve_terminal, A::done}},
    // A waiting printer is given up by Ctrl-C (255); Ctrl-Z and resizes as at a key wait.
    {WaitKind::printer_write, "printer_write",
     {A::go_on, A::done, A::serve_terminal, A::stop_run, A::serve_terminal, A::stop_run, A::stop_run,
      A::serve_terminal, A::serve_terminal, A::serve_terminal, A::done}},
    {WaitKind::fifo_open, "fifo_open",
     {A::go_on, A::done, A::serve_terminal, A::stop_run, A::serve_terminal, A::stop_run, A::stop_run,
      A::serve_terminal, A::serve_terminal, A::serve_terminal, A::done}},
    {WaitKind::broken_pipe, "broken_pipe",
     {A::go_on, A::done, A::serve_terminal, A::stop_run, A::serve_terminal, A::stop_run, A::stop_run,
      A::serve_terminal, A::serve_terminal, A::serve_terminal, A::done}},
    // In the stop: Ctrl-C stops waiting with the run's status; a termination
    // signal ends the process by it; Ctrl-Z stops the process, nothing to redraw.
    {WaitKind::close_wait, "close_wait",
     {A::go_on, A::done, A::go_on, A::end_by_signal, A::end_by_signal, A::give_up, A::give_up, A::suspend_process,
      A::go_on, A::go_on, A::done}},
    {WaitKind::relay, "relay",
     {A::go_on, A::done, A::go_on, A::end_by_signal, A::end_by_signal, A::give_up, A::give_up, A::suspend_process,
      A::go_on, A::go_on, A::give_up}},
    // As long as the terminal needs unless the process was asked to end; a
    // second Ctrl-C gives the wait up.
    {WaitKind::stop_terminal, "stop_terminal",
     {A::go_on, A::done, A::go_on, A::bound_to_grace, A::give_up, A::give_up, A::go_on, A::go_on, A::go_on,
      A::go_on, A::give_up}},
};

// Each kind's answer to each event that comes 5 ms into a wait with a 10 s
// deadline: an answer that ends the wait ends it then; go_on leaves the wait
// to its deadline; a bound to the grace ends it 2 s after the signal.
TEST(WaitRule, EveryKindAnswersEveryEventAsItsRowSays) {
    static_assert(std::size(kind_rows) == wait_kind_count);
    for (const KindRow& row : kind_rows) {
        const WaitAnswer at_deadline = row.answers[static_cast<std::size_t>(E::deadline)];
        for (std::size_t column = 0; column < wait_event_count; ++column) {
            const auto event = static_cast<WaitEvent>(column);
            const WaitAnswer expected = row.answers[column];
            SCOPED_TRACE(std::string(row.name) + " / " + event_name(event) + " -> " + answer_name(expected));
            EXPECT_EQ(wait_answer(row.kind, event), expected);

            ScriptedWaits source;
            if (event != E::deadline) {
                source.post(event_at, event);
            }
            WaitClock clock{deadline_at, std::nullopt};
            const WaitDecision decision = wait_until_answer(source, row.kind, clock);
            if (event == E::deadline || expected == A::go_on) {
                EXPECT_EQ(decision.answer, at_deadline);
                EXPECT_EQ(decision.event, E::deadline);
                EXPECT_EQ(source.now_us(), deadline_at);
            } else if (expected == A::bound_to_grace) {
                EXPECT_EQ(decision.answer, at_deadline);
                EXPECT_EQ(decision.event, E::deadline);
                EXPECT_EQ(source.now_us(), event_at + termination_grace_us);
            } else {
                EXPECT_EQ(decision.answer, expected);
                EXPECT_EQ(decision.event, event);
                EXPECT_EQ(source.now_us(), event_at);
            }
        }
    }
}

// What came before the wait is answered at its first look, without sleeping.
TEST(WaitRule, ASignalThatCameBeforeTheWaitIsAnsweredAtOnce) {
    ScriptedWaits source;
    source.post(0, E::termination);
    WaitClock clock;
    const WaitDecision decision = wait_until_answer(source, WaitKind::close_wait, clock);
    EXPECT_EQ(decision.answer, A::end_by_signal);
    EXPECT_EQ(source.looks(), 1);
}

// A descriptor that is ready counts before the signals: a write that needs no
// wait is no wait.
TEST(WaitRule, AReadyDescriptorComesBeforeASignal) {
    ScriptedWaits source;
    source.post(0, E::termination);
    source.post(0, E::ready);
    WaitClock clock;
    EXPECT_EQ(wait_until_answer(source, WaitKind::relay, clock).answer, A::done);
}

struct StopCase {
    const char* name;
    std::vector<std::pair<std::uint64_t, WaitEvent>> script;
    WaitAnswer answer;
    WaitEvent event;
    std::uint64_t at_us;
};

void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

// The stop's wait for the terminal, a termination signal first: a second
// signal of any kind keeps the first end and the grace that it started, so the
// terminal still gets its bytes if it takes them within 2 s of the first; only
// a second Ctrl-C or a terminal that went away gives the wait up early.
const StopCase stop_cases[] = {
    {"second_termination_signal_changes_nothing",
     {{0, E::termination}, {300 * ms, E::termination}, {600 * ms, E::ready}},
     A::done, E::ready, 600 * ms},
    {"a_first_ctrl_c_changes_nothing", {{0, E::termination}, {300 * ms, E::interrupt}, {600 * ms, E::ready}},
     A::done, E::ready, 600 * ms},
    {"suspend_and_resize_change_nothing",
     {{0, E::termination}, {100 * ms, E::suspend}, {200 * ms, E::resize}, {600 * ms, E::ready}},
     A::done, E::ready, 600 * ms},
    {"the_grace_counts_from_the_first_signal", {{0, E::termination}, {1500 * ms, E::termination}},
     A::give_up, E::deadline, termination_grace_us},
    {"a_second_ctrl_c_gives_up", {{0, E::termination}, {300 * ms, E::second_interrupt}},
     A::give_up, E::second_interrupt, 300 * ms},
    {"a_hang_up_gives_up", {{0, E::termination}, {300 * ms, E::hang_up}}, A::give_up, E::hang_up, 300 * ms},
    // Without a termination signal the terminal gets as long as it needs.
    {"a_ctrl_c_stop_waits_for_the_terminal", {{0, E::interrupt}, {60'000 * ms, E::ready}},
     A::done, E::ready, 60'000 * ms},
    {"its_second_ctrl_c_gives_up", {{0, E::interrupt}, {60'000 * ms, E::second_interrupt}},
     A::give_up, E::second_interrupt, 60'000 * ms},
    {"a_termination_signal_during_the_wait_bounds_it", {{5'000 * ms, E::termination}},
     A::give_up, E::deadline, 5'000 * ms + termination_grace_us},
};

class StopTerminalWait : public ::testing::TestWithParam<StopCase> {};

TEST_P(StopTerminalWait, KeepsTheFirstEndAndItsGrace) {
    const StopCase& c = GetParam();
    ScriptedWaits source;
    for (const auto& [at, event] : c.script) {
        source.post(at, event);
    }
    WaitClock clock;
    const WaitDecision decision = wait_until_answer(source, WaitKind::stop_terminal, clock);
    EXPECT_EQ(decision.answer, c.answer) << answer_name(decision.answer);
    EXPECT_EQ(decision.event, c.event) << event_name(decision.event);
    EXPECT_EQ(source.now_us(), c.at_us);
}

INSTANTIATE_TEST_SUITE_P(WaitRule, StopTerminalWait, ::testing::ValuesIn(stop_cases),
                         [](const ::testing::TestParamInfo<StopCase>& c) { return std::string(c.param.name); });

// The stop waits for the terminal twice (the last frame, then the bytes that
// put it back): the grace is one for both.
TEST(WaitRule, TheStopsWaitsShareOneGrace) {
    ScriptedWaits source;
    source.post(0, E::termination);
    source.post(1500 * ms, E::ready);
    WaitClock clock;
    EXPECT_EQ(wait_until_answer(source, WaitKind::stop_terminal, clock).answer, A::done);
    source.clear();
    source.post(1500 * ms, E::termination);
    const WaitDecision second = wait_until_answer(source, WaitKind::stop_terminal, clock);
    EXPECT_EQ(second.answer, A::give_up);
    EXPECT_EQ(source.now_us(), termination_grace_us);
}

}  // namespace
}  // namespace pp::platform
