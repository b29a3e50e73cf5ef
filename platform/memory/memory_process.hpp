// An in-memory process: it records what the run writes, and its exit ends the
// run on its own stack (platform/memory/process_run.hpp), so a test can look at
// the state afterwards.
#pragma once

#include <string>

#include "platform/memory/process_run.hpp"
#include "platform/process.hpp"

namespace pp::platform {

class MemoryProcess final : public ProcessService {
public:
    void save_signal_dispositions() override { ++saves_; }
    void install_stop_handlers(StopSignals& installed) override { stops = &installed; }
    void install_break_handler(BreakRecorder& installed) override { break_recorder = &installed; }
    void restore_signal_dispositions() override { ++restores_; }

    OutputResult write_standard_output(const std::uint8_t* bytes, std::size_t count) override {
        if (output_failure != nullptr) {
            return {output_failure};
        }
        standard_output.append(reinterpret_cast<const char*>(bytes), count);
        ++output_writes;
        return {};
    }
    OutputResult write_standard_error(const std::uint8_t* bytes, std::size_t count) override {
        standard_error.append(reinterpret_cast<const char*>(bytes), count);
        ++error_writes;
        return {};
    }

    TextEncoding output_encoding() override { return encoding; }

    [[noreturn]] void exit(int status) override { end_run({RunEnd::Way::exited, {status, 0}}); }
    [[noreturn]] void die_by_signal(int signal) override {
        end_run({RunEnd::Way::exited, {exit_status_for_signal(signal), signal}});
    }
    std::uintptr_t image_base() override { return 0; }

    int saves() const { return saves_; }
    int restores() const { return restores_; }

    // What the run installed, for a test to play a signal with.
    StopSignals* stops = nullptr;
    BreakRecorder* break_recorder = nullptr;
    std::string standard_output;
    std::string standard_error;
    int output_writes = 0;
    int error_writes = 0;
    TextEncoding encoding = TextEncoding::utf8;
    // Not null: every write to standard output fails with this reason.
    const char* output_failure = nullptr;

private:
    int saves_ = 0;
    int restores_ = 0;
};

}  // namespace pp::platform
