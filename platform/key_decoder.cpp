#include "platform/key_decoder.hpp"

#include <cstddef>
#include <limits>
#include <optional>

#include "platform/cp437.hpp"

namespace pp::platform {
namespace {

constexpr std::uint8_t esc_byte = 0x1B;
constexpr std::uint8_t bel_byte = 0x07;

// The final bytes of ESC that open a control string (ECMA-48 8.3.89, 8.3.27,
// 8.3.128, 8.3.94, 8.3.2): OSC, DCS, SOS, PM and APC. Each runs to ST (ESC \);
// xterm and the terminals after it end them with BEL as well.
constexpr bool opens_control_string(std::uint8_t byte) {
    return byte == ']' || byte == 'P' || byte == 'X' || byte == '^' || byte == '_';
}

// What each C1 control (80h-9Fh, as a raw byte or as a UTF-8 character) opens.
// Each is the 8-bit form of ESC followed by the byte 40h below it (ECMA-48 5.3),
// and the ones a terminal sends are the same sequences as their 7-bit forms: a
// terminal switched to 8-bit controls sends its replies so. Every other C1 code
// is no key.
enum class C1Role : std::uint8_t {
    none,
    csi,             // CSI 9Bh, ESC [
    ss3,             // SS3 8Fh, ESC O
    control_string,  // DCS 90h, SOS 98h, OSC 9Dh, PM 9Eh, APC 9Fh
    string_end,      // ST 9Ch, ESC backslash
};

struct C1Row {
    std::uint8_t code;
    C1Role role;
};

constexpr C1Row c1_rows[] = {
    {0x9B, C1Role::csi},
    {0x8F, C1Role::ss3},
    {0x90, C1Role::control_string},
    {0x98, C1Role::control_string},
    {0x9D, C1Role::control_string},
    {0x9E, C1Role::control_string},
    {0x9F, C1Role::control_string},
    {0x9C, C1Role::string_end},
};

constexpr std::uint8_t c1_first = 0x80;
constexpr std::uint8_t c1_last = 0x9F;
constexpr bool is_c1(char32_t unit) { return unit >= c1_first && unit <= c1_last; }

constexpr std::array<C1Role, c1_last - c1_first + 1> c1_roles = [] {
    std::array<C1Role, c1_last - c1_first + 1> roles{};
    for (const C1Row& row : c1_rows) {
        roles[row.code - c1_first] = row.role;
    }
    return roles;
}();

// The byte that follows ESC in the 7-bit form of a C1 control.
constexpr std::uint8_t seven_bit_final(std::uint8_t code) { return static_cast<std::uint8_t>(code - 0x40); }

constexpr bool c1_rows_match_their_7_bit_forms() {
    for (const C1Row& row : c1_rows) {
        const std::uint8_t final_byte = seven_bit_final(row.code);
        const bool matches = (row.role == C1Role::csi && final_byte == '[') ||
                             (row.role == C1Role::ss3 && final_byte == 'O') ||
                             (row.role == C1Role::control_string && opens_control_string(final_byte)) ||
                             (row.role == C1Role::string_end && final_byte == '\\');
        if (!matches) {
            return false;
        }
    }
    return true;
}
static_assert(c1_rows_match_their_7_bit_forms());

// A UTF-8 character that the decoder could not read whole (malformed, or a byte
// that never starts one): it is no key, and it breaks a sequence off as any
// other character does.
constexpr char32_t broken_character = 0xFFFD;

// The bytes of an X10 mouse report after its ESC [ M: button, column and row,
// each plus 32, taken as they come whatever their values.
constexpr std::uint8_t x10_mouse_bytes = 3;

// Bytes after ESC [ or ESC O beyond which a sequence is over-long. The longest key
// sequence a terminal sends here is ESC [ 24;16~; the rest of an over-long one is
// still swallowed up to its final byte, so that none of it turns into typed text.
constexpr std::uint8_t max_sequence_length = 16;
// Parameters are bounded as well; no key has a number this large.
constexpr std::uint16_t max_parameter = 9999;

// ---------------------------------------------------------------- ordinary keys

// The scan code of each printable ASCII character on a US keyboard, shifted or not.
struct ScanGroup {
    std::uint8_t scan;
    const char* characters;
};

constexpr ScanGroup us_layout[] = {
    {0x02, "1!"}, {0x03, "2@"}, {0x04, "3#"}, {0x05, "4$"}, {0x06, "5%"},  {0x07, "6^"},
    {0x08, "7&"}, {0x09, "8*"}, {0x0A, "9("}, {0x0B, "0)"}, {0x0C, "-_"},  {0x0D, "=+"},
    {0x10, "qQ"}, {0x11, "wW"}, {0x12, "eE"}, {0x13, "rR"}, {0x14, "tT"},  {0x15, "yY"},
    {0x16, "uU"}, {0x17, "iI"}, {0x18, "oO"}, {0x19, "pP"}, {0x1A, "[{"},  {0x1B, "]}"},
    {0x1E, "aA"}, {0x1F, "sS"}, {0x20, "dD"}, {0x21, "fF"}, {0x22, "gG"},  {0x23, "hH"},
    {0x24, "jJ"}, {0x25, "kK"}, {0x26, "lL"}, {0x27, ";:"}, {0x28, "'\""}, {0x29, "`~"},
    {0x2B, "\\|"}, {0x2C, "zZ"}, {0x2D, "xX"}, {0x2E, "cC"}, {0x2F, "vV"}, {0x30, "bB"},
    {0x31, "nN"}, {0x32, "mM"}, {0x33, ",<"}, {0x34, ".>"}, {0x35, "/?"}, {0x39, " "},
};

constexpr std::array<std::uint8_t, 128> ascii_scans = [] {
    std::array<std::uint8_t, 128> scans{};
    for (const ScanGroup& group : us_layout) {
        for (const char* c = group.characters; *c != '\0'; ++c) {
            scans[static_cast<unsigned char>(*c)] = group.scan;
        }
    }
    return scans;
}();

constexpr bool every_printable_has_a_scan() {
    for (std::size_t c = 0x20; c < 0x7F; ++c) {
        if (ascii_scans[c] == 0) {
            return false;
        }
    }
    return true;
}
static_assert(every_printable_has_a_scan());

constexpr KeyCode esc_key = make_key(0x1B, 0x01);
constexpr KeyCode enter_key = make_key(0x0D, 0x1C);
constexpr KeyCode backspace_key = make_key(0x08, 0x0E);
constexpr KeyCode tab_key = make_key(0x09, 0x0F);
constexpr KeyCode alt_o_key = make_key(0x00, 0x18);

// A control byte is the character 40h above it typed with Ctrl (Ctrl-A is 01h,
// Ctrl-@ and Ctrl-Space are 00h), and the PC reports that key's scan code. The keys
// that have a key of their own on the keyboard report that key instead.
constexpr KeyCode control_key(std::uint8_t byte) {
    switch (byte) {
    case 0x08:
    case 0x7F:  // what most terminals send for Backspace
        return backspace_key;
    case 0x09:
        return tab_key;
    case 0x0A:
    case 0x0D:
        return enter_key;
    case esc_byte:
        return esc_key;
    default:
        return make_key(byte, ascii_scans[byte + 0x40u]);
    }
}
static_assert(control_key(0x00) == make_key(0x00, 0x03), "Ctrl-Space is not Ctrl-Break");

// Alt with a letter or a digit has an Alt code on the PC; nothing else typed after
// an ESC has one.
constexpr std::uint8_t alt_scan(std::uint8_t byte) {
    if (byte >= '1' && byte <= '9') {
        return static_cast<std::uint8_t>(0x78 + (byte - '1'));
    }
    if (byte == '0') {
        return 0x81;
    }
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z')) {
        return ascii_scans[byte];
    }
    return 0;
}

// Every key goes out through here: 0000h is Ctrl-Break, which only SIGINT may give.
void emit(KeyCode key, KeyBatch& out) {
    if (key != ctrl_break_key) {
        out.push(key);
    }
}

// A typed character is the code page 437 code of its glyph, or no key at all.
void emit_character(char32_t character, KeyBatch& out) {
    const std::optional<std::uint8_t> code = cp437_code_for(character);
    if (!code) {
        return;
    }
    const std::uint8_t scan = character < 0x80 ? ascii_scans[character] : 0;
    emit(make_key(*code, scan), out);
}

// ---------------------------------------------------------------- extended keys

// The modifier bits of xterm's parameter, which is 1 + these (ctlseqs, "PC-Style
// Function Keys").
namespace modifier {
constexpr std::uint8_t shift = 1;
constexpr std::uint8_t alt = 2;
constexpr std::uint8_t ctrl = 4;
constexpr std::uint8_t meta = 8;  // a Meta key is taken as Alt
}  // namespace modifier

// The PC's code for one key in each shift state.
struct PcKey {
    std::uint8_t character;  // 0 for an extended key
    std::uint8_t plain, shift, ctrl, alt;

