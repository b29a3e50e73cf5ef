// The terminal console of the program with the allocation log's two marks: it arms
// the log at the first key wait, when start-up is over (terminfo loaded, printer
// open, title drawn into the model), and notes the stop sequence's finish().
#pragma once

#include "platform/console_hardware.hpp"
#include "tests/alloc/allocation_log.hpp"

namespace pp::testing {

class CountingConsole final : public platform::ConsoleHardware {
public:
    CountingConsole(platform::ConsoleHardware& inner, AllocationLog& log) : inner_(inner), log_(log) {}

    bool start_or_stop(platform::StartRefusal& refusal) override { return inner_.start_or_stop(refusal); }
    platform::Display& display() override { return inner_.display(); }
    platform::KeyCode wait_key_or_stop() override {
        arm_allocation_log();
        return inner_.wait_key_or_stop();
    }
    void discard_type_ahead() override { inner_.discard_type_ahead(); }
    void output_drawn_or_stop() override { inner_.output_drawn_or_stop(); }
    void catch_up_or_stop() override { inner_.catch_up_or_stop(); }
    // The count stays armed through the console's own finish and on to the exit.
    void finish() override {
        log_.finished = true;
        inner_.finish();
    }

private:
    platform::ConsoleHardware& inner_;
    AllocationLog& log_;
};

}  // namespace pp::testing
