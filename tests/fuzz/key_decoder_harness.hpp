// Drives a KeyDecoder from an arbitrary byte string and checks the rules that must
// hold whatever the terminal sends; shared by the fuzz target and its regression test.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/key_decoder.hpp"

namespace pp::fuzz {

// The input is a run of (operation, argument) pairs, so that a fuzzer mutates the
// bytes and the timing between them alike. The first byte picks UTF-8 or ISO 8859-1.
// Returns nullptr when every rule held, otherwise the rule that broke.
inline const char* check_key_decoder_run(const std::uint8_t* data, std::size_t size) {
    using platform::KeyBatch;
    using platform::KeyDecoder;
    if (size == 0) {
        return nullptr;
    }
    KeyDecoder decoder((data[0] & 1) == 0);
    std::uint64_t now = 1'000'000;
    std::uint64_t last_feed = 0;
    std::size_t bytes_fed = 0;
    std::size_t keys_out = 0;

    const auto take = [&](const KeyBatch& batch) -> const char* {
        // No call finishes more than the keys of what expired (at most two: Esc
        // and the byte after it, from a control string's introducer alone) and
        // the byte's own; one more would mean keys were lost past the batch's end.
        if (batch.count < 0 || batch.count > 3) {
            return "too many keys from one call";
        }
        for (int i = 0; i < batch.count; ++i) {
            if (batch.keys[static_cast<std::size_t>(i)] == platform::ctrl_break_key) {
                return "a key of 0000h, which only Ctrl-Break may give";
            }
        }
        keys_out += static_cast<std::size_t>(batch.count);
        if (keys_out > bytes_fed) {
            return "more keys than bytes";
        }
        return nullptr;
    };
    const auto check_deadline = [&]() -> const char* {
        const std::uint64_t deadline = decoder.deadline_us();
        if (decoder.partial() != (deadline != 0)) {
            return "deadline and partial() disagree";
        }
        if (deadline != 0 && (deadline <= last_feed ||
                              deadline > last_feed + KeyDecoder::escape_timeout_us)) {
            return "deadline not within the timeout of the last byte";
        }
        return nullptr;
    };

    for (std::size_t i = 1; i + 1 < size; i += 2) {
        const std::uint8_t op = data[i];
        const std::uint8_t arg = data[i + 1];
        const char* fault = nullptr;
        switch (op & 7u) {
        case 4:  // idle for up to 51 ms, then the timer fires
            now += arg * 200u;
            fault = take(decoder.expire(now));
            if (fault == nullptr && now >= decoder.deadline_us() && decoder.partial()) {
                fault = "still partial after its deadline";
            }
            break;
        case 5:  // the timer fires just before, or exactly at, the deadline
            if (decoder.partial()) {
                const std::uint64_t deadline = decoder.deadline_us();
                const bool early = (arg & 1u) != 0;
                now = early ? deadline - 1 : deadline;
                fault = take(decoder.expire(now));
                if (fault == nullptr && early != decoder.partial()) {
                    fault = early ? "finished before its deadline" : "not finished at its deadline";
                }
            }
            break;
        case 6:
            if (arg < 16) {
                decoder.reset();
                if (decoder.partial() || decoder.deadline_us() != 0) {
                    fault = "reset() left something held";
                }
                break;
            }
            [[fallthrough]];
        default:  // a byte after 0-31 ms
            now += (op >> 3) * 1000u;
            ++bytes_fed;
            last_feed = now;
            fault = take(decoder.feed(arg, now));
            break;
        }
        if (fault == nullptr) {
            fault = check_deadline();
        }
        if (fault != nullptr) {
            return fault;
        }
    }
    now = decoder.deadline_us() == 0 ? now : decoder.deadline_us();
    if (const char* fault = take(decoder.expire(now)); fault != nullptr) {
        return fault;
    }
    return decoder.partial() ? "still partial at the end" : nullptr;
}

}  // namespace pp::fuzz