    // The BIOS gives Alt precedence over Ctrl, and Ctrl over Shift.
    constexpr KeyCode code(std::uint8_t modifiers) const {
        if ((modifiers & (modifier::alt | modifier::meta)) != 0) {
            return make_key(character, alt);
        }
        if ((modifiers & modifier::ctrl) != 0) {
            return make_key(character, ctrl);
        }
        if ((modifiers & modifier::shift) != 0) {
            return make_key(character, shift);
        }
        return make_key(character, plain);
    }
};

//                   char plain shift ctrl  alt
constexpr PcKey f1{0, 0x3B, 0x54, 0x5E, 0x68};
constexpr PcKey f2{0, 0x3C, 0x55, 0x5F, 0x69};
constexpr PcKey f3{0, 0x3D, 0x56, 0x60, 0x6A};
constexpr PcKey f4{0, 0x3E, 0x57, 0x61, 0x6B};
constexpr PcKey f5{0, 0x3F, 0x58, 0x62, 0x6C};
constexpr PcKey f6{0, 0x40, 0x59, 0x63, 0x6D};
constexpr PcKey f7{0, 0x41, 0x5A, 0x64, 0x6E};
constexpr PcKey f8{0, 0x42, 0x5B, 0x65, 0x6F};
constexpr PcKey f9{0, 0x43, 0x5C, 0x66, 0x70};
constexpr PcKey f10{0, 0x44, 0x5D, 0x67, 0x71};
constexpr PcKey f11{0, 0x85, 0x87, 0x89, 0x8B};
constexpr PcKey f12{0, 0x86, 0x88, 0x8A, 0x8C};
constexpr PcKey home{0, 0x47, 0x47, 0x77, 0x97};
constexpr PcKey up{0, 0x48, 0x48, 0x8D, 0x98};
constexpr PcKey page_up{0, 0x49, 0x49, 0x84, 0x99};
constexpr PcKey left{0, 0x4B, 0x4B, 0x73, 0x9B};
constexpr PcKey right{0, 0x4D, 0x4D, 0x74, 0x9D};
constexpr PcKey end{0, 0x4F, 0x4F, 0x75, 0x9F};
constexpr PcKey down{0, 0x50, 0x50, 0x91, 0xA0};
constexpr PcKey page_down{0, 0x51, 0x51, 0x76, 0xA1};
constexpr PcKey insert{0, 0x52, 0x52, 0x92, 0xA2};
constexpr PcKey del{0, 0x53, 0x53, 0x93, 0xA3};
// CSI Z is already Shift-Tab, so its "plain" entry is the Shift one.
constexpr PcKey back_tab{0, 0x0F, 0x0F, 0x94, 0xA5};
// The keypad in application mode (keypad_xmit) sends SS3 sequences for keys that
// type characters; they type the same characters here, with the keypad's scan code.
constexpr PcKey keypad(char character, std::uint8_t scan) {
    const auto c = static_cast<std::uint8_t>(character);
    return PcKey{c, scan, scan, scan, scan};
}

enum class Form : std::uint8_t {
    csi_letter,   // ESC [ X, ESC [ 1;m X
    ss3_letter,   // ESC O X, ESC O m X, ESC O 1;m X
    csi_number,   // ESC [ n ~, ESC [ n;m ~; rxvt ends with $ for Shift, ^ Ctrl, @ both
    linux_f_key,  // ESC [ [ X
};

// One way a terminal sends a key: the form, the final byte (or the number of a
// "~" sequence), and modifiers the sequence implies by itself.
struct SequenceRow {
    Form form;
    std::uint8_t id;
    PcKey key;
    std::uint8_t implied = 0;
};

constexpr SequenceRow sequences[] = {
    // xterm, tmux, VTE and most others, cursor keys in normal and application mode.
    {Form::csi_letter, 'A', up},
    {Form::csi_letter, 'B', down},
    {Form::csi_letter, 'C', right},
    {Form::csi_letter, 'D', left},
    {Form::csi_letter, 'H', home},
    {Form::csi_letter, 'F', end},
    {Form::csi_letter, 'P', f1},
    {Form::csi_letter, 'Q', f2},
    {Form::csi_letter, 'R', f3},
    {Form::csi_letter, 'S', f4},
    {Form::csi_letter, 'Z', back_tab},
    {Form::ss3_letter, 'A', up},
    {Form::ss3_letter, 'B', down},
    {Form::ss3_letter, 'C', right},
    {Form::ss3_letter, 'D', left},
    {Form::ss3_letter, 'H', home},
    {Form::ss3_letter, 'F', end},
    {Form::ss3_letter, 'P', f1},
    {Form::ss3_letter, 'Q', f2},
    {Form::ss3_letter, 'R', f3},
    {Form::ss3_letter, 'S', f4},
    // VT220 editing and function keys (also the Linux console, PuTTY, tmux).
    {Form::csi_number, 1, home},
    {Form::csi_number, 2, insert},
    {Form::csi_number, 3, del},
    {Form::csi_number, 4, end},
    {Form::csi_number, 5, page_up},
    {Form::csi_number, 6, page_down},
    {Form::csi_number, 7, home},  // rxvt
    {Form::csi_number, 8, end},   // rxvt
    {Form::csi_number, 11, f1},
    {Form::csi_number, 12, f2},
    {Form::csi_number, 13, f3},
    {Form::csi_number, 14, f4},
    {Form::csi_number, 15, f5},
    {Form::csi_number, 17, f6},
    {Form::csi_number, 18, f7},
    {Form::csi_number, 19, f8},
    {Form::csi_number, 20, f9},
    {Form::csi_number, 21, f10},
    {Form::csi_number, 23, f11},
    {Form::csi_number, 24, f12},
    // The Linux console's F1-F5.
    {Form::linux_f_key, 'A', f1},
    {Form::linux_f_key, 'B', f2},
    {Form::linux_f_key, 'C', f3},
    {Form::linux_f_key, 'D', f4},
    {Form::linux_f_key, 'E', f5},
    // rxvt's modified cursor keys.
    {Form::csi_letter, 'a', up, modifier::shift},
    {Form::csi_letter, 'b', down, modifier::shift},
    {Form::csi_letter, 'c', right, modifier::shift},
    {Form::csi_letter, 'd', left, modifier::shift},
    {Form::ss3_letter, 'a', up, modifier::ctrl},
    {Form::ss3_letter, 'b', down, modifier::ctrl},
    {Form::ss3_letter, 'c', right, modifier::ctrl},
    {Form::ss3_letter, 'd', left, modifier::ctrl},
    // The keypad in application mode.
    {Form::ss3_letter, 'M', keypad('\r', 0x1C)},
    {Form::ss3_letter, 'j', keypad('*', 0x37)},
    {Form::ss3_letter, 'k', keypad('+', 0x4E)},
    {Form::ss3_letter, 'm', keypad('-', 0x4A)},
    {Form::ss3_letter, 'n', keypad('.', 0x53)},
    {Form::ss3_letter, 'o', keypad('/', 0x35)},
    {Form::ss3_letter, 'p', keypad('0', 0x52)},
    {Form::ss3_letter, 'q', keypad('1', 0x4F)},
    {Form::ss3_letter, 'r', keypad('2', 0x50)},
    {Form::ss3_letter, 's', keypad('3', 0x51)},
    {Form::ss3_letter, 't', keypad('4', 0x4B)},
    {Form::ss3_letter, 'u', keypad('5', 0x4C)},
    {Form::ss3_letter, 'v', keypad('6', 0x4D)},
    {Form::ss3_letter, 'w', keypad('7', 0x47)},
    {Form::ss3_letter, 'x', keypad('8', 0x48)},
    {Form::ss3_letter, 'y', keypad('9', 0x49)},
};

constexpr bool no_row_gives_ctrl_break() {
    for (const SequenceRow& row : sequences) {
        const PcKey& k = row.key;
        if (k.character == 0 && (k.plain == 0 || k.shift == 0 || k.ctrl == 0 || k.alt == 0)) {
            return false;
        }
    }
    return true;
}
static_assert(no_row_gives_ctrl_break());

constexpr bool no_two_rows_alike() {
    constexpr std::size_t n = sizeof sequences / sizeof sequences[0];
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            if (sequences[i].form == sequences[j].form && sequences[i].id == sequences[j].id) {
                return false;
            }
        }
    }
    return true;
}
static_assert(no_two_rows_alike());

