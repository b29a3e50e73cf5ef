// The prime test behind the listing: one value in, one verdict out.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

#include "runtime/run_time.hpp"

namespace pp::app {

// What the prime test keeps from call to call, so that a run of ascending calls,
// as the listing makes them, is answered from a segment of a sieve of
// Eratosthenes instead of one test per value. It only makes calls cheaper: the
// verdict of a call never depends on it. Each caller owns one (two threads, two
// states); a fresh state is empty.
struct PrimalityState {
    // The largest segment, in values; odd values only are stored, one bit each.
    static constexpr std::uint32_t max_segment_span = 1U << 18;

    // The sieved segment, [segment_first, segment_end); segment_first is even.
    // segment_span is 0 while no segment has been sieved.
    std::uint32_t segment_first = 0;
    std::uint32_t segment_end = 0;
    std::uint32_t segment_span = 0;
    // The ascending run that calls outside the segment are making: its last value
    // and how far it has come.
    std::uint32_t run_last = 0;
    std::uint32_t run_length = 0;
    // Bit i is set when segment_first + 2i + 1 is prime: the value at an odd
    // offset from segment_first is bit offset / 2 (an even offset names the odd
    // value after it), and a word holds the 128 offsets from a multiple of 128.
    static constexpr std::uint32_t offsets_per_word = 128;
    // Only the words of the sieved segment are read, and sieving writes each of
    // them first: left without values until then, so that a run that never
    // sieves (a short range) costs none of their pages.
    std::array<std::uint64_t, max_segment_span / offsets_per_word> prime_bits;

    static constexpr std::uint32_t word_of(std::uint32_t offset) { return offset / offsets_per_word; }
    static constexpr std::uint32_t bit_in_word(std::uint32_t offset) { return (offset / 2) % 64; }
    // The odd offset of a bit of a word.
    static constexpr std::uint32_t offset_of(std::uint32_t word, std::uint32_t bit) {
        return word * offsets_per_word + 2 * bit + 1;
    }
    // The bit of offset, in bit 0: 1 when the odd offset is prime.
    std::uint64_t bit_at(std::uint32_t offset) const { return prime_bits[word_of(offset)] >> bit_in_word(offset) & 1U; }
};

// True when value is prime. 0 and 1 are not prime. A negative value has no
// verdict: it ends the run with run-time error 207 (invalid floating-point
// operation), located inside this function, before any division: the stop is
// the only use of run. Allocation-free; state is only read and written by this
// call.
[[gnu::noinline]] bool is_prime(runtime::RunTime& run, PrimalityState& state, std::int32_t value);

// The same verdict, asked from the listing's loop: a value that the sieved
// segment holds is answered here, in the caller's own code with the value in
// its registers; every other one (a negative value, which stops the run inside
// is_prime, and every value outside the segment) by is_prime. The segment never
// starts below 3 (a run has come 256 odd values far before it gets one), so an
// even value in it is never 2 and is not prime.
[[gnu::always_inline]] inline bool is_prime_in_run(runtime::RunTime& run, PrimalityState& state,
                                                   std::int32_t value) {
    // A negative value is 2^31 or more here, beyond every segment.
    const std::uint32_t offset = static_cast<std::uint32_t>(value) - state.segment_first;
    if (offset < state.segment_end - state.segment_first) {
        // segment_first is even: an even value lies at an even offset, never prime.
        return (state.bit_at(offset) & offset) != 0;
    }
    return is_prime(run, state, value);
}

// The listing's steps over the values of the segment that are not prime: each
// value from value on gets its verdict here (an even one by its parity, an odd
// one by its bit), with nothing else done for it. Returns the first value from
// value on that the segment says is prime, that lies outside the segment, or
// that is last, for is_prime_in_run to answer; never a value beyond last.
// The bits are read a word at a time, 128 values a step: near 10^7 one odd value
// in eight is prime, so most calls end in the word they start in.
[[gnu::always_inline]] inline std::int32_t skip_segment_composites(const PrimalityState& state, std::int32_t value,
                                                                   std::int32_t last) {
    const std::uint32_t first = state.segment_first;
    const std::uint32_t span = state.segment_end - first;
    const std::uint32_t offset = static_cast<std::uint32_t>(value) - first;
    if (offset >= span) {
        return value;
    }
    // last lies at or above value, so at or above first. stop is odd when it is
    // the segment's last value (span is even), and the answer when no odd value
    // from offset up to stop is prime.
    const std::uint32_t stop = std::min(static_cast<std::uint32_t>(last) - first, span - 1);
    // The bit of offset is offset itself when it is odd, the odd value after it
    // when it is even; stop's is stop or the value after it, so no word past the
    // one that holds stop is read, and that word lies in the segment.
    std::uint32_t word_index = PrimalityState::word_of(offset);
    const std::uint32_t stop_word = PrimalityState::word_of(stop);
    std::uint64_t word = state.prime_bits[word_index] & (~std::uint64_t{0} << PrimalityState::bit_in_word(offset));
    while (word == 0) {
        if (word_index == stop_word) {
            return static_cast<std::int32_t>(first + stop);
        }
        word = state.prime_bits[++word_index];
    }
    const std::uint32_t prime_offset =
        PrimalityState::offset_of(word_index, static_cast<std::uint32_t>(std::countr_zero(word)));
    // A bit past stop's is a value past stop: last, or the segment's last value.
    return static_cast<std::int32_t>(first + std::min(prime_offset, stop));
}

// The listing's step, from candidate on: moves candidate over the segment's
// values that are not prime, never past last, and tells whether the value it
// stops at is prime. The program's loop lists candidate when it is, and ends
// when candidate is last; the values stepped over are each one that it would
// have asked about and found not prime.
[[gnu::always_inline]] inline bool step_to_prime_or_last(runtime::RunTime& run, PrimalityState& state,
                                                        std::int32_t& candidate, std::int32_t last) {
    candidate = skip_segment_composites(state, candidate, last);
    return is_prime_in_run(run, state, candidate);
}

}  // namespace pp::app
