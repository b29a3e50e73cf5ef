/*
 * Parses a compiled terminfo entry held in memory and answers lookups of its capabilities by slot.
 * A read walks the parts in file order, checks each length and each string offset, and only then
 * keeps spans into the caller's bytes, without copying them. The lookups decode from those spans
 * on demand and rely on the checks made by the read, so the bytes must stay unchanged as well as
 * alive.
 */
#include "platform/compiled_terminfo.hpp"

namespace pp::platform::terminfo {
namespace {

constexpr int magic_narrow = 0432;
constexpr int magic_wide = 01036;
// Offsets and numbers: absent, or cancelled by a use= entry's "name@".
constexpr int absent = -1;
constexpr int cancelled = -2;

constexpr const char* not_whole = "not a whole compiled entry";

// term(5)'s integers are little-endian and signed.
int read_short(const unsigned char* at) { return static_cast<std::int16_t>(at[0] | (at[1] << 8)); }
// The bytes are widened to unsigned before the shifts, since a top byte of 80h or more shifted by
// 24 would not fit an int.
int read_int(const unsigned char* at) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8) |
                                     (static_cast<std::uint32_t>(at[2]) << 16) |
                                     (static_cast<std::uint32_t>(at[3]) << 24));
}

// The next part of the file, or false when the file ends before it.
bool take(std::span<const unsigned char> file, std::size_t& at, std::size_t size, std::span<const unsigned char>& part) {
    // at never passes the file's end, so the subtraction cannot wrap; at + size is never formed
    // before it is known to fit.
    if (size > file.size() - at) {
        return false;
    }
    part = file.subspan(at, size);
    at += size;
    return true;
}

}  // namespace

const char* CompiledEntry::read(std::span<const unsigned char> file) {
    *this = {};
    constexpr std::size_t header_size = 12;
    if (file.size() < header_size) {
        return not_whole;
    }
    const int magic = read_short(file.data()) & 0xFFFF;
    if (magic != magic_narrow && magic != magic_wide) {
        return not_whole;
    }
    if (file.size() > largest_entry) {
        return "larger than a compiled entry may be";
    }
    int counts[5] = {};  // the names' bytes, booleans, numbers, strings, the table's bytes
    for (int i = 0; i < 5; ++i) {
        counts[i] = read_short(file.data() + 2 + 2 * i);
        // A negative count cast to std::size_t would become a huge length.
        if (counts[i] < 0) {
            return not_whole;
        }
    }
    const auto count = [&](int i) { return static_cast<std::size_t>(counts[i]); };
    // The magic decides the width of the numbers only; string offsets take two bytes in both
    // forms.
    const std::size_t width = magic == magic_narrow ? 2 : 4;
    std::size_t at = header_size;
    std::span<const unsigned char> names;
    std::span<const unsigned char> flags;
    std::span<const unsigned char> padding;
    std::span<const unsigned char> numbers;
    std::span<const unsigned char> offsets;
    std::span<const unsigned char> table;
    // The numbers start at an even offset.
    if (!take(file, at, count(0), names) || !take(file, at, count(1), flags) || !take(file, at, at % 2, padding) ||
        !take(file, at, count(2) * width, numbers) || !take(file, at, count(3) * 2, offsets) ||
        !take(file, at, count(4), table)) {
        return not_whole;
    }
    for (std::size_t i = 0; i < count(3); ++i) {
        const int offset = read_short(offsets.data() + 2 * i);
        if (offset == absent || offset == cancelled) {
            continue;
        }
        if (offset < 0 || static_cast<std::size_t>(offset) >= table.size()) {
            return "a string lies outside the string table";
        }
        // The scan stays inside the table, so a last string without its NUL is refused here and
        // string() can hand out a bare pointer.
        bool ended = false;
        for (std::size_t byte = static_cast<std::size_t>(offset); byte < table.size() && !ended; ++byte) {
            ended = table[byte] == 0;
        }
        if (!ended) {
            return "a string does not end inside the string table";
        }
    }
    flags_ = flags;
    numbers_ = numbers;
    number_width_ = width;
    offsets_ = offsets;
    table_ = table;
    return nullptr;
}

bool CompiledEntry::flag(std::size_t slot) const {
    // Cancelled is -2 as a signed byte.
    return slot < flags_.size() && static_cast<signed char>(flags_[slot]) > 0;
}

int CompiledEntry::number(std::size_t slot) const {
    // The width starts at 2, so an entry never read divides safely and has no slots.
    if (slot >= numbers_.size() / number_width_) {
        return absent;
    }
    const unsigned char* at = numbers_.data() + slot * number_width_;
    const int value = number_width_ == 2 ? read_short(at) : read_int(at);
    // Cancelled (-2) becomes absent (-1) here.
    return value < 0 ? absent : value;
}

const char* CompiledEntry::string(std::size_t slot) const {
    if (slot >= offsets_.size() / 2) {
        return nullptr;
    }
    const int offset = read_short(offsets_.data() + 2 * slot);
    return offset < 0 ? nullptr : reinterpret_cast<const char*>(table_.data()) + offset;
}

}  // namespace pp::platform::terminfo