std::optional<KeyCode> find_sequence(Form form, std::uint16_t id, std::uint8_t modifiers) {
    for (const SequenceRow& row : sequences) {
        if (row.form == form && row.id == id) {
            return row.key.code(static_cast<std::uint8_t>(modifiers | row.implied));
        }
    }
    return std::nullopt;
}

// xterm's modifier parameter; an empty or 0 parameter means none.
std::optional<std::uint8_t> modifier_bits(std::uint16_t parameter) {
    if (parameter <= 1) {
        return std::uint8_t{0};
    }
    if (parameter <= 16) {
        return static_cast<std::uint8_t>(parameter - 1);
    }
    return std::nullopt;
}

// The rxvt finals that stand for "~" with a modifier held.
std::optional<std::uint8_t> number_final_modifiers(std::uint8_t final_byte) {
    switch (final_byte) {
    case '~':
        return std::uint8_t{0};
    case '$':
        return modifier::shift;
    case '^':
        return modifier::ctrl;
    case '@':
        return static_cast<std::uint8_t>(modifier::ctrl | modifier::shift);
    default:
        return std::nullopt;
    }
}

constexpr bool is_final_byte(std::uint8_t byte) { return byte >= 0x40 && byte <= 0x7E; }
constexpr bool is_parameter_byte(std::uint8_t byte) { return byte >= 0x30 && byte <= 0x3F; }
constexpr bool is_intermediate_byte(std::uint8_t byte) { return byte >= 0x20 && byte <= 0x2F; }

}  // namespace

