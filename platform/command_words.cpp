/*
 * Copies the words of a command one after another into text_ and keeps a pointer to each in argv_;
 * a command that does not fit is refused whole, with no words left behind.
 */
#include "platform/command_words.hpp"

namespace pp::platform {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

CommandWords::Split CommandWords::split(std::string_view command) {
    count_ = 0;
    argv_.fill(nullptr);
    std::size_t used = 0;
    std::size_t i = 0;
    while (i < command.size()) {
        if (is_blank(command[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < command.size() && !is_blank(command[end])) {
            ++end;
        }
        const std::size_t length = end - i;
        // At most 64 of argv_'s 65 entries are filled, so the last stays null for exec; the + 1
        // counts the word's zero byte.
        if (count_ == word_limit || used + length + 1 > text_.size()) {
            const Split refused = count_ == word_limit ? Split::too_many_words : Split::too_long;
            count_ = 0;
            argv_.fill(nullptr);
            return refused;
        }
        command.copy(&text_[used], length, i);
        text_[used + length] = '\0';
        argv_[count_++] = &text_[used];
        used += length + 1;
        i = end;
    }
    return count_ == 0 ? Split::empty : Split::ok;
}

}  // namespace pp::platform
