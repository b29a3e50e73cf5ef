// The process services on Linux: the signal owner's dispositions, the process's
// own output, exit, and the load address of the executable.
#pragma once

#include "platform/process.hpp"

namespace pp::platform {

class LinuxProcess final : public ProcessService {
public:
    void save_signal_dispositions() override;
    void install_stop_handlers(StopSignals& stops) override;
    void install_break_handler(BreakRecorder& recorder) override;
    void restore_signal_dispositions() override;

    OutputResult write_standard_output(const std::uint8_t* bytes, std::size_t count) override;
    OutputResult write_standard_error(const std::uint8_t* bytes, std::size_t count) override;

    // The locale's character set, read the first time it is asked for: an
    // answer to --help or --version quotes nothing and never reads it. A run
    // reads it before its first handler is installed, since the reading is not
    // async-signal-safe and a fault's message, written from its handler, asks.
    TextEncoding output_encoding() override;

    [[noreturn]] void exit(int status) override;
    [[noreturn]] void die_by_signal(int signal) override;

    std::uintptr_t image_base() override;

private:
    TextEncoding encoding_ = TextEncoding::single_byte;
    bool encoding_read_ = false;
};

}  // namespace pp::platform