// ---------------------------------------------------------------- the decoder

KeyBatch KeyDecoder::feed(std::uint8_t byte, std::uint64_t now_us) {
    KeyBatch out;
    if (timed_out(now_us)) {
        time_out(out);
    }
    decode(byte, out);
    last_byte_us_ = now_us;
    return out;
}

KeyBatch KeyDecoder::expire(std::uint64_t now_us) {
    KeyBatch out;
    if (timed_out(now_us)) {
        time_out(out);
    }
    return out;
}

std::uint64_t KeyDecoder::deadline_us() const {
    if (!partial()) {
        return 0;
    }
    constexpr std::uint64_t latest = std::numeric_limits<std::uint64_t>::max();
    return last_byte_us_ > latest - escape_timeout_us ? latest : last_byte_us_ + escape_timeout_us;
}

bool KeyDecoder::partial() const { return stage_ != Stage::ground || utf8_remaining_ != 0; }

void KeyDecoder::reset() {
    stage_ = Stage::ground;
    last_byte_us_ = 0;
    parameters_ = Parameters{};
    eight_bit_ = false;
    string_introducer_ = 0;
    string_held_ = false;
    mouse_bytes_left_ = 0;
    utf8_value_ = 0;
    utf8_remaining_ = 0;
    utf8_low_ = 0x80;
    utf8_high_ = 0xBF;
}

