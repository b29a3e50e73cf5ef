// A compiled terminfo entry (term(5)) read from its file's bytes: the header,
// the names, the booleans, the numbers, the string offsets and the string
// table. Whatever follows the table (the extended section of user-defined
// capabilities) is allowed and not read. Nothing here opens a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace pp::platform::terminfo {

// The largest entry that ncurses reads, with numbers of two bytes (magic 0432)
// or of four (01036). term(5) gives 4096 bytes for the first, but tic writes
// larger ones (a long string under a use= entry) and setupterm reads them up to
// this. A larger file is no entry.
inline constexpr std::size_t largest_entry = 32768;

// The entry's capabilities by their slot (terminfo_names.hpp), pointing into the
// bytes it was read from, which must outlive it. Every string it gives ends
// with a NUL inside the string table.
class CompiledEntry {
public:
    // Reads the entry from a whole file. Returns nullptr when it is one, else
    // why not; a failed read leaves an entry that has no capability.
    [[nodiscard]] const char* read(std::span<const unsigned char> file);

    // Absent and cancelled alike: false, -1, nullptr.
    bool flag(std::size_t slot) const;
    int number(std::size_t slot) const;
    const char* string(std::size_t slot) const;

private:
    std::span<const unsigned char> flags_;
    std::span<const unsigned char> numbers_;
    std::size_t number_width_ = 2;
    std::span<const unsigned char> offsets_;
    std::span<const unsigned char> table_;
};

}  // namespace pp::platform::terminfo
