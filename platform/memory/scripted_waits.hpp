// The waits' source in memory: a clock of its own and what comes when, as a
// test scripts it, for the wait rule's loop (platform/wait_rule.hpp) without a
// descriptor or a signal of the system.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

#include "platform/wait_rule.hpp"

namespace pp::platform {

class ScriptedWaits final : public WaitSource {
public:
    // event comes at at_us on the fake clock, and stays (a descriptor stays
    // ready, a signal stays posted) until the wait is over.
    void post(std::uint64_t at_us, WaitEvent event) { script_.push_back({at_us, event}); }

    WaitFacts look(WaitKind /*kind*/, std::optional<std::uint64_t> deadline_us, bool block) override {
        ++looks_;
        if (block) {
            std::optional<std::uint64_t> next;
            for (const Posted& posted : script_) {
                if (posted.at_us > now_ && (!next || posted.at_us < *next)) {
                    next = posted.at_us;
                }
            }
            if (deadline_us && (!next || *deadline_us < *next)) {
                next = std::max(*deadline_us, now_);
            }
            if (!next) {
                throw std::logic_error("ScriptedWaits: a wait that nothing would ever end");
            }
            now_ = *next;
        }
        WaitFacts facts;
        for (const Posted& posted : script_) {
            if (posted.at_us <= now_) {
                facts.add(posted.event);
            }
        }
        if (deadline_us && now_ >= *deadline_us) {
            facts.add(WaitEvent::deadline);
        }
        return facts;
    }

    std::uint64_t now_us() override { return now_; }
    int looks() const { return looks_; }
    // What has come so far is taken: the next wait starts from the clock as it is.
    void clear() { script_.clear(); }

private:
    struct Posted {
        std::uint64_t at_us;
        WaitEvent event;
    };
    std::vector<Posted> script_;
    std::uint64_t now_ = 0;
    int looks_ = 0;
};

}  // namespace pp::platform
