// Write statements on a channel over the file device: the items and their widths,
// the gate, when bytes reach the device, and the management of the channel.
#include <gtest/gtest.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/memory/memory_files.hpp"
#include "runtime/channel.hpp"
#include "runtime/channel_write.hpp"
#include "runtime/io_result.hpp"
#include "tests/support/file_channel_test.hpp"

namespace pp::runtime {
namespace {

using namespace std::string_view_literals;
using Sizes = std::vector<std::size_t>;

// Holds one channel over the in-memory files for each test. The tests write items and statement
// ends to it, then compare the bytes the file received and the size of each transfer with what
// they expect; channel.position tells how many bytes still wait in the buffer.
class ChannelWriteTest : public testing::FileChannelTest {
protected:
    // The printer as the program opens it; a character device unless asked otherwise.
    void open_printer() {
        // A test that wants a disk file, a failing creation or a limited write size sets that on
        // files before it calls this, because the device is created by the opening here.
        assign_channel(channel, "LPT1");
        open_for_writing(channel);
        ASSERT_EQ(io_result, 0);
        ASSERT_EQ(channel.mode, ChannelMode::writing);
    }
    // A missing file is recorded as a failure, and an empty file is returned instead, so that the
    // checks behind it can go on without a null pointer. That file is static because a reference
    // to it leaves the function.
    const platform::MemoryFiles::File& printer() const {
        const auto* file = files.file("LPT1");
        EXPECT_NE(file, nullptr);
        static const platform::MemoryFiles::File none;
        return file != nullptr ? *file : none;
    }

