// A print command's words: split at blanks and tabs, with no quoting, no expansion
// and no shell, into fixed storage, as an argument vector for exec.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace pp::platform {

class CommandWords {
public:
    static constexpr std::size_t text_limit = 1024;
    static constexpr std::size_t word_limit = 64;

    // too_long: the words, one blank between each, take more than
    // text_limit - 1 bytes (each word is kept with a zero byte after it).
    enum class Split { ok, empty, too_many_words, too_long };

    CommandWords() = default;
    // The vector points into the words' own text.
    CommandWords(const CommandWords&) = delete;
    CommandWords& operator=(const CommandWords&) = delete;

    Split split(std::string_view command);

    std::size_t count() const { return count_; }
    std::string_view word(std::size_t index) const { return argv_[index]; }
    // Ended by a null pointer, as exec wants it.
    char* const* argv() { return argv_.data(); }

private:
    // Every word ended by a zero byte.
    std::array<char, text_limit> text_{};
    std::array<char*, word_limit + 1> argv_{};
    std::size_t count_ = 0;
};

}  // namespace pp::platform
