// Outside text in a message: every byte that a terminal could act on shows as an
// escape, and everything else, UTF-8 included, stays as it was.
#include "platform/visible_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace pp::platform {
namespace {

std::string visible(std::string_view text, TextEncoding encoding = TextEncoding::utf8) {
    std::string shown;
    put_visible(text, [&](std::string_view piece) { shown += piece; }, encoding);
    return shown;
}

struct VisibleCase {
    std::string text;
    std::string shown;
};

const VisibleCase visible_cases[] = {
    {"", ""},
    {"lp -d office", "lp -d office"},
    {"tab\tstays", "tab\tstays"},
    {"\x1b[31mRED", "\\033[31mRED"},
    {"two\nlines", "two\\nlines"},
    {"cr\r", "cr\\r"},
    {std::string("nul\0byte", 8), "nul\\000byte"},
    {"\a\b\f\v", "\\a\\b\\f\\v"},
    {"\x01\x1f", "\\001\\037"},
    {"del\x7f", "del\\177"},
    // C1 controls: lone bytes, which a terminal in an 8-bit mode obeys (9Bh is CSI),
    // and the same code points in UTF-8.
    {"\x9b" "31m", "\\233" "31m"},
    {"\x80\x9f", "\\200\\237"},
    {"\xc2\x9b" "31m", "\\302\\233" "31m"},
    {"\xc2\x85", "\\302\\205"},
    // Characters whose UTF-8 form holds bytes 80h-9Fh as continuation bytes are text.
    {"\xc2\xa0", "\xc2\xa0"},
    {"caf\xc3\xa9 \xe2\x86\x92 \xf0\x9f\x96\xa8", "caf\xc3\xa9 \xe2\x86\x92 \xf0\x9f\x96\xa8"},
    {"\xc4\x81", "\xc4\x81"},
    // Not UTF-8: lone bytes above 9Fh are text in a Latin-1 terminal and a
    // replacement glyph in a UTF-8 one, so they stay.
    {"\xa9\xff", "\xa9\xff"},
    {"\xc3", "\xc3"},
    // An overlong or cut sequence is no character: its bytes are judged one by one.
    {"\xc0\x9b", "\xc0\\233"},
    {"\xe2\x86", "\xe2\\206"},
    {"\xed\xa0\x80", "\xed\xa0\\200"},
    {"\xf4\x90\x80\x80", "\xf4\\220\\200\\200"},
    {"\\033 as typed", "\\033 as typed"},
};

TEST(VisibleText, ControlBytesShowAsEscapesAndTextStays) {
    for (const VisibleCase& c : visible_cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(visible(c.text), c.shown);
    }
}

// Under a locale of one byte to a character (C, Latin-1) the terminal reads
// every byte 80h-9Fh as a C1 control, so no UTF-8 form makes one text there.
const VisibleCase single_byte_cases[] = {
    {"lp -d office", "lp -d office"},
    {"\x1b[31mRED", "\\033[31mRED"},
    {"\x9b" "2J", "\\233" "2J"},
    {"\xe2\x80\x9b" "2J", "\xe2\\200\\233" "2J"},
    {"\xc2\x9b" "31m", "\xc2\\233" "31m"},
    {"caf\xc3\xa9", "caf\xc3\xa9"},
    {"\xc3\x85", "\xc3\\205"},
    {"\xa9\xff", "\xa9\xff"},
};

TEST(VisibleText, UnderASingleByteEncodingEveryByte80hTo9FhIsAControl) {
    for (const VisibleCase& c : single_byte_cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(visible(c.text, TextEncoding::single_byte), c.shown);
    }
}

TEST(VisibleText, NoByteOfTheResultIsAControlOtherThanTab) {
    std::string every_byte;
    for (int byte = 0; byte < 256; ++byte) {
        every_byte += static_cast<char>(byte);
        every_byte += 'x';
    }
    for (int c1 = 0x80; c1 <= 0x9F; ++c1) {
        every_byte += std::string("\xc2") + static_cast<char>(c1) + "\xe2\x80" + static_cast<char>(c1);
    }
    for (const TextEncoding encoding : {TextEncoding::utf8, TextEncoding::single_byte}) {
        const std::string shown = visible(every_byte, encoding);
        for (std::size_t i = 0; i < shown.size();) {
            const auto byte = static_cast<unsigned char>(shown[i]);
            // In UTF-8, bytes 80h-9Fh stand as the continuation bytes of characters
            // above U+009F.
            const std::size_t character = encoding == TextEncoding::utf8 ? utf8_length(shown.substr(i)) : 0;
            if (character > 1) {
                EXPECT_FALSE(byte == 0xC2 && static_cast<unsigned char>(shown[i + 1]) <= 0x9F) << "at " << i;
                i += character;
                continue;
            }
            const bool control = byte < 0x20 || byte == 0x7F || (byte >= 0x80 && byte <= 0x9F);
            EXPECT_TRUE(!control || byte == '\t') << "byte " << int(byte) << " at " << i;
            ++i;
        }
    }
}

TEST(VisibleText, Utf8LengthFollowsRfc3629) {
    struct Case {
        std::string text;
        std::size_t length;
    };
    for (const Case& c : {Case{"a", 1}, Case{"\xc2\x80", 2}, Case{"\xdf\xbf", 2}, Case{"\xc1\xbf", 0},
                          Case{"\xe0\xa0\x80", 3}, Case{"\xe0\x9f\xbf", 0}, Case{"\xed\x9f\xbf", 3},
                          Case{"\xed\xa0\x80", 0}, Case{"\xf0\x90\x80\x80", 4}, Case{"\xf4\x8f\xbf\xbf", 4},
                          Case{"\xf4\x90\x80\x80", 0}, Case{"\xf5\x80\x80\x80", 0}, Case{"\x80", 0},
                          Case{"\xe2\x82", 0}, Case{"\xe2\x28\xa1", 0}}) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(utf8_length(c.text), c.length);
    }
}

}  // namespace
}  // namespace pp::platform