    TextChannel channel{io, run.integer_text};
};

// --- The write items --------------------------------------------------------

struct ItemCase {
    const char* name;
    // A plain function pointer is enough, as the lambdas in the table capture nothing and get the
    // channel as their argument.
    void (*items)(TextChannel&);
    // A view carries its length, so expected bytes may contain a zero. Such a row needs the sv
    // suffix, since a view made from a plain literal would end at the first zero.
    std::string_view expected;
};

class WriteItemTest : public ChannelWriteTest, public ::testing::WithParamInterface<ItemCase> {};

// The items only fill the buffer and end_write sends it. This holds for rows below 128 bytes; the
// longest, DigitCountEdges, has 101. A row that filled the buffer would be sent in more than one
// write.
TEST_P(WriteItemTest, StatementHandsItsExactBytesOverInOneWrite) {
    open_printer();
    GetParam().items(channel);
    end_write(channel);
    EXPECT_EQ(io_result, 0);
    EXPECT_EQ(printer().contents, GetParam().expected);
    // The braces make a list with one element, the size; parentheses would make that many zeros.
    // For EmptyTextAlone the list is a single 0, because the statement end still makes a write.
    EXPECT_EQ(printer().writes, Sizes{GetParam().expected.size()});
}

// A width is a least width: shorter items get blanks on the left, longer ones are stored whole,
// and a zero or negative width adds nothing. So 42 in width 5 gets three blanks, while -42 in
// width 2 keeps its three characters.
const ItemCase item_cases[] = {
    {"Zero", [](TextChannel& c) { write_integer(c, 0); }, "0"},
    {"MinusOne", [](TextChannel& c) { write_integer(c, -1); }, "-1"},
    {"Largest", [](TextChannel& c) { write_integer(c, 2147483647); }, "2147483647"},
    {"Smallest", [](TextChannel& c) { write_integer(c, -2147483647 - 1); }, "-2147483648"},
    {"PowerOfTenKeepsItsZeros", [](TextChannel& c) { write_integer(c, 1000000000); }, "1000000000"},
    {"OddDigitCount", [](TextChannel& c) { write_integer(c, 123456789); }, "123456789"},
    {"EvenDigitCountWithZeros", [](TextChannel& c) { write_integer(c, -100); }, "-100"},
    {"TwoDigits", [](TextChannel& c) { write_integer(c, 10); }, "10"},
    // On both sides of every power of ten and of two where the count of digits
    // is reckoned from the count of bits.
    {"DigitCountEdges",
     [](TextChannel& c) {
         // Numbers with the same count of bits can differ in digits: 8, 9 and 15 all have four
         // bits, but 15 has two digits; 64, 99 and 127 have seven bits, but only 127 has three
         // digits. A count taken from the bits alone would be wrong on one side.
         for (const std::int32_t value : {1, 7, 8, 9, 15, 16, 63, 64, 99, 127, 128, 999, 1023, 1024, 9'999, 99'999,
                                          999'999, 9'999'999, 99'999'999, 999'999'999, 1'073'741'823}) {
             write_integer(c, value);
             write_char(c, ' ');
         }
     },
     "1 7 8 9 15 16 63 64 99 127 128 999 1023 1024 9999 99999 999999 9999999 99999999 999999999 1073741823 "},
    {"IntegerPaddedToWidth", [](TextChannel& c) { write_integer(c, 42, 5); }, "   42"},
    {"IntegerNeverCut", [](TextChannel& c) { write_integer(c, -42, 2); }, "-42"},
    {"IntegerWidthEqualToLength", [](TextChannel& c) { write_integer(c, -42, 3); }, "-42"},
    {"NegativeWidthIsNoWidth", [](TextChannel& c) { write_integer(c, 7, -5); }, "7"},
    {"EmptyTextPaddedToWidth", [](TextChannel& c) { write_text(c, "", 3); }, "   "},
    {"EmptyTextAlone", [](TextChannel& c) { write_text(c, ""); }, ""},
    {"TextNeverCut", [](TextChannel& c) { write_text(c, "Done!", 2); }, "Done!"},
    {"ColonWidthZero", [](TextChannel& c) { write_char(c, ':', 0); }, ":"},
    {"ColonWidthOne", [](TextChannel& c) { write_char(c, ':', 1); }, ":"},
    {"ColonWidthThree", [](TextChannel& c) { write_char(c, ':', 3); }, "  :"},
    {"ColonNegativeWidth", [](TextChannel& c) { write_char(c, ':', -32768); }, ":"},
    // No translation of any kind: control bytes, Ctrl-Z and high bytes pass as they are.
    {"BytesPassUnchanged", [](TextChannel& c) { write_text(c, "\0\x1a\r\x7f\xff"sv); }, "\0\x1a\r\x7f\xff"sv},
    {"CharBytesPassUnchanged",
     [](TextChannel& c) {
         write_char(c, 0);
         write_char(c, 26);
         write_char(c, 255);
     },
     "\0\x1a\xff"sv},
    {"ItemsOfOneStatement",
     [](TextChannel& c) {
         // Five items go into the buffer one behind the other, and the single end_write of the
         // test sends them together.
         write_text(c, "Primes between ");
         write_integer(c, 1);
         write_text(c, " and ");
         write_integer(c, -10);
         write_char(c, ':');
     },
     "Primes between 1 and -10:"},
    // The digits of the value written last are kept for the next statement:
    // the same value again, and a shorter one after a longer.
    {"SameValueTwice",
     [](TextChannel& c) {
         // The second call may reuse the kept digits, sign included, and must give the same two
         // characters.
         write_integer(c, -5);
         write_integer(c, -5);
     },
     "-5-5"},
    {"ShorterValueAfterALongerOne",
     [](TextChannel& c) {
         // The first value leaves 11 characters behind. The 7 and the 0 must then store one
         // character each, with nothing left over from the longer text.
         write_integer(c, -2147483647 - 1);
         write_integer(c, 7);
         write_integer(c, 0);
     },
     "-214748364870"},
};

INSTANTIATE_TEST_SUITE_P(Items, WriteItemTest, ::testing::ValuesIn(item_cases),
                         [](const auto& test) { return std::string(test.param.name); });

// The digits are made eight at a time in lanes: every value on both sides of
// each power of ten, the ends of the range, and values drawn from all of it
// give the standard library's text.
TEST(IntegerText, EveryValueGivesTheStandardLibrarysDecimalText) {
    std::vector<std::int32_t> values = {std::numeric_limits<std::int32_t>::min(),
                                        std::numeric_limits<std::int32_t>::min() + 1,
                                        std::numeric_limits<std::int32_t>::max(), 0};
    // The loop counts in 64 bits because the last step takes power to 10,000,000,000, and 9 *
    // power + 9 passes the 32-bit range before that.
    for (std::int64_t power = 1; power <= 1'000'000'000; power *= 10) {
        // For power 10 this gives 9, 10, 11, 20 and 99: both sides of the change from one digit to
        // two, and the last value before three.
        for (const std::int64_t near : {power - 1, power, power + 1, 2 * power, 9 * power + 9}) {
            // Values too large are left out; for power 1,000,000,000 that is only 9 * power + 9.
            // What passes lies between 0 and the largest value, so its negative fits too.
            if (near <= std::numeric_limits<std::int32_t>::max()) {
                values.push_back(static_cast<std::int32_t>(near));
                values.push_back(static_cast<std::int32_t>(-near));
            }
        }
    }
    // The fixed seed gives the same values in every run, so a failure can be repeated.
    std::mt19937 random(2147483647);
    for (int i = 0; i < 100'000; ++i) {
        // The generator yields unsigned 32-bit numbers; the cast turns the upper half into
        // negative values, so both signs are drawn.
        values.push_back(static_cast<std::int32_t>(random()));
    }
    // One text serves all the values in turn, so digits left from an earlier, longer value would
    // show up in the comparison.
    IntegerText text;
    for (const std::int32_t value : values) {
        format_integer(text, value);
        // The longest text, -2147483648, has 11 characters, so 16 bytes are enough and to_chars
        // cannot run out of room.
        std::array<char, 16> expected{};
        const auto [end, error] = std::to_chars(expected.begin(), expected.end(), value);
        ASSERT_EQ(error, std::errc{});
        ASSERT_EQ(std::string_view(text.bytes.data(), text.length), std::string_view(expected.data(), end))
            << value;
        // The value is kept beside its digits and must match them, since the text outlives the
        // call.
        ASSERT_EQ(text.value, value);
    }
}

TEST_F(ChannelWriteTest, EndWriteLineAddsCrLfInsideTheSameWrite) {
    open_printer();
    write_integer(channel, 17);
    end_write_line(channel);
    end_write_line(channel);
    EXPECT_EQ(printer().contents, "17\r\n\r\n");
    // The first statement sends 17 with its line end, 4 bytes; the second has only the line end, 2
    // bytes. The outer parentheses keep the macro from splitting the list at its comma.
    EXPECT_EQ(printer().writes, (Sizes{4, 2}));
}

// --- The gate ---------------------------------------------------------------

struct GatedCase {
    const char* name;
    void (*operation)(TextChannel&);
};

// end_write is left out of this table because it records no code for a wrong mode;
// EndWriteHasNoGate covers it.
const GatedCase gated_writes[] = {
    {"WriteText", [](TextChannel& c) { write_text(c, "abc"); }},
    {"WriteChar", [](TextChannel& c) { write_char(c, 'a'); }},
    {"WriteInteger", [](TextChannel& c) { write_integer(c, 5); }},
    {"EndWriteLine", [](TextChannel& c) { end_write_line(c); }},
};

class WriteGateTest : public ChannelWriteTest, public ::testing::WithParamInterface<GatedCase> {};

TEST_P(WriteGateTest, ChannelNotWritingRecords105AndStoresNothing) {
    files.add_input("in", "42\r\n");
    assign_channel(channel, "in");
    // The channel is open, but for reading, so the refusal comes from the mode and not from a
    // closed channel.
    open_for_reading(channel);
    ASSERT_EQ(io_result, 0);

    GetParam().operation(channel);
    EXPECT_EQ(io_result, 105);
    EXPECT_EQ(channel.position, 0u);
}

TEST_P(WriteGateTest, ClosedChannelRecords105) {
    assign_channel(channel, "LPT1");
    GetParam().operation(channel);
    EXPECT_EQ(io_result, 105);
    EXPECT_EQ(files.total_writes(), 0u);
}

// The mode is right here, so only the pending code can stop the item. The end_write behind it must
// not send anything either, not even the zero-byte write that an empty statement makes on a
// character device.
TEST_P(WriteGateTest, PendingCodeStoresNothingAndIsKept) {
    open_printer();
    io_result = 160;
    GetParam().operation(channel);
    end_write(channel);
    EXPECT_EQ(io_result, 160);
    EXPECT_EQ(channel.position, 0u);
    EXPECT_EQ(files.total_writes(), 0u);
}

TEST_P(WriteGateTest, PendingCodeWinsOverTheWrongMode) {
    assign_channel(channel, "LPT1");
    // The channel is closed, which would give 105 by itself. The pending 159 must survive, so that
    // the first failure is the one reported.
    io_result = 159;
    GetParam().operation(channel);
    EXPECT_EQ(io_result, 159);
}

INSTANTIATE_TEST_SUITE_P(Operations, WriteGateTest, ::testing::ValuesIn(gated_writes),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(ChannelWriteTest, EndWriteHasNoGate) {
    files.add_input("in", "42\r\n");
    assign_channel(channel, "in");
    open_for_reading(channel);
    end_write(channel);
    EXPECT_EQ(io_result, 0);

    // A second channel is needed for the closed case, as the first one is open for reading by now.
    TextChannel closed{io, run.integer_text};
    assign_channel(closed, "LPT1");
    end_write(closed);
    EXPECT_EQ(io_result, 0);
}

TEST_F(ChannelWriteTest, FailedWriteStopsLaterStatementsAndIsNotRetried) {
    open_printer();
    // Writes fail from the first one on. The text and its line end wait in the buffer until
    // end_write_line sends them, so 160 appears only there.
    files.fail_writes_from(0, 160);
    write_text(channel, "abc");
    end_write_line(channel);
    EXPECT_EQ(io_result, 160);
    EXPECT_EQ(channel.position, 0u) << "the bytes of a failed transfer are gone";

    write_text(channel, "def");
    end_write_line(channel);
    EXPECT_EQ(channel.position, 0u);
    // The count includes the failed attempt: one write was tried, and the second statement tried
    // none.
    EXPECT_EQ(files.total_writes(), 1u);
}

// A failed transfer in the middle of an item: the item is already past its gate and
// keeps storing; the statement end then hands nothing over.
TEST_F(ChannelWriteTest, ItemGoesOnStoringAfterAFailedTransfer) {
    open_printer();
    files.fail_writes_from(0, 160);
    // An empty text with width 130 gives 130 blanks. The 128th fills the buffer and its transfer
    // fails; the last 2 are stored from the start of the emptied buffer, hence position 2.
    write_text(channel, "", 130);
    EXPECT_EQ(io_result, 160);
    EXPECT_EQ(channel.position, 2u);
    end_write(channel);
    EXPECT_EQ(channel.position, 2u);
    EXPECT_EQ(files.total_writes(), 1u);
}

// --- When the bytes reach the device ----------------------------------------

struct TransferCase {
    std::size_t text_length;
    bool line_end;
    Sizes writes;
};

class TransferTest : public ChannelWriteTest, public ::testing::WithParamInterface<TransferCase> {};

TEST_P(TransferTest, FullBufferGoesOutAtOnceAndTheStatementEndStillFlushes) {
    const TransferCase& c = GetParam();
    open_printer();
    // The text is empty and the length is passed as its width, so the bytes are blanks. The width
    // is a 16-bit number, which the largest length here, 300, fits easily.
    write_text(channel, "", static_cast<std::int16_t>(c.text_length));
    if (c.line_end) {
        end_write_line(channel);
    } else {
        end_write(channel);
    }
    EXPECT_EQ(io_result, 0);
    EXPECT_EQ(printer().writes, c.writes);
    EXPECT_EQ(printer().contents.size(), c.text_length + (c.line_end ? 2 : 0));
}

// A text of 126 and its CR LF make exactly 128, which go out when full; the statement end then
// finds an empty buffer and writes 0 bytes. With 127 the CR is the 128th byte and the LF goes out
// alone. A length of 300 gives 128, 128 and the remaining 44.
INSTANTIATE_TEST_SUITE_P(Lengths, TransferTest,
                         ::testing::Values(TransferCase{127, false, {127}},
                                           TransferCase{128, false, {128, 0}},
                                           TransferCase{126, true, {128, 0}},
                                           TransferCase{127, true, {128, 1}},
                                           TransferCase{129, false, {128, 1}},
                                           TransferCase{300, false, {128, 128, 44}}));

// An integer and a line end are copied in one piece of fixed size where the
// buffer has room for it, byte by byte otherwise: every room from none to more
// than the piece gives the same bytes and the same transfers.
TEST_F(ChannelWriteTest, AnIntegerAndALineEndNearTheBuffersEndAreStoredWhole) {
    // The value of 11 characters: its copy of 16 bytes fits from a room of 17.
    for (std::size_t room = 1; room <= 20; ++room) {
        SCOPED_TRACE(room);
        // A device of its own for each room.
        const std::string name = "DEV" + std::to_string(room);
        assign_channel(channel, name);
        open_for_writing(channel);
        ASSERT_EQ(io_result, 0);
        const std::string filler(channel_buffer_size - room, 'f');
        write_text(channel, filler);
        write_integer(channel, -2147483647 - 1);
        end_write_line(channel);
        const std::string expected = filler + "-2147483648\r\n";
        ASSERT_NE(files.file(name), nullptr);
        EXPECT_EQ(files.file(name)->contents, expected);
        const std::size_t first = std::min(expected.size(), channel_buffer_size);
        // With room 13 all the bytes together fill the buffer exactly, so the transfers are the
        // full buffer and one of 0. With room 12 the LF is left over and the second has 1 byte;
        // with room 14 everything goes in one write.
        const Sizes writes = expected.size() >= channel_buffer_size ? Sizes{first, expected.size() - first}
                                                                    : Sizes{expected.size()};
        EXPECT_EQ(files.file(name)->writes, writes);
    }
}

TEST_F(ChannelWriteTest, TransferHappensAtThe128thByteNotAtTheStatementEnd) {
    open_printer();
    write_text(channel, "", 127);
    EXPECT_TRUE(printer().writes.empty());
    // No statement end is called: the one byte that fills the buffer causes the transfer, and the
    // position is back at 0 afterwards.
    write_char(channel, 'x');
    EXPECT_EQ(printer().writes, Sizes{128});
    EXPECT_EQ(channel.position, 0u);
}

TEST_F(ChannelWriteTest, EmptyStatementOnACharacterDeviceIsAZeroByteWrite) {
    open_printer();
    end_write(channel);
    EXPECT_EQ(printer().writes, Sizes{0});
}

TEST_F(ChannelWriteTest, DiskFileHandsBytesOverOnlyWhenFullAndAtClose) {
    // The kind of device is chosen before the opening, because the channel's flushing at a
    // statement end depends on it.
    files.create_as_disk_file();
    open_printer();
    write_text(channel, "", 100);
    end_write_line(channel);
    // The 102 bytes of the first statement stay in the buffer, where a character device would have
    // received them at its end.
    EXPECT_TRUE(printer().writes.empty());

    write_text(channel, "", 50);
    end_write(channel);
    // 102 and 50 make 152: the buffer is sent once at 128, and the last 24 bytes wait for
    // close_channel.
    EXPECT_EQ(printer().writes, Sizes{128});

    close_channel(channel);
    EXPECT_EQ(io_result, 0);
    EXPECT_EQ(printer().writes, (Sizes{128, 24}));
    EXPECT_EQ(printer().contents.size(), 152u);
    EXPECT_FALSE(printer().open);
    EXPECT_EQ(channel.mode, ChannelMode::closed);
}

TEST_F(ChannelWriteTest, ShortWriteOnADiskFileGives101) {
    files.create_as_disk_file();
    files.limit_write_size(100);
    open_printer();
    // Exactly 128 bytes fill the buffer, so the transfer happens inside write_text. The file takes
    // 100 of them, and the difference is reported as 101.
    write_text(channel, "", 128);
    EXPECT_EQ(io_result, 101);
    EXPECT_EQ(printer().contents.size(), 100u);
}

TEST_F(ChannelWriteTest, ShortWriteOnACharacterDeviceIsNotReported) {
    // The device takes only 3 of the 6 bytes, yet the statement ends without a code, unlike on a
    // disk file.
    files.limit_write_size(3);
    open_printer();
    write_text(channel, "abcdef");
    end_write(channel);
    EXPECT_EQ(io_result, 0);
}

// --- Managing the channel ---------------------------------------------------

TEST_F(ChannelWriteTest, OpeningANeverAssignedChannelRecords102) {
    open_for_writing(channel);
    EXPECT_EQ(io_result, 102);
    EXPECT_EQ(channel.mode, ChannelMode::unassigned);

    io_result = 0;
    open_for_reading(channel);
    EXPECT_EQ(io_result, 102);
    // The unassigned name is empty as well, so this makes sure that the refused openings created
    // no file under it.
    EXPECT_EQ(files.file(""), nullptr);
}

TEST_F(ChannelWriteTest, ClosingAChannelThatIsNotOpenRecords103) {
    // Closing is refused in both states that are not open: here before a name was assigned, and
    // below after a first close. The device itself is closed once.
    close_channel(channel);
    EXPECT_EQ(io_result, 103);

    io_result = 0;
    open_printer();
    close_channel(channel);
    EXPECT_EQ(io_result, 0);
    close_channel(channel);
    EXPECT_EQ(io_result, 103);
    EXPECT_EQ(files.closes(), 1);
}

TEST_F(ChannelWriteTest, FailedOpenLeavesTheChannelClosedWithTheCode) {
    files.fail_create(5);
    assign_channel(channel, "LPT1");
    open_for_writing(channel);
    EXPECT_EQ(io_result, 5);
    EXPECT_EQ(channel.mode, ChannelMode::closed);
}

TEST_F(ChannelWriteTest, CloseEndsClosedEvenWhenTheLastTransferFails) {
    files.create_as_disk_file();
    open_printer();
    write_text(channel, "abc");
    // The failure is switched on after the text is stored, so the transfer made by close_channel
    // is the first to meet it.
    files.fail_writes_from(0, 159);
    close_channel(channel);
    EXPECT_EQ(io_result, 159);
    EXPECT_EQ(channel.mode, ChannelMode::closed);
    EXPECT_FALSE(printer().open) << "the device is released after the failed transfer";
}

TEST_F(ChannelWriteTest, OpenForReadingAMissingFileLeavesTheChannelClosed) {
    assign_channel(channel, "missing");
    open_for_reading(channel);
    // The exact code is left open; what counts is that one is recorded and the mode does not
    // become reading.
    EXPECT_NE(io_result, 0);
    EXPECT_EQ(channel.mode, ChannelMode::closed);
}

TEST_F(ChannelWriteTest, OpenRunsWhileACodeIsPending) {
    // Assigning and opening do not look at the pending code, unlike the write items. The opening
    // succeeds and still leaves 106 in place for whoever checks it.
    io_result = 106;
    assign_channel(channel, "LPT1");
    open_for_writing(channel);
    EXPECT_EQ(channel.mode, ChannelMode::writing);
    EXPECT_NE(files.file("LPT1"), nullptr);
    EXPECT_EQ(io_result, 106);
}

TEST_F(ChannelWriteTest, ReopeningAnOpenChannelClosesItFirst) {
    files.create_as_disk_file();
    open_printer();
    write_text(channel, "abc");
    // On a disk file the statement end sends nothing, so the 3 bytes are still in the buffer when
    // the channel is opened again. They reach the file only because the opening closes the channel
    // first.
    end_write(channel);
    open_for_writing(channel);
    EXPECT_EQ(io_result, 0);
    EXPECT_EQ(printer().contents, "abc");
    // The lookup by name shows the file as the first opening left it, written and closed, while
    // the channel itself is open again with an empty buffer.
    EXPECT_FALSE(printer().open);
    EXPECT_EQ(channel.mode, ChannelMode::writing);
    EXPECT_EQ(channel.position, 0u);
}

TEST_F(ChannelWriteTest, NameIsCutTo79Bytes) {
    const std::string long_name(100, 'n');
    assign_channel(channel, long_name);
    open_for_writing(channel);
    // The cut applies to the name the channel keeps and to the one the device is opened under: of
    // 100 letters, 79 remain in both.
    EXPECT_EQ(channel.channel_name(), long_name.substr(0, 79));
    EXPECT_NE(files.file(long_name.substr(0, 79)), nullptr);
}

// The empty name is the process's own standard output, which is never closed.
TEST_F(ChannelWriteTest, StandardHandlesAreNeverClosed) {
    assign_channel(channel, "");
    open_for_writing(channel);
    write_text(channel, "hi");
    end_write_line(channel);
    close_channel(channel);
    EXPECT_EQ(files.standard_output(), "hi\r\n");

    // Standard input gets a channel of its own, so that both directions are opened and closed in
    // one test.
    TextChannel input{io, run.integer_text};
    assign_channel(input, "");
    open_for_reading(input);
    close_channel(input);

    EXPECT_EQ(io_result, 0);
    // Closing these channels succeeds without a code, but no close reaches the files underneath.
    EXPECT_EQ(files.closes(), 0);
}

}  // namespace
}  // namespace pp::runtime
