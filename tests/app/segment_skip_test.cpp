// The listing's step over a segment's composites, on segments whose bits the
// test sets itself: zero words in a row, primes at the first and last bit of a
// word, a segment cut short at 2^31 with stale bits after its last one. Every
// start and every last near them is compared with stepping one odd value at a
// time, as the listing did before the step read whole words.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "app/primality.hpp"

namespace {

using pp::app::PrimalityState;
using pp::app::skip_segment_composites;

// One odd value at a time: the first value from value on whose bit is set, or
// stop (last, or the segment's last value) when none up to it is; value itself
// when the segment does not hold it.
std::int64_t stepped_one_at_a_time(const PrimalityState& state, std::int64_t value, std::int64_t last) {
    const std::int64_t first = state.segment_first;
    const std::int64_t end = state.segment_end;
    if (value < first || value >= end) {
        return value;
    }
    const std::int64_t stop = std::min(last, end - 1);
    for (std::int64_t v = value; v < stop; ++v) {
        const std::int64_t bit = (v - first) / 2;
        if (v % 2 == 1 && ((state.prime_bits[bit / 64] >> (bit % 64)) & 1U) != 0) {
            return v;
        }
    }
    return stop;
}

struct SegmentCase {
    const char* what;
    std::uint32_t first;
    std::uint32_t end;
    // The bits set in the segment; each other bit below end is clear.
    std::vector<std::uint32_t> set_bits;
};

std::unique_ptr<PrimalityState> segment_with(const SegmentCase& c) {
    auto state = std::make_unique<PrimalityState>();
    state->segment_first = c.first;
    state->segment_end = c.end;
    state->segment_span = PrimalityState::max_segment_span;
    // What an earlier, longer segment left in the words past this one's end:
    // set bits that are not this segment's.
    state->prime_bits.fill(~std::uint64_t{0});
    const std::uint32_t bit_count = (c.end - c.first) / 2;
    for (std::uint32_t bit = 0; bit < bit_count; ++bit) {
        state->prime_bits[bit / 64] &= ~(std::uint64_t{1} << (bit % 64));
    }
    for (const std::uint32_t bit : c.set_bits) {
        state->prime_bits[bit / 64] |= std::uint64_t{1} << (bit % 64);
    }
    return state;
}

TEST(SegmentSkip, EveryStartAndLastNearTheWordsEdgesStepsWhereOneOddValueAtATimeDoes) {
    const SegmentCase cases[] = {
        {"words' first and last bits, zero words in a row, the segment's last bit",
         1'000'000'000, 1'000'000'000 + 8192, {0, 63, 64, 127, 130, 600, 1800, 4095}},
        {"no bit set", 1'000'000'000, 1'000'000'000 + 8192, {}},
        // The bitmap's last word is the segment's: nothing after it may be read.
        {"the largest segment", 1'000'000'000, 1'000'000'000 + PrimalityState::max_segment_span, {0, 131071 - 64}},
        {"cut short at 2^31 inside a word, stale bits after it", 2'147'483'648U - 3000, 2'147'483'648U,
         {5, 64, 1407, 1499}},
    };
    for (const SegmentCase& c : cases) {
        SCOPED_TRACE(c.what);
        const auto state = segment_with(c);
        const std::int64_t first = c.first;
        const std::int64_t end = c.end;
        // Both ends, and the first 1300 values, which hold the zero words.
        std::vector<std::int64_t> values;
        for (std::int64_t v = first - 3; v <= end + 3; ++v) {
            if (v <= first + 1300 || v >= end - 300) {
                values.push_back(v);
            }
        }
        int failures = 0;
        for (const std::int64_t value : values) {
            if (value > 2'147'483'647) {
                continue;
            }
            // Every last within a word's 128 values and a few more, so that last
            // meets each bit of a word and a word boundary; then the segment's last
            // value, past it, and the top.
            std::vector<std::int64_t> lasts = {end - 1, end, end + 5000, 2'147'483'647};
            for (std::int64_t last = value; last <= value + 140; ++last) {
                lasts.push_back(last);
            }
            for (const std::int64_t last : lasts) {
                if (last < value || last > 2'147'483'647) {
                    continue;
                }
                const std::int32_t stepped = skip_segment_composites(*state, static_cast<std::int32_t>(value),
                                                                     static_cast<std::int32_t>(last));
                const std::int64_t expected = stepped_one_at_a_time(*state, value, last);
                if (stepped != expected && ++failures <= 5) {
                    ADD_FAILURE() << "from " << value << " to " << last << ": " << stepped << ", not " << expected;
                }
            }
        }
        EXPECT_EQ(failures, 0);
    }
}

TEST(SegmentSkip, AValueTheSegmentDoesNotHoldIsLeftAsItIs) {
    const auto state = segment_with({"", 1'000'000'000, 1'000'000'000 + 8192, {0}});
    // A negative value, which is_prime stops on, is beyond every segment here.
    for (const std::int32_t value : {-2'147'483'647 - 1, -1, 0, 999'999'999, 1'000'008'192, 2'147'483'647}) {
        EXPECT_EQ(skip_segment_composites(*state, value, 2'147'483'647), value) << value;
    }
    // A fresh state has no segment.
    EXPECT_EQ(skip_segment_composites(PrimalityState{}, 0, 10), 0);
    EXPECT_EQ(skip_segment_composites(PrimalityState{}, 7, 10), 7);
}

}  // namespace
