// Read statements on a channel over an input file: the integers a typed line gives,
// the end of the data, the rest of the line, and the gate.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "platform/memory/memory_files.hpp"
#include "runtime/channel.hpp"
#include "runtime/channel_read.hpp"
#include "runtime/io_result.hpp"
#include "tests/support/file_channel_test.hpp"

namespace pp::runtime {
namespace {

// The literal 2147483648 does not fit a 32-bit int, so the least value is reached by subtracting
// one from a value that does.
constexpr std::int32_t smallest = -2147483647 - 1;

// Holds one channel over the in-memory files for each test. A test puts its bytes in with
// open_input, calls the read functions and then checks three things: the value returned,
// io_result, and how far channel.position has moved.
class ChannelReadTest : public testing::FileChannelTest {
protected:
    // The channel reads the file in blocks of 128 bytes, as it would a typed line.
    void open_input(const std::string& data) {
        // The file must exist before the channel is opened, since opening for reading a name that
        // is not there fails. The two assertions leave only this helper when they fail, not the
        // test that called it.
        files.add_input("typed", data);
        assign_channel(channel, "typed");
        open_for_reading(channel);
        ASSERT_EQ(io_result, 0);
        ASSERT_EQ(channel.mode, ChannelMode::reading);
    }

    TextChannel channel{io, run.integer_text};
};

// --- Typed lines and what they read as --------------------------------------

struct LineCase {
    const char* name;
    std::string line;
    std::optional<std::int32_t> value;  // nothing: the line gives 106
};

// Used to make tokens longer than the 128-byte buffer, which have to be read across several
// refills.
std::string zeros(std::size_t count) { return std::string(count, '0'); }

// Decimal is limited by sign: 2147483648 is accepted only behind a minus. Hex is taken as a 32-bit
// pattern, so $FFFFFFFF is -1, and a minus then negates that to 1; negating $80000000 wraps back
// to the same value. Leading zeros do not count towards the 32 bits. Literals such as "12\xff"
// "34" are split because a hex escape would otherwise swallow the digits behind it.
const LineCase line_cases[] = {
    {"Decimal", "42", 42},
    {"BlanksAndTabsAround", " \t \t42 \t ", 42},
    {"ControlBytesSeparate", "\x01\x1f" "42" "\x0b", 42},
    {"PlusSign", "+5", 5},
    {"MinusSign", "-17", -17},
    {"MinusZero", "-0", 0},
    {"LeadingZeros", "007", 7},
    {"Largest", "2147483647", 2147483647},
    {"PastLargest", "2147483648", std::nullopt},
    {"PlusPastLargest", "+2147483648", std::nullopt},
    {"MinusLargest", "-2147483647", -2147483647},
    {"SmallestInDecimal", "-2147483648", smallest},
    {"PastSmallest", "-2147483649", std::nullopt},
    {"HexUpper", "$1F", 31},
    {"HexLower", "$1f", 31},
    {"HexMixedCase", "$aBc", 0xABC},
    {"MinusHex", "-$1F", -31},
    {"PlusHex", "+$1F", 31},
    {"HexLargest", "$7FFFFFFF", 2147483647},
    {"HexAllOnes", "$FFFFFFFF", -1},
    {"HexSignBit", "$80000000", smallest},
    {"MinusHexAllOnes", "-$FFFFFFFF", 1},
    {"MinusHexSignBit", "-$80000000", smallest},
    {"HexNineDigitsLeadingZero", "$000000001", 1},
    {"HexThirtyThreeBits", "$100000000", std::nullopt},
    {"LettersBehindDigits", "12abc", std::nullopt},
    {"SecondWordIsDiscarded", "12 abc", 12},
    {"DecimalPoint", "1.5", std::nullopt},
    {"Exponent", "1e3", std::nullopt},
    {"CPrefix", "0x1F", std::nullopt},
    {"HexLetterInDecimal", "1F", std::nullopt},
    {"HexDigitPastF", "$1G", std::nullopt},
    {"PlusAlone", "+", std::nullopt},
    {"MinusAlone", "-", std::nullopt},
    {"DollarAlone", "$", std::nullopt},
    {"MinusDollar", "-$", std::nullopt},
    {"TwoMinus", "--5", std::nullopt},
    {"PlusMinus", "+-5", std::nullopt},
    {"DollarMinus", "$-1", std::nullopt},
    {"DollarPlus", "$+1", std::nullopt},
    {"TrailingSign", "5-", std::nullopt},
    {"TrailingDollar", "1$", std::nullopt},
    // Bytes above 127 are part of the token, never separators.
    {"HighByteInsideToken", "12\xff" "34", std::nullopt},
    {"NonBreakingSpaceInsideToken", "12\xa0" "34", std::nullopt},
    {"DeleteInsideToken", "12\x7f", std::nullopt},
    // A token is read whole, however long.
    {"ThirtyTwoZerosThenSeven", zeros(32) + "7", 7},
    {"ThirtyThreeDigits", "1" + zeros(32), std::nullopt},
    {"ThreeHundredZerosThenFive", zeros(300) + "5", 5},
    {"LongSmallest", "-" + zeros(300) + "2147483648", smallest},
    {"LongHexAllOnes", "$" + zeros(300) + "FFFFFFFF", -1},
    {"LongPastLargest", zeros(300) + "2147483648", std::nullopt},
    {"BadByteFarAlong", zeros(300) + "x", std::nullopt},
    // Values that would come back small if the magnitude wrapped.
    {"TwoToTheSixtyFourPlusOne", "18446744073709551617", std::nullopt},
    {"HexTwoToTheSixtyFourPlusOne", "$10000000000000001", std::nullopt},
    {"FourHundredNines", std::string(400, '9'), std::nullopt},
};

// The line is read alone at the start of the data, and behind 126 blanks so that
// the refill of the buffer falls inside the token.
class TypedLineTest : public ChannelReadTest,
                      public ::testing::WithParamInterface<std::tuple<LineCase, std::size_t>> {};

// With offset 126 a token at the start of its line has its first two bytes at the end of the first
// 128-byte block and the others in the next. For "$1F" the dollar and the 1 come before the refill
// and the F after it.
TEST_P(TypedLineTest, ReadsAsItsValueOr106) {
    const auto& [c, offset] = GetParam();
    open_input(std::string(offset, ' ') + c.line + "\r\n99\r\n");

    const std::int32_t value = read_integer(channel);
    // A refused line ends the test here: the code 106 stays pending, and a read under a pending
    // code does nothing, so the 99 on the next line could not be read.
    if (!c.value) {
        EXPECT_EQ(io_result, 106);
        EXPECT_EQ(value, 0);
        return;
    }
    EXPECT_EQ(io_result, 0);
    EXPECT_EQ(value, *c.value);

    // The rest of the line goes, and the next line is read as it stands.
    end_read_line(channel);
    // The 99 proves that end_read_line took exactly one line end. After "12 abc" it must also have
    // dropped the second word.
    EXPECT_EQ(read_integer(channel), 99);
    end_read_line(channel);
    EXPECT_EQ(io_result, 0);
}

// Each line is run with both offsets, so the table gives two tests per row.
INSTANTIATE_TEST_SUITE_P(Lines, TypedLineTest,
                         ::testing::Combine(::testing::ValuesIn(line_cases), ::testing::Values(0, 126)),
                         [](const auto& test) {
                             // The suffix keeps the two tests of a row apart, as GoogleTest needs
                             // unique names made of letters and digits. A new row therefore needs
                             // a name of that form too.
                             return std::string(std::get<0>(test.param).name) +
                                    (std::get<1>(test.param) == 0 ? "" : "AcrossRefill");
                         });

// The byte that ends a token stays unread for end_read_line.
TEST_F(ChannelReadTest, TokenEndStaysUnread) {
    // Byte 26 (Ctrl-Z) ends the token just as a blank would. The position stops at 2, on the
    // Ctrl-Z itself, and the 34 behind it is not reached.
    open_input("12\x1a" "34\r\n");
    EXPECT_EQ(read_integer(channel), 12);
    EXPECT_EQ(channel.position, 2u);
    EXPECT_EQ(next_byte(channel), 26);
}

TEST_F(ChannelReadTest, InvalidTokenRecords106AndLaterReadsDoNothing) {
    open_input("abc 5\r\n7\r\n");
    EXPECT_EQ(read_integer(channel), 0);
    EXPECT_EQ(io_result, 106);
    // The test does not fix where a bad token leaves the position. It only requires that the two
    // calls that follow, made with 106 pending, leave it there.
    const std::size_t position = channel.position;
    EXPECT_EQ(read_integer(channel), 0);
    end_read_line(channel);
    EXPECT_EQ(channel.position, position);
    EXPECT_EQ(io_result, 106);
}

// --- End of data ------------------------------------------------------------

struct EndCase {
    const char* name;
    std::string data;
};

class EndOfDataTest : public ChannelReadTest, public ::testing::WithParamInterface<EndCase> {};

// Reading at the end is not an error: the value is 0 and io_result stays 0, so a caller cannot
// tell it from a typed 0 by these two alone.
TEST_P(EndOfDataTest, BeforeATokenGivesZeroWithNoCode) {
    open_input(GetParam().data);
    EXPECT_EQ(read_integer(channel), 0);
    EXPECT_EQ(io_result, 0);
    // The real end of the data and a Ctrl-Z byte in it look the same to a reader: both show as 26.
    EXPECT_EQ(next_byte(channel), 26);
    // Nothing is consumed at the end, so the next statement sees the same end.
    end_read_line(channel);
    EXPECT_EQ(read_integer(channel), 0);
    EXPECT_EQ(io_result, 0);
}

// The blank lines show that line ends are skipped like blanks before a token. The 300 blanks fill
// blocks of 128, 128 and 44 bytes, so the search for a token goes through refills before it finds
// the end.
INSTANTIATE_TEST_SUITE_P(Data, EndOfDataTest,
                         ::testing::Values(EndCase{"Nothing", ""}, EndCase{"BlankLines", "   \r\n\t\r\n\n"},
                                           EndCase{"CtrlZ", "\x1a" "42\r\n"},
                                           EndCase{"BlanksThenCtrlZ", "  \r\n \x1a" "42"},
                                           EndCase{"BlanksPastARefill", std::string(300, ' ')}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(ChannelReadTest, CtrlZStaysUnreadBeforeAToken) {
    open_input("  \x1a" "42");
    read_integer(channel);
    // The two blanks are consumed and the position stops on the Ctrl-Z at index 2.
    EXPECT_EQ(channel.position, 2u);
}

TEST_F(ChannelReadTest, TokenEndedByTheEndOfTheData) {
    open_input("42");
    EXPECT_EQ(read_integer(channel), 42);
    // No line end follows the 42, and end_read_line accepts the end of the data in its place
    // without recording a code.
    end_read_line(channel);
    EXPECT_EQ(read_integer(channel), 0);
    EXPECT_EQ(io_result, 0);
}

// --- The rest of the line ---------------------------------------------------

struct RestCase {
    const char* name;
    std::string data;
    std::uint8_t next;  // the first byte of what is left
};

class EndReadLineTest : public ChannelReadTest, public ::testing::WithParamInterface<RestCase> {};

// No integer is read first, so end_read_line starts at the first byte of the line and has to
// discard the text itself.
TEST_P(EndReadLineTest, DiscardsUpToTheLineEnd) {
    open_input(GetParam().data);
    end_read_line(channel);
    EXPECT_EQ(io_result, 0);
    EXPECT_EQ(next_byte(channel), GetParam().next);
}

// A CR ends the line and takes one LF behind it along; an LF without a CR is discarded like other
// text. With 127 letters the CR is the last byte of the first block and its LF the first of the
// next, so the LF must be looked for after a refill. With 128 letters the CR itself comes after
// it.
INSTANTIATE_TEST_SUITE_P(
    Lines, EndReadLineTest,
    ::testing::Values(RestCase{"CrLf", "a b\r\nX", 'X'},
                      RestCase{"CrAlone", "a\rX", 'X'},
                      RestCase{"OnlyOneLfBelongsToTheCr", "a\r\n\nX", '\n'},
                      RestCase{"CrCrLfStopsAtTheFirstCr", "a\r\r\nX", '\r'},
                      RestCase{"LoneLfIsDiscarded", "a\nb\r\nX", 'X'},
                      RestCase{"OnlyTheFirstLine", "\r\n\r\nX", '\r'},
                      RestCase{"StopsAtCtrlZ", "a\x1a" "b\r\nX", 26},
                      RestCase{"StopsAtTheEndOfTheData", "abc", 26},
                      RestCase{"LfInTheNextBlock", std::string(127, 'a') + "\r\nX", 'X'},
                      RestCase{"CrInTheNextBlock", std::string(128, 'a') + "\r\nX", 'X'}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(ChannelReadTest, EndReadLineLeavesCtrlZUnconsumed) {
    open_input("a\x1a" "b");
    end_read_line(channel);
    // Only the letter is consumed; the Ctrl-Z at index 1 remains, so later reads still see the end
    // of the data.
    EXPECT_EQ(channel.position, 1u);
}

// --- The gate ---------------------------------------------------------------

TEST_F(ChannelReadTest, ChannelNotReadingRecords104) {
    // The channel has a name but is not open yet, which is already enough for 104.
    assign_channel(channel, "LPT1");
    EXPECT_EQ(read_integer(channel), 0);
    EXPECT_EQ(io_result, 104);

    // The code is cleared between the steps because a pending one would stop the next call at
    // once, and the check would then see the old 104.
    io_result = 0;
    end_read_line(channel);
    EXPECT_EQ(io_result, 104);

    io_result = 0;
    // An open channel is refused as well when its mode is writing.
    open_for_writing(channel);
    ASSERT_EQ(io_result, 0);
    EXPECT_EQ(read_integer(channel), 0);
    EXPECT_EQ(io_result, 104);
}

TEST_F(ChannelReadTest, PendingCodeConsumesNothing) {
    open_input("42\r\n");
    // The code is set after the opening, so the channel is in the right mode and only the pending
    // code can hold the reads back.
    io_result = 160;
    EXPECT_EQ(read_integer(channel), 0);
    end_read_line(channel);
    EXPECT_EQ(channel.position, 0u);
    // A buffer_end of 0 also shows that opening reads nothing ahead: the first block is fetched by
    // the first read that is let through.
    EXPECT_EQ(channel.buffer_end, 0u) << "the device was not asked for bytes";
    EXPECT_EQ(io_result, 160);
}

}  // namespace
}  // namespace pp::runtime
