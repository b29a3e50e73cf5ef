/*
 * Checks how a decoder turns terminal bytes into key codes, both by the keys it gives and by when
 * it gives them. Keyboard feeds it bytes on a clock it moves itself and gathers the returned keys
 * in one list, so no test has to sleep. Table cases pair a byte string with its expected keys;
 * they run with no gap and with nearly the whole timeout between bytes, then fire the timer so
 * that held input settles before the comparison. Later tests step the clock around the deadline,
 * call reset() on half-read input, and run random and stored inputs through the fuzz harness's
 * checks.
 */
#include "platform/key_decoder.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tests/fuzz/key_decoder_harness.hpp"

namespace pp::platform {
namespace {

// The limit is exact, and the tests lean on both sides of it: a byte arriving timeout - 1 after
// the last one still joins it, a byte arriving at timeout is too late.
constexpr std::uint64_t timeout = KeyDecoder::escape_timeout_us;

// The character comes first and the scan code second. The scan code names the physical key, so 'a'
// and 'A' share 1Eh and differ in the character alone.
KeyCode key(std::uint8_t character, std::uint8_t scan) { return make_key(character, scan); }
// A key without a character has 0 there and is told apart by its second code alone: q is (71h,
// 10h), Alt-Q is (0, 10h).
KeyCode extended(std::uint8_t scan) { return make_key(0, scan); }

// A decoder on a fake clock that records every key it gives.
class Keyboard {
public:
    // With utf8 false the decoder takes each byte from A0h up as one ISO 8859-1 character instead
    // of as part of a UTF-8 one.
    explicit Keyboard(bool utf8 = true) : decoder(utf8) {}

    // Feeds the bytes gap_us apart, starting gap_us from now.
    void type(const std::string& bytes, std::uint64_t gap_us = 0) {
        for (const char c : bytes) {
            // The clock moves before the byte is fed, so the gap also separates this call from the
            // one before: after type(esc), type("a", timeout) delivers the a exactly at the
            // deadline of the Esc.
            now += gap_us;
            // char may be signed; the cast gives the plain byte value, so \x9b arrives as 9Bh on
            // every platform.
            collect(decoder.feed(static_cast<std::uint8_t>(c), now));
        }
    }
    // Takes an absolute time, not a span, and the clock is set to it as it stands. Callers add to
    // a time they saved or to now, so that it does not run backwards.
    void wait_until(std::uint64_t time_us) {
        now = time_us;
        collect(decoder.expire(now));
    }
    // Nothing more comes: the timer fires at its deadline.
    void idle() {
        // With nothing pending deadline_us() is 0, and waiting for that would throw the clock back
        // to zero. The check also makes idle() harmless after input that was already complete.
        if (decoder.partial()) {
            wait_until(decoder.deadline_us());
        }
    }

