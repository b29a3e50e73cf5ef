// A parameterised capability expanded at start-up for every set of parameters
// that the view may give it, so that a frame copies bytes and runs no parameter
// language: the bytes of all of them in one allocation, sized by what the entry
// gives, and read while frames are drawn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace pp::platform {

class ExpansionTable {
public:
    static constexpr std::size_t max_parameters = 2;

    ExpansionTable() = default;
    ~ExpansionTable();
    ExpansionTable(ExpansionTable&& other) noexcept;
    ExpansionTable& operator=(ExpansionTable&& other) noexcept;
    ExpansionTable(const ExpansionTable&) = delete;
    ExpansionTable& operator=(const ExpansionTable&) = delete;

    // An empty table, in place of what was held, for the parameters lowest[i] to
    // lowest[i] + counts[i] - 1, the last parameter counting fastest. False, with
    // the table empty, when there is no memory for it (nothing here throws).
    [[nodiscard]] bool make(std::span<const int> lowest, std::span<const int> counts);
    // The next expansion, in the order of the parameters; false when there is no
    // memory for it or the table is full.
    [[nodiscard]] bool append(std::string_view bytes);
    void clear();

    // Whether every set of parameters has its expansion.
    bool complete() const { return appended_ == entries_ && entries_ > 0; }
    // The expansion for these parameters; false outside the table.
    bool find(std::span<const int> parameters, std::string_view& bytes) const;

private:
    std::size_t bytes_used() const { return appended_ == 0 ? 0 : ends_[appended_ - 1]; }

    // ends_[i]: where the bytes of entry i end in bytes_.
    std::uint32_t* ends_ = nullptr;
    char* bytes_ = nullptr;
    std::size_t capacity_ = 0;
    std::size_t entries_ = 0;
    std::size_t appended_ = 0;
    std::size_t parameters_ = 0;
    int lowest_[max_parameters] = {};
    int counts_[max_parameters] = {};
};

}  // namespace pp::platform
