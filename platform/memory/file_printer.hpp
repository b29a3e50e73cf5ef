// The printer as the file "LPT1" of a file service: the in-memory printer of the
// tests, whose statements and failures the in-memory files record and play.
#pragma once

#include "platform/files.hpp"
#include "platform/printer_port.hpp"

namespace pp::platform {

class FilePrinter final : public PrinterPort {
public:
    explicit FilePrinter(FileService& files) : files_(files) {}

    std::uint16_t open_or_stop() override {
        const OpenResult created = files_.create_or_stop(printer_name);
        if (created.code == no_file_error) {
            handle_ = created.handle;
        }
        return noted(created.code);
    }
    std::uint16_t write_or_stop(const std::uint8_t* bytes, std::size_t count) override {
        return noted(files_.write_or_stop(handle_, bytes, count).code);
    }
    PrinterEnd close(std::uint16_t exit_code) override {
        if (handle_ >= 0) {
            files_.close(handle_);
            handle_ = -1;
            ++closes_;
        }
        return {exit_code, 0};
    }

    // The in-memory files give codes, not reasons: the reason names the code.
    PrinterFailure failure() const override { return {failed_code_, {"", printer_name, ""}, "the file call failed"}; }

    int closes() const { return closes_; }

private:
    std::uint16_t noted(std::uint16_t code) {
        if (code != no_file_error) {
            failed_code_ = code;
        }
        return code;
    }

    FileService& files_;
    FileHandle handle_ = -1;
    int closes_ = 0;
    std::uint16_t failed_code_ = 0;
};

}  // namespace pp::platform