    KeyDecoder decoder;
    // Starts well above zero because a deadline of 0 means that none is set.
    // SlowSequenceOutlastingOneTimeoutIsWhole subtracts this same number, so the two must change
    // together.
    std::uint64_t now = 5'000'000;
    // Grows over the whole life of the object and is not cleared between calls, so an expectation
    // covers everything typed so far. Tests that need a fresh list make a new Keyboard.
    std::vector<KeyCode> keys;

private:
    // One call can give no key, one or several. An Esc gives nothing when fed; a letter at its
    // deadline then brings back both the Esc and the letter in a single batch, and their order is
    // kept.
    void collect(const KeyBatch& batch) {
        for (int i = 0; i < batch.count; ++i) {
            keys.push_back(batch.keys[static_cast<std::size_t>(i)]);
        }
    }
};

// One row of a table. An empty keys list is a real expectation: the bytes must vanish without
// typing anything. bytes is a std::string rather than a pointer so that it can hold a zero byte,
// which Ctrl-Space needs.
struct Case {
    const char* what;
    std::string bytes;
    std::vector<KeyCode> keys;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// Without it, parameters would be printed as a dump of the object's raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

// Every case is typed twice: all at once, and byte by byte with just under the
// timeout between bytes, as a slow link splits it. Both must give the same keys.
class DecodeCase : public testing::TestWithParam<Case> {};

TEST_P(DecodeCase, GivesItsKeysWholeOrSplit) {
    const Case& c = GetParam();
    // The two ends of the range in which bytes still belong together: no gap at all, and the
    // longest gap that is not yet a timeout.
    for (const std::uint64_t gap : {std::uint64_t{0}, timeout - 1}) {
        Keyboard keyboard;
        keyboard.type(c.bytes, gap);
        // Input such as a lone Esc is released by the timer alone, so the keys can be compared
        // only after it has fired.
        keyboard.idle();
        EXPECT_EQ(keyboard.keys, c.keys) << c.what << ", bytes " << gap << " us apart";
        // One firing of the timer must settle whatever was held; nothing may stay pending for a
        // second one.
        EXPECT_FALSE(keyboard.decoder.partial()) << c.what;
    }
}

// These are std::string objects so that + can join them to literals. Joining also ends the hex
// escape: written as one literal, "\x1bA" would take the A as another hex digit.
const std::string esc = "\x1b";
const std::string csi = "\x1b[";
const std::string ss3 = "\x1bO";

// Shifted characters carry the scan code of the key they sit on: '1' and '!' both give 02h. The
// last case checks that two plain characters stay two keys in both timings.
INSTANTIATE_TEST_SUITE_P(Printable, DecodeCase, testing::Values(
    Case{"a", "a", {key('a', 0x1E)}},
    Case{"A", "A", {key('A', 0x1E)}},
    Case{"z", "z", {key('z', 0x2C)}},
    Case{"1", "1", {key('1', 0x02)}},
    Case{"0", "0", {key('0', 0x0B)}},
    Case{"!", "!", {key('!', 0x02)}},
    Case{"space", " ", {key(' ', 0x39)}},
    Case{"tilde", "~", {key('~', 0x29)}},
    Case{"backslash", "\\", {key('\\', 0x2B)}},
    Case{"slash", "/", {key('/', 0x35)}},
    Case{"minus", "-", {key('-', 0x0C)}},
    Case{"several", "7x", {key('7', 0x08), key('x', 0x2D)}}));

// Several bytes fold into one key: CR and LF both give 0Dh with 1Ch, DEL and BS both give 08h with
// 0Eh. The other control codes keep their value and take the scan code of their letter, as 01h
// with the 1Eh of A. Ctrl-Space is built with std::string(1, '\0') because the literal "\0" would
// convert to an empty string.
INSTANTIATE_TEST_SUITE_P(Control, DecodeCase, testing::Values(
    Case{"CR is Enter", "\r", {key(0x0D, 0x1C)}},
    Case{"LF is Enter", "\n", {key(0x0D, 0x1C)}},
    Case{"DEL is Backspace", "\x7f", {key(0x08, 0x0E)}},
    Case{"BS is Backspace", "\b", {key(0x08, 0x0E)}},
    Case{"Tab", "\t", {key(0x09, 0x0F)}},
    Case{"Ctrl-A", "\x01", {key(0x01, 0x1E)}},
    Case{"Ctrl-D", "\x04", {key(0x04, 0x20)}},
    Case{"Ctrl-F", "\x06", {key(0x06, 0x21)}},
    Case{"Ctrl-S", "\x13", {key(0x13, 0x1F)}},
    Case{"Ctrl-Z", "\x1a", {key(0x1A, 0x2C)}},
    Case{"Ctrl-Space", std::string(1, '\0'), {key(0x00, 0x03)}},
    Case{"Ctrl-backslash", "\x1c", {key(0x1C, 0x2B)}},
    Case{"Ctrl-underscore", "\x1f", {key(0x1F, 0x0C)}}));

// The byte after an Esc decides what it was. A letter or digit turns the pair into one Alt key; a
// byte without an Alt code gives the Esc and then its own key. Alt digits have codes of their own,
// not the scan codes of the digit keys: 1 is 78h, 9 is 78h + 8 = 80h and 0 follows at 81h. ESC O
// stays open in case a sequence follows, and counts as Alt-O if the timer fires or Enter breaks
// in.
INSTANTIATE_TEST_SUITE_P(Escape, DecodeCase, testing::Values(
    Case{"Esc alone", esc, {key(0x1B, 0x01)}},
    Case{"Esc Esc", esc + esc, {key(0x1B, 0x01), key(0x1B, 0x01)}},
    Case{"Alt-Q", esc + "q", {extended(0x10)}},
    Case{"Alt-M", esc + "m", {extended(0x32)}},
    Case{"Alt-Shift-A", esc + "A", {extended(0x1E)}},
    Case{"Alt-1", esc + "1", {extended(0x78)}},
    Case{"Alt-9", esc + "9", {extended(0x80)}},
    Case{"Alt-0", esc + "0", {extended(0x81)}},
    Case{"Alt-O, which opens SS3 too", ss3, {extended(0x18)}},
    Case{"Alt-O broken off by Enter", ss3 + "\r", {extended(0x18), key(0x0D, 0x1C)}},
    Case{"Esc then a key without an Alt code", esc + "-", {key(0x1B, 0x01), key('-', 0x0C)}},
    Case{"Esc then Enter", esc + "\r", {key(0x1B, 0x01), key(0x0D, 0x1C)}},
    Case{"Esc then a sequence", esc + csi + "A", {key(0x1B, 0x01), extended(0x48)}}));

// A character is a key only if code page 437 has it, and its scan code is then 0. C3h A9h gives 3
// * 40h + 29h = E9h, the e acute, whose code is 82h. Malformed forms are dropped, not repaired:
// C0h AFh would otherwise work out as 2Fh and type a slash. A byte that breaks a character off is
// not lost with it but decoded afresh, so C3h then 'a' still types the a.
INSTANTIATE_TEST_SUITE_P(Utf8, DecodeCase, testing::Values(
    Case{"e acute", "\xc3\xa9", {key(0x82, 0)}},
    Case{"light shade", "\xe2\x96\x91", {key(0xB0, 0)}},
    Case{"sharp s", "\xc3\x9f", {key(0xE1, 0)}},
    Case{"house, the glyph of 7Fh", "\xe2\x8c\x82", {key(0x7F, 0)}},
    Case{"no-break space", "\xc2\xa0", {key(0xFF, 0)}},
    Case{"euro sign, which code page 437 lacks", "\xe2\x82\xac", {}},
    Case{"smiley U+263A is no Ctrl-A", "\xe2\x98\xba", {}},
    Case{"emoji", "\xf0\x9f\x98\x80", {}},
    Case{"a C1 control", "\xc2\x9b", {}},
    Case{"stray continuation byte", "\x80", {}},
    Case{"overlong slash", "\xc0\xaf", {}},
    Case{"overlong three bytes", "\xe0\x80\xaf", {}},
    Case{"surrogate", "\xed\xa0\x80", {}},
    Case{"above U+10FFFF", "\xf4\x90\x80\x80", {}},
    Case{"never a lead byte", "\xf5\xff\xfe", {}},
    Case{"truncated, then nothing", "\xe2\x96", {}},
    Case{"broken off by a letter", "\xc3" "a", {key('a', 0x1E)}},
    Case{"broken off by a sequence", "\xe2\x96" + csi + "B", {extended(0x50)}},
    Case{"glyph then letter", "\xc3\xa9x", {key(0x82, 0), key('x', 0x2D)}}));

// Terminals differ in what they send, so several forms lead to one key: Home arrives in five ways.
// The numbers before ~ have gaps and cannot be mapped by plain addition: F5 is 15 and gives 3Fh,
// but F6 is 17 and gives 40h. Keypad keys in application mode keep their character and take the
// keypad's scan code, with p to y standing for 0 to 9. The last three cases check that a sequence
// ends exactly at its final byte.
INSTANTIATE_TEST_SUITE_P(Sequences, DecodeCase, testing::Values(
    Case{"Up", csi + "A", {extended(0x48)}},
    Case{"Down", csi + "B", {extended(0x50)}},
    Case{"Right", csi + "C", {extended(0x4D)}},
    Case{"Left", csi + "D", {extended(0x4B)}},
    Case{"Up, application mode", ss3 + "A", {extended(0x48)}},
    Case{"Left, application mode", ss3 + "D", {extended(0x4B)}},
    Case{"Home", csi + "H", {extended(0x47)}},
    Case{"Home, SS3", ss3 + "H", {extended(0x47)}},
    Case{"Home, VT220", csi + "1~", {extended(0x47)}},
    Case{"Home, rxvt", csi + "7~", {extended(0x47)}},
    Case{"End", csi + "F", {extended(0x4F)}},
    Case{"End, SS3", ss3 + "F", {extended(0x4F)}},
    Case{"End, VT220", csi + "4~", {extended(0x4F)}},
    Case{"End, rxvt", csi + "8~", {extended(0x4F)}},
    Case{"Ins", csi + "2~", {extended(0x52)}},
    Case{"Del", csi + "3~", {extended(0x53)}},
    Case{"PgUp", csi + "5~", {extended(0x49)}},
    Case{"PgDn", csi + "6~", {extended(0x51)}},
    Case{"F1", ss3 + "P", {extended(0x3B)}},
    Case{"F4", ss3 + "S", {extended(0x3E)}},
    Case{"F1, VT220", csi + "11~", {extended(0x3B)}},
    Case{"F4, VT220", csi + "14~", {extended(0x3E)}},
    Case{"F5", csi + "15~", {extended(0x3F)}},
    Case{"F6", csi + "17~", {extended(0x40)}},
    Case{"F10", csi + "21~", {extended(0x44)}},
    Case{"F11", csi + "23~", {extended(0x85)}},
    Case{"F12", csi + "24~", {extended(0x86)}},
    Case{"F1, Linux console", csi + "[A", {extended(0x3B)}},
    Case{"F5, Linux console", csi + "[E", {extended(0x3F)}},
    Case{"Shift-Tab", csi + "Z", {extended(0x0F)}},
    Case{"keypad 0, application mode", ss3 + "p", {key('0', 0x52)}},
    Case{"keypad 9, application mode", ss3 + "y", {key('9', 0x49)}},
    Case{"keypad Enter, application mode", ss3 + "M", {key(0x0D, 0x1C)}},
    Case{"keypad minus, application mode", ss3 + "m", {key('-', 0x4A)}},
    Case{"two in a row", csi + "A" + ss3 + "B", {extended(0x48), extended(0x50)}},
    Case{"letter after", csi + "3~x", {extended(0x53), key('x', 0x2D)}},
    Case{"letter before", "x" + csi + "3~", {key('x', 0x2D), extended(0x53)}}));

// The modifier parameter is 1 plus a sum of bits: 1 Shift, 2 Alt, 4 Ctrl, 8 Meta. So 5 is Ctrl, 6
// is Ctrl and Shift, 7 is Ctrl and Alt, 9 is Meta. Where several are held one wins: Alt or Meta
// before Ctrl, Ctrl before Shift. Shift changes function keys but leaves cursor and editing keys
// as they are. The rxvt forms put the modifier in the final byte instead: $ for Shift, ^ for Ctrl,
// @ for both.
INSTANTIATE_TEST_SUITE_P(Modified, DecodeCase, testing::Values(
    Case{"Shift-Up is Up", csi + "1;2A", {extended(0x48)}},
    Case{"Ctrl-Up", csi + "1;5A", {extended(0x8D)}},
    Case{"Alt-Up", csi + "1;3A", {extended(0x98)}},
    Case{"Ctrl-Down", csi + "1;5B", {extended(0x91)}},
    Case{"Ctrl-Left", csi + "1;5D", {extended(0x73)}},
    Case{"Ctrl-Right", csi + "1;5C", {extended(0x74)}},
    Case{"Alt-Left", csi + "1;3D", {extended(0x9B)}},
    Case{"Alt-Right", csi + "1;3C", {extended(0x9D)}},
    Case{"Alt-Down", csi + "1;3B", {extended(0xA0)}},
    Case{"Ctrl-Home", csi + "1;5H", {extended(0x77)}},
    Case{"Ctrl-End", csi + "1;5F", {extended(0x75)}},
    Case{"Alt-Home", csi + "1;3H", {extended(0x97)}},
    Case{"Alt-End", csi + "1;3F", {extended(0x9F)}},
    Case{"Ctrl-PgUp", csi + "5;5~", {extended(0x84)}},
    Case{"Ctrl-PgDn", csi + "6;5~", {extended(0x76)}},
    Case{"Alt-PgUp", csi + "5;3~", {extended(0x99)}},
    Case{"Alt-PgDn", csi + "6;3~", {extended(0xA1)}},
    Case{"Ctrl-Ins", csi + "2;5~", {extended(0x92)}},
    Case{"Ctrl-Del", csi + "3;5~", {extended(0x93)}},
    Case{"Alt-Ins", csi + "2;3~", {extended(0xA2)}},
    Case{"Alt-Del", csi + "3;3~", {extended(0xA3)}},
    Case{"Shift-Del is Del", csi + "3;2~", {extended(0x53)}},
    Case{"Shift-F1", csi + "1;2P", {extended(0x54)}},
    Case{"Ctrl-F1", csi + "1;5P", {extended(0x5E)}},
    Case{"Alt-F1", csi + "1;3P", {extended(0x68)}},
    Case{"Shift-F4, old SS3 form", ss3 + "2S", {extended(0x57)}},
    Case{"Ctrl-F4, SS3 form", ss3 + "1;5S", {extended(0x61)}},
    Case{"Shift-F5", csi + "15;2~", {extended(0x58)}},
    Case{"Ctrl-F10", csi + "21;5~", {extended(0x67)}},
    Case{"Alt-F10", csi + "21;3~", {extended(0x71)}},
    Case{"Shift-F11", csi + "23;2~", {extended(0x87)}},
    Case{"Shift-F12", csi + "24;2~", {extended(0x88)}},
    Case{"Ctrl-F11", csi + "23;5~", {extended(0x89)}},
    Case{"Ctrl-F12", csi + "24;5~", {extended(0x8A)}},
    Case{"Alt-F11", csi + "23;3~", {extended(0x8B)}},
    Case{"Alt-F12", csi + "24;3~", {extended(0x8C)}},
    Case{"Ctrl-Shift-Up is Ctrl-Up", csi + "1;6A", {extended(0x8D)}},
    Case{"Ctrl-Alt-Up is Alt-Up", csi + "1;7A", {extended(0x98)}},
    Case{"Ctrl-Alt-Shift-F1 is Alt-F1", csi + "1;8P", {extended(0x68)}},
    Case{"Meta-Up is Alt-Up", csi + "1;9A", {extended(0x98)}},
    Case{"rxvt Shift-Ins", csi + "2$", {extended(0x52)}},
    Case{"rxvt Shift-F1", csi + "11$", {extended(0x54)}},
    Case{"rxvt Ctrl-F1", csi + "11^", {extended(0x5E)}},
    Case{"rxvt Ctrl-Shift-F1", csi + "11@", {extended(0x5E)}},
    Case{"rxvt Shift-Up", csi + "a", {extended(0x48)}},
    Case{"rxvt Ctrl-Up", ss3 + "a", {extended(0x8D)}}));

// Whatever is not a key is swallowed whole: not one byte of it becomes text.
INSTANTIATE_TEST_SUITE_P(Unknown, DecodeCase, testing::Values(
    Case{"unknown number", csi + "99~", {}},
    Case{"bracketed paste start", csi + "200~", {}},
    Case{"unknown final", csi + "x", {}},
    Case{"focus in", csi + "I", {}},
    Case{"unknown SS3", ss3 + "z", {}},
    Case{"three parameters", csi + "1;5;7A", {}},
    Case{"sub-parameters", csi + "1:5A", {}},
    Case{"SGR mouse report", csi + "<0;10;5M", {}},
    Case{"device attributes reply", csi + "?1;2c", {}},
    Case{"intermediate byte", csi + "1 q", {}},
    Case{"modifier out of range", csi + "1;17A", {}},
    Case{"first parameter not 1", csi + "2;5A", {}},
    Case{"number without parameter", csi + "~", {}},
    Case{"Linux form with a parameter", csi + "[1A", {}},
    Case{"over-long", csi + std::string(60, '1') + "~", {}},
    Case{"huge number", csi + "99999999999;5~", {}},
    Case{"key after unknown", csi + "99~b", {key('b', 0x30)}},
    Case{"key after over-long", csi + std::string(40, ';') + "Ab", {key('b', 0x30)}},
    Case{"stalled", csi + "1;5", {}},
    Case{"stalled Linux form", csi + "[", {}},
    Case{"stalled CSI", csi, {}},
    Case{"broken off by Enter", csi + "1;\r", {key(0x0D, 0x1C)}},
    Case{"broken off by ESC", csi + "1" + csi + "A", {extended(0x48)}},
    Case{"broken off by UTF-8", csi + "\xc3\xa9", {key(0x82, 0)}}));

// Terminal replies and pasted strings are swallowed whole up to ST or BEL,
// whatever they hold; an introducer alone is the keys it was typed as.
const std::string st = "\x1b\\";
// An ESC inside a string is held until the next byte explains it: a backslash makes it ST, [ drops
// the string and starts a sequence, a letter makes an Alt key, and silence makes it a plain Esc.
// For introducers left alone, P and X have Alt codes and give one key, while ], ^ and _ have none
// and give Esc plus the character.
INSTANTIATE_TEST_SUITE_P(ControlStrings, DecodeCase, testing::Values(
    Case{"OSC ended by BEL", esc + "]0;HACK\a", {}},
    Case{"OSC ended by ST", esc + "]2;title" + st, {}},
    Case{"DCS reply", esc + "P1$r0m" + st, {}},
    Case{"SOS", esc + "Xstart of string" + st, {}},
    Case{"PM", esc + "^privacy message" + st, {}},
    Case{"APC", esc + "_application" + st, {}},
    Case{"DCS ended by BEL", esc + "P+q544e\a", {}},
    Case{"control bytes, DEL and UTF-8 inside", esc + "]52;c;\r\n\t\x7f\x03\xc3\xa9\xff" + st, {}},
    Case{"far longer than a key sequence", esc + "]" + std::string(3000, '7') + "\a", {}},
    Case{"a key after it", esc + "]0;HACK\a" + "b", {key('b', 0x30)}},
    Case{"two in a row", esc + "]0;a\a" + esc + "P1$r" + st + "c", {key('c', 0x2E)}},
    Case{"broken off by a sequence", esc + "]0;x" + csi + "A", {extended(0x48)}},
    Case{"broken off by Alt-A", esc + "]0;x" + esc + "a", {extended(0x1E)}},
    Case{"broken off by a lone ESC", esc + "]0;x" + esc, {key(0x1B, 0x01)}},
    Case{"stalled", esc + "]0;HACK", {}},
    Case{"empty, ended by BEL", esc + "]\a", {}},
    Case{"Alt-P alone", esc + "P", {extended(0x19)}},
    Case{"Alt-X alone", esc + "X", {extended(0x2D)}},
    Case{"Esc then ] alone", esc + "]", {key(0x1B, 0x01), key(']', 0x1B)}},
    Case{"Esc then ^ alone", esc + "^", {key(0x1B, 0x01), key('^', 0x07)}},
    Case{"Esc then _ alone", esc + "_", {key(0x1B, 0x01), key('_', 0x0C)}}));

// An X10 mouse report is ESC [ M and three bytes of any value; none of them is
// typed. (Its SGR and urxvt forms are under Unknown.)
INSTANTIATE_TEST_SUITE_P(MouseReports, DecodeCase, testing::Values(
    Case{"X10 report", csi + "M" + " !\"", {}},
    Case{"X10 report, then a key", csi + "M" + "#\x7f\xff" + "b", {key('b', 0x30)}},
    Case{"X10 report whose bytes are ESC, CSI and [", csi + "M" + "\x1b\x9b[" + "c", {key('c', 0x2E)}},
    Case{"X10 report whose bytes look like UTF-8", csi + "M" + "\xc3\xa9\xe2" + "d", {key('d', 0x20)}},
    Case{"X10 report in its 8-bit form", "\x9bM" "abc" "d", {key('d', 0x20)}},
    Case{"X10 report with its CSI in UTF-8", "\xc2\x9bM" "abc" "d", {key('d', 0x20)}},
    Case{"two X10 reports", csi + "M" + "abc" + csi + "M" + "def", {}},
    Case{"stalled X10 report", csi + "M" + "a", {}},
    Case{"CSI with parameters and M is no report", csi + "1;2M" + "e", {key('e', 0x12)}}));

// Characters whose UTF-8 holds a byte of 80h-9Fh are characters, not C1 controls.
INSTANTIATE_TEST_SUITE_P(Utf8NotC1, DecodeCase, testing::Values(
    Case{"U+201B is no CSI", "\xe2\x80\x9b" "A", {key('A', 0x1E)}},
    Case{"U+008F-like byte inside U+00CF is no SS3", "\xc3\x8f" "P", {key('P', 0x19)}},
    Case{"U+201C inside a string is no ST", esc + "]0;\xe2\x80\x9c" + "b\a" + "c", {key('c', 0x2E)}},
    Case{"9Bh that ends U+259B", "\xe2\x96" "\x9b" "A", {key('A', 0x1E)}},
    Case{"a C1 byte that breaks a character off", "\xe0" "\x9b" "A", {extended(0x48)}}));

// The 8-bit forms of the introducers and of ST, written here as raw bytes. Each
// case is decoded as raw bytes in UTF-8 and in ISO 8859-1, and with every C1
// byte as its UTF-8 character (C2h then the byte), each whole and split: all
// give the same keys as the 7-bit forms do.
class EightBitCase : public testing::TestWithParam<Case> {};

// U+0080 to U+009F are encoded as C2h followed by the byte itself: 9Bh becomes C2h 9Bh, since 2 *
// 40h + 1Bh = 9Bh. Bytes from A0h up pass through unchanged and would not be valid UTF-8, so the
// rows of EightBitCase keep to bytes below that.
std::string c1_as_utf8(const std::string& raw) {
    std::string encoded;
    for (const char c : raw) {
        // Where char is signed, \x9b is negative and a direct comparison with 80h would miss it.
        const auto byte = static_cast<std::uint8_t>(c);
        if (byte >= 0x80 && byte <= 0x9F) {
            encoded += '\xc2';
        }
        encoded += c;
    }
    return encoded;
}

TEST_P(EightBitCase, GivesTheKeysOfThe7BitFormInEveryEncoding) {
    const Case& c = GetParam();
    struct Encoding {
        const char* name;
        bool utf8;
        std::string bytes;
    };
    // Raw C1 bytes have the bit pattern of UTF-8 continuation bytes, which cannot start a
    // character, so a UTF-8 decoder can still take them as controls. The encoded form runs with
    // utf8 true alone: in ISO 8859-1 the C2h would be a character of its own.
    for (const Encoding& encoding : {Encoding{"raw, UTF-8 locale", true, c.bytes},
                                     Encoding{"raw, ISO 8859-1 locale", false, c.bytes},
                                     Encoding{"UTF-8 characters", true, c1_as_utf8(c.bytes)}}) {
        for (const std::uint64_t gap : {std::uint64_t{0}, timeout - 1}) {
            Keyboard keyboard(encoding.utf8);
            // In the encoded form the gap also falls between C2h and the byte after it, so a
            // control must survive being split in its middle.
            keyboard.type(encoding.bytes, gap);
            keyboard.idle();
            EXPECT_EQ(keyboard.keys, c.keys) << c.what << ", " << encoding.name << ", bytes " << gap << " us apart";
            EXPECT_FALSE(keyboard.decoder.partial()) << c.what << ", " << encoding.name;
        }
    }
}

// Each 8-bit control is the second byte of its ESC form plus 40h: [ is 5Bh and gives 9Bh, O is 4Fh
// and gives 8Fh.
const std::string csi8 = "\x9b";
const std::string ss3_8 = "\x8f";
const std::string dcs8 = "\x90";
const std::string sos8 = "\x98";
const std::string st8 = "\x9c";
const std::string osc8 = "\x9d";
const std::string pm8 = "\x9e";
const std::string apc8 = "\x9f";

// The 8-bit introducers leave no doubt about what they are, so left alone they give no key, where
// ESC O would give Alt-O. A new CSI drops the unfinished sequence along with its parameters: after
// "1;" the B is a plain Down, 50h.
INSTANTIATE_TEST_SUITE_P(Introducers, EightBitCase, testing::Values(
    Case{"CSI Up", csi8 + "A", {extended(0x48)}},
    Case{"CSI Ctrl-Up", csi8 + "1;5A", {extended(0x8D)}},
    Case{"CSI Del", csi8 + "3~", {extended(0x53)}},
    Case{"CSI Ctrl-F12", csi8 + "24;5~", {extended(0x8A)}},
    Case{"CSI [A, the Linux console's F1", csi8 + "[A", {extended(0x3B)}},
    Case{"CSI unknown", csi8 + "200~", {}},
    Case{"CSI SGR mouse report", csi8 + "<0;10;5M", {}},
    Case{"CSI alone", csi8, {}},
    Case{"CSI then a key", csi8 + "A" + "b", {extended(0x48), key('b', 0x30)}},
    Case{"CSI broken off by Enter", csi8 + "1;\r", {key(0x0D, 0x1C)}},
    Case{"SS3 F1", ss3_8 + "P", {extended(0x3B)}},
    Case{"SS3 keypad 5", ss3_8 + "u", {key('5', 0x4C)}},
    Case{"SS3 alone is no Alt-O", ss3_8, {}},
    Case{"SS3 broken off by Enter is no Alt-O", ss3_8 + "\r", {key(0x0D, 0x1C)}},
    Case{"a sequence broken off by CSI", csi + "1;" + csi8 + "B", {extended(0x50)}},
    Case{"Esc then CSI", esc + csi8 + "A", {key(0x1B, 0x01), extended(0x48)}}));

// Either form of ST ends a string opened in either form. A C1 control that is no terminator also
// ends it, as 85h does here: it gives no key itself, and the b after it is typed again.
INSTANTIATE_TEST_SUITE_P(ControlStrings, EightBitCase, testing::Values(
    Case{"OSC ended by BEL", osc8 + "0;HACK\a", {}},
    Case{"OSC ended by ST", osc8 + "0;HACK" + st8, {}},
    Case{"OSC ended by ESC \\", osc8 + "2;title" + st, {}},
    Case{"7-bit OSC ended by 8-bit ST", esc + "]2;title" + st8, {}},
    Case{"DCS", dcs8 + "qdata" + st8, {}},
    Case{"SOS", sos8 + "start of string" + st8, {}},
    Case{"PM", pm8 + "privacy message" + st8, {}},
    Case{"APC", apc8 + "application" + st8, {}},
    Case{"the key after it", osc8 + "0;HACK\a" + "5", {key('5', 0x06)}},
    Case{"the key after ST", dcs8 + "qdata" + st8 + "5", {key('5', 0x06)}},
    Case{"DCS alone is no Alt-P", dcs8, {}},
    Case{"OSC alone", osc8, {}},
    Case{"stalled", osc8 + "0;HACK", {}},
    Case{"broken off by CSI", osc8 + "0;x" + csi8 + "A", {extended(0x48)}},
    Case{"broken off by another C1 control", esc + "]0;x" + "\x85" + "b", {key('b', 0x30)}},
    Case{"far longer than a key sequence", apc8 + std::string(3000, '7') + st8, {}}));

// Every other C1 control opens nothing and is no key.
INSTANTIATE_TEST_SUITE_P(OtherC1, EightBitCase, testing::Values(
    Case{"ST alone", st8, {}},
    Case{"PAD", "\x80", {}},
    Case{"IND", "\x84", {}},
    Case{"NEL, then a letter", "\x85" "a", {key('a', 0x1E)}},
    Case{"SS2, then a letter", "\x8e" "a", {key('a', 0x1E)}},
    Case{"HTS, then a letter", "\x88" "q", {key('q', 0x10)}},
    Case{"CCH", "\x94", {}},
    Case{"all of them but the introducers",
         "\x80\x81\x82\x83\x84\x85\x86\x87\x88\x89\x8a\x8b\x8c\x8d\x8e\x91\x92\x93\x94\x95\x96\x97\x99\x9a\x9c" "z",
         {key('z', 0x2C)}}));

TEST(KeyDecoderLatin1, EveryByteIsOneCharacter) {
    Keyboard keyboard(false);
    // In UTF-8 the E9h would open a three-byte character; here it stands alone. The literal is cut
    // before the a, which would otherwise be read as a further hex digit of \xb0.
    keyboard.type("\xe9\xb0" "a\x9b\xa4");
    // é and ° have code page 437 codes; the C1 byte 9Bh opens a CSI that the
    // currency sign, which code page 437 lacks, breaks off.
    EXPECT_EQ(keyboard.keys, (std::vector<KeyCode>{key(0x82, 0), key(0xF8, 0), key('a', 0x1E)}));
    // Checked without idle(), so it is the last byte and not the timer that must have closed the
    // CSI.
    EXPECT_FALSE(keyboard.decoder.partial());
}

TEST(KeyDecoderLatin1, SequencesStillDecode) {
    Keyboard keyboard(false);
    // Both keys are complete at their final byte, so no idle() is needed: 1;5D is Ctrl-Left, and
    // the x settles the Esc as Alt-X.
    keyboard.type(csi + "1;5D" + esc + "x");
    EXPECT_EQ(keyboard.keys, (std::vector<KeyCode>{extended(0x73), extended(0x2D)}));
}

// ---------------------------------------------------------------- time

TEST(KeyDecoderTime, EscWaitsForItsDeadline) {
    Keyboard keyboard;
    const std::uint64_t start = keyboard.now;
    keyboard.type(esc);
    EXPECT_TRUE(keyboard.decoder.partial());
    // type() was called without a gap, so the Esc arrived at start itself and the deadline counts
    // from there.
    EXPECT_EQ(keyboard.decoder.deadline_us(), start + timeout);
    // expire() may be called early: one microsecond before the deadline it must give nothing and
    // leave the Esc pending. At the deadline itself, below, it must give the key.
    keyboard.wait_until(start + timeout - 1);
    EXPECT_TRUE(keyboard.keys.empty());
    EXPECT_TRUE(keyboard.decoder.partial());
    keyboard.wait_until(start + timeout);
    EXPECT_EQ(keyboard.keys, std::vector<KeyCode>{key(0x1B, 0x01)});
    EXPECT_FALSE(keyboard.decoder.partial());
    EXPECT_EQ(keyboard.decoder.deadline_us(), 0u);
}

TEST(KeyDecoderTime, NothingPendingHasNoDeadline) {
    Keyboard keyboard;
    EXPECT_EQ(keyboard.decoder.deadline_us(), 0u);
    keyboard.type("a" + csi + "A");
    EXPECT_EQ(keyboard.decoder.deadline_us(), 0u);
    // A timer that fires long after everything was settled must add nothing, so the count stays at
    // the two keys typed.
    keyboard.wait_until(keyboard.now + 10 * timeout);
    EXPECT_EQ(keyboard.keys.size(), 2u);
}

TEST(KeyDecoderTime, LetterJustInsideTheTimeoutIsAlt) {
    Keyboard keyboard;
    keyboard.type(esc);
    // There is no idle() here: the letter alone must turn the held Esc into Alt-A.
    keyboard.type("a", timeout - 1);
    EXPECT_EQ(keyboard.keys, std::vector<KeyCode>{extended(0x1E)});
}

// A late byte finishes the Esc by itself, without a call to expire().
TEST(KeyDecoderTime, LetterAtTheDeadlineIsEscThenTheLetter) {
    Keyboard keyboard;
    keyboard.type(esc);
    keyboard.type("a", timeout);
    EXPECT_EQ(keyboard.keys, (std::vector<KeyCode>{key(0x1B, 0x01), key('a', 0x1E)}));
}

TEST(KeyDecoderTime, StalledSequenceIsDroppedAndWhatFollowsIsTyped) {
    Keyboard keyboard;
    keyboard.type(csi + "1;5");
    // In time, this A would complete 1;5A as Ctrl-Up, 8Dh. At the deadline the sequence is already
    // gone and the A is a letter.
    keyboard.type("A", timeout);
    EXPECT_EQ(keyboard.keys, std::vector<KeyCode>{key('A', 0x1E)});
}

// The timeout runs from the latest byte: a long sequence that keeps coming is whole.
TEST(KeyDecoderTime, SlowSequenceOutlastingOneTimeoutIsWhole) {
    Keyboard keyboard;
    keyboard.type(csi + "24;5~", timeout / 2);
    // Guards the test itself. Seven bytes at half a timeout each move the clock by about three and
    // a half timeouts, so a deadline counted from the first byte would have cut the sequence
    // short.
    EXPECT_GT(keyboard.now - 5'000'000, timeout);
    EXPECT_EQ(keyboard.keys, std::vector<KeyCode>{extended(0x8A)});
}

TEST(KeyDecoderTime, StalledControlStringIsDroppedAndWhatFollowsIsTyped) {
    Keyboard keyboard;
    keyboard.type(esc + "]0;HACK");
    // An unterminated string must not go on swallowing input: once the timeout has passed, the
    // next byte is typed rather than added to it.
    keyboard.type("A", timeout);
    EXPECT_EQ(keyboard.keys, std::vector<KeyCode>{key('A', 0x1E)});
}

// An introducer alone is a key only once its timeout has passed; one byte in
// time makes it a string.
TEST(KeyDecoderTime, AnIntroducerFollowedInTimeOpensAString) {
    Keyboard keyboard;
    keyboard.type(esc + "P");
    keyboard.type("q", timeout - 1);
    // The q has opened a string, so the timer now drops everything, and the keys stay empty. The
    // second half can then go on with the same Keyboard.
    keyboard.idle();
    EXPECT_TRUE(keyboard.keys.empty());
    keyboard.type(esc + "P");
    keyboard.type("q", timeout);
    EXPECT_EQ(keyboard.keys, (std::vector<KeyCode>{extended(0x19), key('q', 0x10)}));
}

TEST(KeyDecoderTime, StalledUtf8IsDropped) {
    Keyboard keyboard;
    keyboard.type("\xe2\x96");
    EXPECT_NE(keyboard.decoder.deadline_us(), 0u);
    // In time, 91h would complete the light shade and give B0h. Late, it is a lone C1 control that
    // opens nothing, so neither a key nor a pending state remains.
    keyboard.type("\x91", timeout);
    EXPECT_TRUE(keyboard.keys.empty());
    EXPECT_FALSE(keyboard.decoder.partial());
}

TEST(KeyDecoderReset, DropsEveryUnfinishedKey) {
    // One entry for each kind of held input: Esc, CSI with parameters, SS3, the Linux console
    // form, a string, an ESC inside a string, and half a character. The last needs its explicit
    // std::string because a braced list in a range-for must have one element type.
    for (const std::string& held :
         {esc, csi + "1;", ss3, csi + "[", esc + "]0;x", esc + "]0;x" + esc, std::string("\xe2\x96")}) {
        Keyboard keyboard;
        keyboard.type(held);
        // If the bytes left nothing pending, the reset() below would prove nothing, so the test
        // stops here.
        ASSERT_TRUE(keyboard.decoder.partial());
        keyboard.decoder.reset();
        EXPECT_FALSE(keyboard.decoder.partial());
        EXPECT_EQ(keyboard.decoder.deadline_us(), 0u);
        // A shows up state that survived, as it would mean something else in it: Alt-A after ESC,
        // Up after SS3, F1 after CSI and [.
        keyboard.type("A");
        keyboard.idle();
        EXPECT_EQ(keyboard.keys, std::vector<KeyCode>{key('A', 0x1E)}) << "after " << held.size()
                                                                       << " held bytes";
    }
}

// ---------------------------------------------------------------- properties

// Bytes drawn mostly from those that make up sequences and UTF-8, so that random
// strings reach deep into the decoder rather than typing letters.
std::uint8_t random_byte(std::mt19937& rng) {
    // Repeated characters are drawn more often; ESC stands here three times, so that many
    // sequences get started.
    static constexpr char alphabet[] = "\x1b\x1b\x1b[[OO]]P_\\\a0123456789;;;~~$^@:<?ABCDHFPQRSZaMpxq\r\x7f";
    // One draw in four is any byte, one in four lies in 80h to FFh, where C1 controls and UTF-8
    // live, and the remaining half comes from the alphabet.
    switch (rng() % 4) {
    case 0:
        return static_cast<std::uint8_t>(rng());
    case 1:
        return static_cast<std::uint8_t>(0x80 + rng() % 0x80);
    default:
        // The - 1 leaves out the terminating zero of the literal.
        return static_cast<std::uint8_t>(alphabet[rng() % (sizeof alphabet - 1)]);
    }
}

TEST(KeyDecoderProperty, RandomInputKeepsTheRules) {
    // The fixed seed makes every execution draw the same inputs, so the run number in a failure is
    // enough to find the input again.
    std::mt19937 rng(20240611);
    for (int run = 0; run < 3000; ++run) {
        // The length is 1 to 200, so the input is never empty.
        std::vector<std::uint8_t> input(1 + rng() % 200);
        for (std::uint8_t& b : input) {
            b = random_byte(rng);
        }
        // Every other byte of the harness's input is an operation: bytes, timing,
        // the timer and reset() all come up.
        const char* fault = fuzz::check_key_decoder_run(input.data(), input.size());
        // The text after << is evaluated only when the assertion fails, so a null fault is not
        // streamed.
        ASSERT_EQ(fault, nullptr) << fault << " in run " << run;
    }
}

// Timing below the timeout must not change what a byte string means.
TEST(KeyDecoderProperty, SplittingBelowTheTimeoutChangesNothing) {
    std::mt19937 rng(7);
    for (int run = 0; run < 3000; ++run) {
        std::string bytes(1 + rng() % 40, '\0');
        for (char& b : bytes) {
            b = static_cast<char>(random_byte(rng));
        }
        // Even runs decode UTF-8 and odd ones ISO 8859-1. Both decoders of a run must get the same
        // mode, or their keys would differ for reasons other than timing.
        Keyboard whole(run % 2 == 0);
        whole.type(bytes);
        whole.idle();
        Keyboard split(run % 2 == 0);
        for (const char b : bytes) {
            // Each byte gets its own gap from 0 to timeout - 1, so none can reach the deadline.
            // std::string(1, b) also carries a zero byte, which a C string would lose.
            split.type(std::string(1, b), rng() % timeout);
        }
        split.idle();
        ASSERT_EQ(split.keys, whole.keys) << "run " << run;
        for (const KeyCode k : whole.keys) {
            // No typed bytes may decode to this key. Checking one list is enough, as the assertion
            // above has shown both to be equal.
            ASSERT_NE(k, ctrl_break_key) << "run " << run;
        }
    }
}

// Inputs that made the fuzz target trap, replayed through the same checks. The
// first, ESC O and then silence, was found against a decoder whose Alt-O had been
// broken on purpose to prove that the target sees a 0000h key. The fuzzer's
// seeds (8-bit controls, mouse reports) are replayed with them.
TEST(KeyDecoderRegression, FuzzInputsKeepTheRules) {
    const std::filesystem::path inputs = std::filesystem::path(PRIMEPRINT_SOURCE_DIR) / "tests/fuzz";
    // Both folders must exist and hold at least one file: directory_iterator throws on a missing
    // folder, which fails the test.
    for (const char* kind : {"regressions", "corpus"}) {
        const std::filesystem::path folder = inputs / kind / "key_decoder";
        int replayed = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            // Binary mode keeps the bytes as stored; text mode may translate line ends on some
            // platforms and so change the input.
            std::ifstream file(entry.path(), std::ios::binary);
            // istreambuf_iterator reads each byte as it is, where istream_iterator would skip
            // whitespace. The braces keep the line from being parsed as a function declaration.
            const std::vector<std::uint8_t> input{std::istreambuf_iterator<char>(file),
                                                  std::istreambuf_iterator<char>()};
            // EXPECT rather than ASSERT, so one failing input does not keep the others from being
            // replayed.
            EXPECT_EQ(fuzz::check_key_decoder_run(input.data(), input.size()), nullptr) << entry.path();
            ++replayed;
        }
        // Without this count an empty folder would pass having checked nothing.
        EXPECT_GT(replayed, 0) << "no inputs in " << folder;
    }
}

}  // namespace
}  // namespace pp::platform
