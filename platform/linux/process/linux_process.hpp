// The process services on Linux: the signal owner's dispositions, the process's
// own output, exit, and the load address of the executable.
#pragma once

#include "platform/process.hpp"

namespace pp::platform {

class LinuxProcess final : public ProcessService {
public:
    // Reads the locale's character set: the run is made before main, so it is
    // known before the command line is answered.
    LinuxProcess();

    void save_signal_dispositions() override;
    void install_stop_handlers(StopSignals& stops) override;
    void install_break_handler(BreakRecorder& recorder) override;
    void restore_signal_dispositions() override;

    OutputResult write_standard_output(const std::uint8_t* bytes, std::size_t count) override;
    OutputResult write_standard_error(const std::uint8_t* bytes, std::size_t count) override;

    TextEncoding output_encoding() override { return encoding_; }

    [[noreturn]] void exit(int status) override;
    [[noreturn]] void die_by_signal(int signal) override;

    std::uintptr_t image_base() override;

private:
    TextEncoding encoding_;
};

}  // namespace pp::platform
