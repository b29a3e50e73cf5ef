// Turns the bytes that a terminal sends for keys into 16-bit PC key codes. It is
// fed bytes and a clock and never blocks, so it can be driven with fake time.
#pragma once

#include <array>
#include <cstdint>

#include "platform/console_hardware.hpp"

namespace pp::platform {

// The keys that one call completed, in order.
struct KeyBatch {
    std::array<KeyCode, 8> keys{};
    int count = 0;
    void push(KeyCode key) {
        if (count < static_cast<int>(keys.size())) {
            keys[static_cast<std::size_t>(count++)] = key;
        }
    }
};

class KeyDecoder {
public:
    // An ESC with nothing behind it for this long is the Esc key itself.
    static constexpr std::uint64_t escape_timeout_us = 25'000;

    // utf8: the terminal sends UTF-8 (the locale's character set); otherwise every
    // byte is one character of ISO 8859-1.
    explicit KeyDecoder(bool utf8 = true) : utf8_(utf8) {}

    // One byte that arrived at now_us (microseconds of a monotonic clock).
    KeyBatch feed(std::uint8_t byte, std::uint64_t now_us);
    // No byte arrived up to now_us: finishes whatever has waited past its timeout.
    KeyBatch expire(std::uint64_t now_us);
    // When expire() should next be called; 0 when nothing is pending.
    std::uint64_t deadline_us() const;
    // Bytes of an unfinished key are held.
    bool partial() const;
    // Drops every unfinished key (the type-ahead is discarded).
    void reset();

private:
    // Where the decoder stands between two characters.
    enum class Stage : std::uint8_t {
        ground,       // nothing held
        escape,       // an ESC, which may still become Alt-something or a sequence
        csi,          // ESC [ (or CSI) and perhaps parameter bytes
        ss3,          // ESC O (or SS3) and perhaps parameter bytes
        csi_bracket,  // ESC [ [ (the Linux console's F1-F5)
        // An OSC, DCS, SOS, PM or APC string (ESC ] P X ^ _, or their C1 forms): a
        // terminal's reply or pasted junk, consumed up to its ST or BEL and never a key.
        control_string,
        string_escape,  // an ESC inside one: the first byte of its ST, or of a new key
        mouse_report,   // the bytes of an X10 mouse report after its ESC [ M
    };

    // The numeric parameters of a CSI or SS3 sequence as xterm sends them ("1;5").
    // Only two are kept: no key sequence has more, and a sequence with more is
    // consumed to its final byte but answers no key.
    struct Parameters {
        std::array<std::uint16_t, 2> value{};  // 0 also stands for an empty parameter
        std::uint8_t index = 0;                // the parameter the digits go to
        std::uint8_t count = 0;                // parameters seen so far
        std::uint8_t length = 0;               // bytes after the introducer, saturated
        bool unusable = false;                 // cannot name a key: drop at the final byte
    };

    // Bytes become characters first (UTF-8 decoded, or one byte each), and the
    // stages work on characters: a C1 control is one whichever way it came.
    void decode(std::uint8_t byte, KeyBatch& out);
    void decode_utf8(std::uint8_t byte, KeyBatch& out);
    void decode_character(char32_t character, KeyBatch& out);
    void decode_plain(char32_t character, KeyBatch& out);
    void open_c1(char32_t code);
    // may_open_string false: the byte after an ESC that a timeout ended, which
    // gives the key it was typed as.
    void continue_escape(char32_t character, KeyBatch& out, bool may_open_string = true);
    void continue_sequence(char32_t character, KeyBatch& out);
    void continue_string(char32_t character, KeyBatch& out);
    // Whether lead begins a character; if so, what it still needs is set.
    bool start_utf8(std::uint8_t lead);
    void finish_sequence(std::uint8_t final_byte, KeyBatch& out);
    void time_out(KeyBatch& out);
    bool timed_out(std::uint64_t now_us) const;

    bool utf8_;
    Stage stage_ = Stage::ground;
    // The time the last held byte came: a sequence that a slow link splits keeps
    // going as long as its bytes keep coming.
    std::uint64_t last_byte_us_ = 0;
    Parameters parameters_{};
    // The sequence or string was opened by a C1 control rather than by ESC and a
    // byte, so that, alone, it is no key (ESC O alone is Alt-O, SS3 alone nothing).
    bool eight_bit_ = false;
    // The byte after the ESC that opened a control string, and whether anything
    // came after it: an introducer alone is what it was typed as (Alt-P, Esc ]).
    std::uint8_t string_introducer_ = 0;
    bool string_held_ = false;
    std::uint8_t mouse_bytes_left_ = 0;
    // A UTF-8 character begun, in whatever stage: its bits so far and the bytes
    // it still needs.
    std::uint32_t utf8_value_ = 0;
    std::uint8_t utf8_remaining_ = 0;
    // The range the next continuation byte must lie in; narrower than 80h-BFh
    // after some lead bytes, which is how overlong forms and surrogates are refused.
    std::uint8_t utf8_low_ = 0x80;
    std::uint8_t utf8_high_ = 0xBF;
};

}  // namespace pp::platform
