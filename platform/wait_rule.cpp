/*
 * Runs one wait by taking turns between the source's look and decide_wait, and checks at compile
 * time that the table and its counts agree.
 */
#include "platform/wait_rule.hpp"

namespace pp::platform {

static_assert(static_cast<std::size_t>(WaitKind::stop_terminal) + 1 == wait_kind_count);
static_assert(static_cast<std::size_t>(WaitEvent::deadline) + 1 == wait_event_count);

// The table as the rule states it, checked where it is built.
static_assert(wait_answer(WaitKind::stop_terminal, WaitEvent::termination) == WaitAnswer::bound_to_grace);
static_assert(wait_answer(WaitKind::stop_terminal, WaitEvent::interrupt) == WaitAnswer::go_on);
static_assert(wait_answer(WaitKind::close_wait, WaitEvent::termination) == WaitAnswer::end_by_signal);

WaitDecision wait_until_answer(WaitSource& source, WaitKind kind, WaitClock& clock) {
    bool block = false;
    for (;;) {
        // The deadline is worked out anew each time, since decide_wait may just have set the
        // grace's end: a termination at 5,000,000 us bounds the next look to 7,000,000.
        const WaitFacts facts = source.look(kind, clock.effective_deadline(), block);
        const WaitDecision decision = decide_wait(kind, facts, clock, source.now_us());
        if (decision.answer != WaitAnswer::go_on) {
            return decision;
        }
        block = true;
    }
}

}  // namespace pp::platform