bool KeyDecoder::timed_out(std::uint64_t now_us) const { return partial() && now_us >= deadline_us(); }

// Nothing came after the held bytes. A lone ESC is the Esc key, and ESC O is Alt-O
// (O is the one letter that also opens a sequence); an introducer of a control
// string alone is the keys it was typed as, Alt-P or Esc and ]; an ESC that broke
// a control string off is the Esc key; anything else is dropped, a C1 introducer
// alone among it.
void KeyDecoder::time_out(KeyBatch& out) {
    const Stage stage = stage_;
    const bool typed = !eight_bit_;
    const bool ss3_alone = parameters_.length == 0 && utf8_remaining_ == 0;
    const std::uint8_t introducer = string_introducer_;
    const bool introducer_alone = !string_held_ && utf8_remaining_ == 0;
    reset();
    if (stage == Stage::escape || stage == Stage::string_escape) {
        emit(esc_key, out);
    } else if (stage == Stage::ss3 && ss3_alone && typed) {
        emit(alt_o_key, out);
    } else if (stage == Stage::control_string && introducer_alone && typed) {
        continue_escape(introducer, out, /*may_open_string=*/false);
    }
}

void KeyDecoder::decode(std::uint8_t byte, KeyBatch& out) {
    if (stage_ == Stage::mouse_report) {
        if (--mouse_bytes_left_ == 0) {
            reset();
        }
        return;
    }
    if (utf8_ && (byte >= 0x80 || utf8_remaining_ != 0)) {
        decode_utf8(byte, out);
    } else {
        // ASCII, or ISO 8859-1, whose bytes are the first 256 Unicode characters
        // (80h-9Fh the C1 controls).
        decode_character(byte, out);
    }
}

