/*
 * Texts collect in a fixed buffer and reach the chosen stream in call order; the last ones need a
 * closing flush.
 */
#include "runtime/gathered_output.hpp"

#include <cstdint>
#include <cstring>

namespace pp::runtime {

void GatheredOutput::put(std::string_view text) {
    if (text.size() > room - length_) {
        flush();
    }
    // A text of 1024 bytes or more finds the buffer empty by now, so writing it directly keeps the
    // order.
    if (text.size() >= room) {
        write(text);
        return;
    }
    std::memcpy(bytes_.data() + length_, text.data(), text.size());
    length_ += text.size();
}

const char* GatheredOutput::flush() {
    if (length_ > 0) {
        const std::size_t length = length_;
        length_ = 0;
        write({bytes_.data(), length});
    }
    return failure_;
}

void GatheredOutput::write(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const platform::OutputResult result = stream_ == OutputStream::standard_output
                                              ? process_.write_standard_output(bytes, text.size())
                                              : process_.write_standard_error(bytes, text.size());
    // Writes after a failure are still tried, but the first reason stays.
    if (failure_ == nullptr) {
        failure_ = result.failure;
    }
}

}  // namespace pp::runtime
