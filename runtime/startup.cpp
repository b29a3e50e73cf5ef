#include "runtime/startup.hpp"

#include "platform/float_unit.hpp"
#include "platform/services.hpp"
#include "runtime/channels.hpp"
#include "runtime/fault_handlers.hpp"

namespace pp::runtime {

RunTimeState run_time_state;

void init_run_time() {
    platform::ProcessService& process = *platform::services().process;
    process.save_signal_dispositions();
    process.install_fault_handler(&fault_handler);
    process.install_termination_handlers(&termination_handler);
    process.install_ctrl_c_handler(&ctrl_c_handler);

    assign_channel(console_input, "");
    open_for_reading(console_input);
    assign_channel(console_output, "");
    open_for_writing(console_output);
}

void init_float_unit() {
    run_time_state.float_unit_kind = platform::float_unit_present();
    run_time_state.normal_control_word =
        run_time_state.float_unit_kind == platform::FloatUnitKind::i80387 ? normal_control_word_387 : normal_control_word_8087;
    platform::reset_float_unit();
    platform::load_float_control_word(run_time_state.normal_control_word);
}

}  // namespace pp::runtime
