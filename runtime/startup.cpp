/*
 * Brings up the signal handling, the console channels and the floating-point unit of a run.
 */
#include "runtime/startup.hpp"

#include "platform/float_unit.hpp"
#include "runtime/run_time.hpp"

namespace pp::runtime {

void init_run_time(RunTime& run) {
    platform::ProcessService& process = run.services.process;
    // Saved before the run's own handlers go in, so that the stop sequence can put back what the
    // process started with.
    process.save_signal_dispositions();
    process.install_stop_handlers(run.stop_signals);

    assign_channel(run.console_input, "");
    open_for_reading(run.console_input);
    assign_channel(run.console_output, "");
    open_for_writing(run.console_output);
}

void init_float_unit(RunTime& run) {
    FloatUnitState& unit = run.float_unit;
    unit.kind = platform::float_unit_present();
    unit.normal_control_word =
        unit.kind == platform::FloatUnitKind::i80387 ? normal_control_word_387 : normal_control_word_8087;
    platform::reset_float_unit();
    // Loaded after the reset, which could otherwise replace it.
    platform::load_float_control_word(unit.normal_control_word);
}

}  // namespace pp::runtime