void KeyDecoder::decode_character(char32_t character, KeyBatch& out) {
    switch (stage_) {
    case Stage::ground:
        decode_plain(character, out);
        break;
    case Stage::escape:
        continue_escape(character, out);
        break;
    case Stage::csi:
    case Stage::ss3:
    case Stage::csi_bracket:
        continue_sequence(character, out);
        break;
    case Stage::control_string:
    case Stage::string_escape:
        continue_string(character, out);
        break;
    case Stage::mouse_report:
        break;  // its bytes never reach here
    }
}

void KeyDecoder::decode_plain(char32_t character, KeyBatch& out) {
    if (character == esc_byte) {
        stage_ = Stage::escape;
    } else if (character < 0x20 || character == 0x7F) {
        emit(control_key(static_cast<std::uint8_t>(character)), out);
    } else if (is_c1(character)) {
        open_c1(character);
    } else {
        emit_character(character, out);
    }
}

// A C1 control opens what ESC and its 7-bit final open; one that opens nothing
// (ST among them) is no key.
void KeyDecoder::open_c1(char32_t code) {
    const auto byte = static_cast<std::uint8_t>(code);
    switch (c1_roles[byte - c1_first]) {
    case C1Role::csi:
        stage_ = Stage::csi;
        break;
    case C1Role::ss3:
        stage_ = Stage::ss3;
        break;
    case C1Role::control_string:
        stage_ = Stage::control_string;
        string_introducer_ = seven_bit_final(byte);
        break;
    case C1Role::none:
    case C1Role::string_end:
        return;
    }
    parameters_ = Parameters{};
    string_held_ = false;
    eight_bit_ = true;
}

