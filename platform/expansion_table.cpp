/*
 * Builds and looks up a dense table of byte strings keyed by small integer tuples. A successful
 * make fixes the ranges and allocates the end offsets, then one append per tuple packs the strings
 * back to back. Lookups fail until the last append has filled the table. Both blocks belong to the
 * object: a move hands them over and clear frees them.
 */
#include "platform/expansion_table.hpp"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace pp::platform {

ExpansionTable::~ExpansionTable() { clear(); }

// The members' null and zero initialisers run first, so the clear inside the assignment frees only
// null pointers.
ExpansionTable::ExpansionTable(ExpansionTable&& other) noexcept { *this = std::move(other); }

ExpansionTable& ExpansionTable::operator=(ExpansionTable&& other) noexcept {
    if (this != &other) {
        clear();
        ends_ = std::exchange(other.ends_, nullptr);
        bytes_ = std::exchange(other.bytes_, nullptr);
        capacity_ = std::exchange(other.capacity_, 0);
        entries_ = std::exchange(other.entries_, 0);
        appended_ = std::exchange(other.appended_, 0);
        parameters_ = std::exchange(other.parameters_, 0);
        std::memcpy(lowest_, other.lowest_, sizeof(lowest_));
        std::memcpy(counts_, other.counts_, sizeof(counts_));
    }
    return *this;
}

bool ExpansionTable::make(std::span<const int> lowest, std::span<const int> counts) {
    clear();
    if (lowest.size() != counts.size() || counts.size() > max_parameters) {
        return false;
    }
    std::size_t entries = 1;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        if (counts[i] <= 0) {
            // An empty range counts as success, but entries_ stays 0, so append and find both
            // refuse.
            return true;
        }
        entries *= static_cast<std::size_t>(counts[i]);
        lowest_[i] = lowest[i];
        counts_[i] = counts[i];
    }
    // The C library's allocation, which says "no memory" by a null pointer.
    ends_ = static_cast<std::uint32_t*>(std::malloc(entries * sizeof(std::uint32_t)));
    if (ends_ == nullptr) {
        return false;
    }
    entries_ = entries;
    parameters_ = counts.size();
    return true;
}

bool ExpansionTable::append(std::string_view bytes) {
    if (appended_ >= entries_) {
        return false;
    }
    const std::size_t used = bytes_used();
    if (used + bytes.size() > capacity_) {
        // Grown by half again at least, so that filling the table costs few copies.
        std::size_t capacity = capacity_ + capacity_ / 2;
        if (capacity < used + bytes.size()) {
            capacity = used + bytes.size();
        }
        if (capacity < 256) {
            capacity = 256;
        }
        // Offsets are kept in 32 bits, so the block may not outgrow them.
        if (capacity > UINT32_MAX) {
            return false;
        }
        void* grown = std::realloc(bytes_, capacity);
        // A failed realloc leaves the old block allocated; bytes_ still holds it, so clear can
        // free it.
        if (grown == nullptr) {
            return false;
        }
        bytes_ = static_cast<char*>(grown);
        capacity_ = capacity;
    }
    // bytes_ may still be null here, and memcpy must not be given a null pointer even for no
    // bytes.
    if (!bytes.empty()) {
        std::memcpy(bytes_ + used, bytes.data(), bytes.size());
    }
    ends_[appended_++] = static_cast<std::uint32_t>(used + bytes.size());
    return true;
}

void ExpansionTable::clear() {
    std::free(ends_);
    std::free(bytes_);
    ends_ = nullptr;
    bytes_ = nullptr;
    capacity_ = 0;
    entries_ = 0;
    appended_ = 0;
    parameters_ = 0;
}

bool ExpansionTable::find(std::span<const int> parameters, std::string_view& bytes) const {
    if (parameters.size() != parameters_ || !complete()) {
        return false;
    }
    std::size_t index = 0;
    for (std::size_t i = 0; i < parameters_; ++i) {
        const int offset = parameters[i] - lowest_[i];
        if (offset < 0 || offset >= counts_[i]) {
            return false;
        }
        // With lowest {0, 1} and counts {3, 4}, parameters {2, 3} give offsets 2 and 2, so index 2
        // * 4 + 2 = 10, whose bytes run from ends_[9] to ends_[10].
        index = index * static_cast<std::size_t>(counts_[i]) + static_cast<std::size_t>(offset);
    }
    const std::size_t start = index == 0 ? 0 : ends_[index - 1];
    bytes = {bytes_ + start, ends_[index] - start};
    return true;
}

}  // namespace pp::platform
