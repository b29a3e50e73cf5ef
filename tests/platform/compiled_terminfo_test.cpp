// Reading a compiled terminfo entry from its bytes: what each section gives,
// and every file that is no whole entry refused with its reason.
#include "platform/compiled_terminfo.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace pp::platform::terminfo {
namespace {

// An entry in term(5)'s layout, built field by field.
struct EntryBytes {
    int magic = 0432;
    std::string names = "test|a terminal of the test's own";
    std::vector<std::uint8_t> flags = {1, 0, 0xFE};
    std::vector<int> numbers = {80, -1, -2, 7};
    std::vector<int> offsets = {0, -1, -2, 3};
    std::string table = std::string("ab\0cd\0", 6);
    std::string after;  // the extended section, or anything else past the table
    // Header counts in place of the real ones, where set.
    std::optional<int> string_count;

    std::vector<unsigned char> bytes() const {
        std::vector<unsigned char> out;
        const auto put_short = [&](int value) {
            out.push_back(static_cast<unsigned char>(value & 0xFF));
            out.push_back(static_cast<unsigned char>((value >> 8) & 0xFF));
        };
        const std::size_t name_bytes = names.size() + 1;
        put_short(magic);
        put_short(static_cast<int>(name_bytes));
        put_short(static_cast<int>(flags.size()));
        put_short(static_cast<int>(numbers.size()));
        put_short(string_count.value_or(static_cast<int>(offsets.size())));
        put_short(static_cast<int>(table.size()));
        out.insert(out.end(), names.begin(), names.end());
        out.push_back(0);
        out.insert(out.end(), flags.begin(), flags.end());
        if (out.size() % 2 != 0) {
            out.push_back(0);
        }
        for (const int number : numbers) {
            put_short(number);
            if (magic == 01036) {
                put_short(number < 0 ? -1 : number >> 16);
            }
        }
        for (const int offset : offsets) {
            put_short(offset);
        }
        out.insert(out.end(), table.begin(), table.end());
        out.insert(out.end(), after.begin(), after.end());
        return out;
    }
};

const char* read(CompiledEntry& entry, const std::vector<unsigned char>& bytes) {
    return entry.read({bytes.data(), bytes.size()});
}

std::optional<std::string> string_of(const CompiledEntry& entry, std::size_t slot) {
    const char* value = entry.string(slot);
    return value == nullptr ? std::nullopt : std::optional<std::string>(value);
}

TEST(CompiledTerminfo, EachSectionGivesItsSlots) {
    for (const int magic : {0432, 01036}) {
        SCOPED_TRACE(magic);
        EntryBytes built;
        built.magic = magic;
        if (magic == 01036) {
            built.numbers[3] = 70000;
        }
        // An odd count of name and flag bytes: the numbers start one byte on.
        built.names += "x";
        built.after = std::string("\x01\x00\x02\x00", 4);
        const std::vector<unsigned char> bytes = built.bytes();
        CompiledEntry entry;
        ASSERT_EQ(read(entry, bytes), nullptr);
        EXPECT_TRUE(entry.flag(0));
        EXPECT_FALSE(entry.flag(1));
        EXPECT_FALSE(entry.flag(2));  // cancelled
        EXPECT_FALSE(entry.flag(3));  // beyond the entry's own
        EXPECT_EQ(entry.number(0), 80);
        EXPECT_EQ(entry.number(1), -1);
        EXPECT_EQ(entry.number(2), -1);
        EXPECT_EQ(entry.number(3), magic == 01036 ? 70000 : 7);
        EXPECT_EQ(entry.number(4), -1);
        EXPECT_EQ(string_of(entry, 0), "ab");
        EXPECT_EQ(string_of(entry, 1), std::nullopt);
        EXPECT_EQ(string_of(entry, 2), std::nullopt);
        EXPECT_EQ(string_of(entry, 3), "cd");
        EXPECT_EQ(string_of(entry, 4), std::nullopt);
    }
}

// Every file shorter than the sections its header counts, whichever section
// it ends in, and every file that is no entry at all.
TEST(CompiledTerminfo, AFileCutShortOrNoEntryIsNotWhole) {
    const std::vector<unsigned char> whole = EntryBytes{}.bytes();
    for (std::size_t size = 0; size < whole.size(); ++size) {
        CompiledEntry entry;
        EXPECT_STREQ(read(entry, {whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size)}),
                     "not a whole compiled entry")
            << size << " bytes";
        EXPECT_EQ(entry.string(0), nullptr);
    }
    EntryBytes other_magic;
    other_magic.magic = 0433;
    EntryBytes negative_count;
    negative_count.string_count = -3;
    for (const EntryBytes& built : {other_magic, negative_count}) {
        CompiledEntry entry;
        EXPECT_STREQ(read(entry, built.bytes()), "not a whole compiled entry");
    }
    CompiledEntry entry;
    EXPECT_STREQ(read(entry, std::vector<unsigned char>(200, 'x')), "not a whole compiled entry");
}

TEST(CompiledTerminfo, AStringOutsideItsTableOrWithoutItsEndIsRefused) {
    const struct {
        std::vector<int> offsets;
        std::string table;
        const char* reason;
    } cases[] = {
        {{-3}, std::string("ab\0", 3), "a string lies outside the string table"},
        {{3}, std::string("ab\0", 3), "a string lies outside the string table"},
        {{0, 40}, std::string("ab\0", 3), "a string lies outside the string table"},
        {{0}, "abc", "a string does not end inside the string table"},
        {{0, 2}, std::string("ab\0cd", 5), nullptr},
        {{0, 3}, std::string("ab\0cd", 5), "a string does not end inside the string table"},
    };
    for (const auto& c : cases) {
        EntryBytes built;
        built.offsets = c.offsets;
        built.table = c.table;
        // What follows the table has the NUL that the table lacks: it is not
        // the table's.
        built.after = std::string(4, '\0');
        CompiledEntry entry;
        const char* said = read(entry, built.bytes());
        EXPECT_EQ(said == nullptr ? "" : std::string(said), c.reason == nullptr ? "" : c.reason)
            << ::testing::PrintToString(c.table) << " at " << c.offsets.back();
    }
}

// ncurses reads no entry larger than 32768 bytes, whatever its numbers' width.
TEST(CompiledTerminfo, AFileLargerThanAnEntryMayBeIsRefused) {
    for (const int magic : {0432, 01036}) {
        EntryBytes built;
        built.magic = magic;
        std::vector<unsigned char> bytes = built.bytes();
        bytes.resize(largest_entry, 0);
        CompiledEntry entry;
        EXPECT_EQ(read(entry, bytes), nullptr) << magic;
        bytes.push_back(0);
        EXPECT_STREQ(read(entry, bytes), "larger than a compiled entry may be") << magic;
    }
}

// The fuzz target's seeds, entries that tic compiled, read whole.
TEST(CompiledTerminfo, TheFuzzSeedsRead) {
    const std::filesystem::path folder = std::filesystem::path(PRIMEPRINT_SOURCE_DIR) / "tests/fuzz/corpus/terminfo_entry";
    int read_whole = 0;
    for (const auto& seed : std::filesystem::directory_iterator(folder)) {
        std::ifstream file(seed.path(), std::ios::binary);
        const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        CompiledEntry entry;
        EXPECT_EQ(read(entry, bytes), nullptr) << seed.path();
        read_whole += entry.string(0) != nullptr || entry.number(0) >= 0 || entry.flag(1) ? 1 : 0;
    }
    EXPECT_GT(read_whole, 0);
}

}  // namespace
}  // namespace pp::platform::terminfo