// ESC then a letter or digit is Alt with it; ESC [ and ESC O open a sequence. Any
// other byte means the ESC was the Esc key, and the byte is a key of its own; so ESC
// ESC is Esc followed by a new ESC that waits for what comes next.
void KeyDecoder::continue_escape(char32_t character, KeyBatch& out, bool may_open_string) {
    if (character == '[' || character == 'O') {
        stage_ = character == '[' ? Stage::csi : Stage::ss3;
        parameters_ = Parameters{};
        eight_bit_ = false;
        return;
    }
    const auto byte = character < 0x80 ? static_cast<std::uint8_t>(character) : std::uint8_t{0};
    if (may_open_string && opens_control_string(byte)) {
        stage_ = Stage::control_string;
        string_introducer_ = byte;
        string_held_ = false;
        eight_bit_ = false;
        return;
    }
    stage_ = Stage::ground;
    if (const std::uint8_t scan = alt_scan(byte); scan != 0) {
        emit(make_key(0x00, scan), out);
        return;
    }
    emit(esc_key, out);
    decode_character(character, out);
}

// A sequence runs to its final byte (40h-7Eh, ECMA-48) and only then is looked up;
// whatever it was, all of it is consumed. A character that cannot stand in a
// sequence (a control, DEL, anything outside ASCII) breaks it off: what was held
// is dropped and that character is decoded afresh, so a key typed right behind a
// broken sequence is not lost.
void KeyDecoder::continue_sequence(char32_t character, KeyBatch& out) {
    Parameters& p = parameters_;
    const auto byte = character < 0x80 ? static_cast<std::uint8_t>(character) : std::uint8_t{0};
    if (stage_ == Stage::csi && p.length == 0 && byte == '[') {
        stage_ = Stage::csi_bracket;
        return;
    }
    if (is_final_byte(byte) || (stage_ == Stage::csi && byte == '$')) {
        finish_sequence(byte, out);
        return;
    }
    if (!is_parameter_byte(byte) && !is_intermediate_byte(byte)) {
        if (stage_ == Stage::ss3 && p.length == 0 && !eight_bit_) {
            emit(alt_o_key, out);
        }
        reset();
        decode_character(character, out);
        return;
    }
    if (p.length < max_sequence_length) {
        ++p.length;
    } else {
        p.unusable = true;
    }
    if (byte >= '0' && byte <= '9') {
        p.count = p.count == 0 ? 1 : p.count;
        std::uint16_t& value = p.value[p.index];
        value = static_cast<std::uint16_t>(value * 10 + (byte - '0'));
        if (value > max_parameter) {
            value = max_parameter;
        }
    } else if (byte == ';' && p.index + 1u < p.value.size()) {
        ++p.index;
        p.count = static_cast<std::uint8_t>(p.index + 1);
    } else {
        // A third parameter, a sub-parameter (:), a private marker (< = > ?) or an
        // intermediate byte: no key is sent that way.
        p.unusable = true;
    }
}

// A control string holds no key whatever its bytes, so it is not stored, only
// followed to its end: BEL, or ST (ESC \ or 9Ch). An ESC followed by anything
// else ends the string there and starts a key of its own, so that a key typed
// right behind a string that never ended is not lost; any other C1 control ends
// it in the same way, as its 7-bit form would.
void KeyDecoder::continue_string(char32_t character, KeyBatch& out) {
    if (stage_ == Stage::string_escape) {
        reset();
        if (character != '\\') {
            stage_ = Stage::escape;
            continue_escape(character, out);
        }
        return;
    }
    string_held_ = true;
    if (character == bel_byte || (is_c1(character) && c1_roles[character - c1_first] == C1Role::string_end)) {
        reset();
    } else if (character == esc_byte) {
        stage_ = Stage::string_escape;
    } else if (is_c1(character)) {
        reset();
        open_c1(character);
    }
}

void KeyDecoder::finish_sequence(std::uint8_t final_byte, KeyBatch& out) {
    const Parameters p = parameters_;
    const Stage stage = stage_;
    reset();
    if (p.unusable) {
        return;
    }
    // X10's mouse report is CSI M and three bytes of any value: they are taken
    // whole, or they would be typed.
    if (stage == Stage::csi && p.length == 0 && final_byte == 'M') {
        stage_ = Stage::mouse_report;
        mouse_bytes_left_ = x10_mouse_bytes;
        return;
    }
    std::optional<KeyCode> key;
    if (stage == Stage::csi_bracket) {
        if (p.count == 0) {
            key = find_sequence(Form::linux_f_key, final_byte, 0);
        }
    } else if (const auto implied = number_final_modifiers(final_byte);
               implied && stage == Stage::csi) {
        const auto modifiers = modifier_bits(p.count == 2 ? p.value[1] : 0);
        if (p.count >= 1 && p.value[0] != 0 && modifiers) {
            key = find_sequence(Form::csi_number, p.value[0],
                                static_cast<std::uint8_t>(*modifiers | *implied));
        }
    } else {
        // ESC [ 1;5A and ESC O 5A are both Ctrl-Up: the modifier is the last parameter,
        // and a first parameter before it can only be 1.
        const bool leading_one = p.count < 2 || p.value[0] <= 1;
        const auto modifiers = modifier_bits(p.count == 0 ? 0 : p.value[p.count - 1u]);
        if (leading_one && modifiers) {
            key = find_sequence(stage == Stage::csi ? Form::csi_letter : Form::ss3_letter,
                                final_byte, *modifiers);
        }
    }
    if (key) {
        emit(*key, out);
    }
}

// UTF-8 as RFC 3629 has it: no overlong forms, no surrogates, nothing above
// U+10FFFF. A malformed character is no key, and no byte of it is taken raw; a
// byte 80h-9Fh that no lead byte began is a C1 control, sent raw.
void KeyDecoder::decode_utf8(std::uint8_t byte, KeyBatch& out) {
    if (utf8_remaining_ == 0) {
        if (is_c1(byte)) {
            decode_character(byte, out);
        } else if (!start_utf8(byte)) {
            // A stray continuation byte, or a byte that never starts a character.
            decode_character(broken_character, out);
        }
        return;
    }
    if (byte < utf8_low_ || byte > utf8_high_) {
        // The character is broken off; the byte that broke it may begin the next key.
        utf8_remaining_ = 0;
        decode_character(broken_character, out);
        decode(byte, out);
        return;
    }
    utf8_value_ = (utf8_value_ << 6) | (byte & 0x3Fu);
    utf8_low_ = 0x80;
    utf8_high_ = 0xBF;
    if (--utf8_remaining_ == 0) {
        decode_character(utf8_value_, out);
    }
}

bool KeyDecoder::start_utf8(std::uint8_t lead) {
    utf8_low_ = 0x80;
    utf8_high_ = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        utf8_remaining_ = 1;
        utf8_value_ = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        utf8_remaining_ = 2;
        utf8_value_ = lead & 0x0Fu;
        if (lead == 0xE0) {
            utf8_low_ = 0xA0;
        } else if (lead == 0xED) {
            utf8_high_ = 0x9F;
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        utf8_remaining_ = 3;
        utf8_value_ = lead & 0x07u;
        if (lead == 0xF0) {
            utf8_low_ = 0x90;
        } else if (lead == 0xF4) {
            utf8_high_ = 0x8F;
        }
    } else {
        return false;
    }
    return true;
}

}  // namespace pp::platform
