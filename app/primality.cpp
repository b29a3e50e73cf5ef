// The prime test: within an ascending run of calls, a segment of a sieve of
// Eratosthenes that moves on with the run; for any other call, division by the
// small primes, then a strong probable-prime test to the bases 2, 7 and 61, which
// together decide every value exactly.
#include "app/primality.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "runtime/check_io.hpp"
#include "runtime/exit_codes.hpp"
#include "runtime/stop.hpp"

namespace pp::app {
namespace {

// --- Small primes --------------------------------------------------------

// Odd primes tried by division before the probable-prime test. A survivor
// below the square of the next prime is prime; the rest, about one value in
// nine near 2^31, go on to the strong test. Measured: from a bound of 64 to
// 512 the average near 2^31 barely moves (36 to 34 ns), while every further
// prime costs each survivor, primes included, another multiply; 128 is the
// balance.
constexpr std::uint32_t small_prime_bound = 128;

// The multiplicative inverse of an odd number modulo 2^32.
constexpr std::uint32_t inverse_mod_2_32(std::uint32_t odd) {
    // odd * odd == 1 (mod 8), so odd is its own inverse to 3 bits; each Newton
    // step doubles the number of correct low bits: 3, 6, 12, 24, 48.
    std::uint32_t inverse = odd;
    for (int step = 0; step < 4; ++step) {
        inverse *= 2U - odd * inverse;
    }
    return inverse;
}

// Divisibility by an odd prime p without a division: multiplication by the
// inverse of p modulo 2^32 is a bijection that maps the multiples of p, and
// only them, onto 0 .. floor((2^32 - 1) / p) (Hacker's Delight, 2nd ed., 10-17).
struct OddPrimeDivisor {
    std::uint32_t prime;
    std::uint32_t inverse;
    std::uint32_t max_quotient;

    constexpr bool divides(std::uint32_t n) const { return n * inverse <= max_quotient; }
};

constexpr std::size_t count_odd_primes_below(std::uint32_t bound) {
    std::size_t count = 0;
    for (std::uint32_t n = 3; n < bound; n += 2) {
        bool prime = true;
        for (std::uint32_t d = 3; d * d <= n; d += 2) {
            prime = prime && n % d != 0;
        }
        count += prime ? 1 : 0;
    }
    return count;
}

constexpr auto small_divisors = [] {
    std::array<OddPrimeDivisor, count_odd_primes_below(small_prime_bound)> table{};
    std::size_t next = 0;
    for (std::uint32_t n = 3; n < small_prime_bound; n += 2) {
        bool prime = true;
        for (std::uint32_t d = 3; d * d <= n; d += 2) {
            prime = prime && n % d != 0;
        }
        if (prime) {
            table[next++] = {n, inverse_mod_2_32(n), UINT32_MAX / n};
        }
    }
    return table;
}();

static_assert(small_divisors.front().prime == 3 && small_divisors.back().prime == 127);
static_assert(small_divisors[0].inverse * 3U == 1U && small_divisors.back().inverse * 127U == 1U);

// Every odd value below this with no prime factor up to 127 is prime: its
// smallest prime factor would be at least 131.
constexpr std::uint32_t sieved_prime_limit = 131U * 131U;

// --- Strong probable-prime test --------------------------------------------

// Arithmetic modulo an odd n < 2^31 in Montgomery form x * 2^32 mod n, so that
// a modular product costs three multiplications and no division.
class MontgomeryModulus {
public:
    explicit MontgomeryModulus(std::uint32_t n)
        : n_(n), minus_inverse_(0U - inverse_mod_2_32(n)) {
        // 2^32 == 2^32 - n (mod n), and 2^32 - n is 0 - n in 32 bits.
        one_ = (0U - n) % n;
        r_squared_ = static_cast<std::uint32_t>(std::uint64_t{one_} * one_ % n);
    }

    std::uint32_t one() const { return one_; }
    std::uint32_t minus_one() const { return n_ - one_; }
    std::uint32_t to_form(std::uint32_t a) const { return multiply(a, r_squared_); }

    // a * b / 2^32 mod n, for a and b below n.
    std::uint32_t multiply(std::uint32_t a, std::uint32_t b) const {
        const std::uint64_t product = std::uint64_t{a} * b;
        const std::uint32_t m = static_cast<std::uint32_t>(product) * minus_inverse_;
        // product + m * n is a multiple of 2^32 below 2n * 2^32, which fits in
        // 64 bits because n < 2^31; its high half lies below 2n.
        const auto reduced = static_cast<std::uint32_t>((product + std::uint64_t{m} * n_) >> 32);
        return reduce_once(reduced);
    }

    // 2a mod n, for a below n: the Montgomery form of a doubled value.
    std::uint32_t twice(std::uint32_t a) const { return twice_if(a, 1U); }

    // 2a mod n when bit is 1, a when it is 0; no branch on the bit.
    std::uint32_t twice_if(std::uint32_t a, std::uint32_t bit) const {
        const std::uint32_t sum = a + (a & (0U - bit));  // below 2n < 2^32
        return reduce_once(sum);
    }

private:
    // x mod n for x below 2n. When x < n, x - n wraps above x, so the minimum
    // picks x: a conditional move, where a branch on x >= n would mispredict
    // for a quarter or more of the products.
    std::uint32_t reduce_once(std::uint32_t x) const { return std::min(x, x - n_); }

    std::uint32_t n_;
    std::uint32_t minus_inverse_;
    std::uint32_t one_ = 0;
    std::uint32_t r_squared_ = 0;
};

// n - 1 split as odd_part * 2^twos.
struct OddDecomposition {
    std::uint32_t odd_part;
    int twos;
};

OddDecomposition decompose(std::uint32_t n_minus_1) {
    const int twos = std::countr_zero(n_minus_1);
    return {n_minus_1 >> twos, twos};
}

// The strong test's end game: x = a^d; n passes when x is 1, or when x or one
// of its next twos - 1 squares is n - 1.
bool passes_squaring_chain(const MontgomeryModulus& mod, std::uint32_t x, int twos) {
    if (x == mod.one() || x == mod.minus_one()) {
        return true;
    }
    for (int step = 1; step < twos; ++step) {
        x = mod.multiply(x, x);
        if (x == mod.minus_one()) {
            return true;
        }
    }
    return false;
}

// n is a strong probable prime to each of the bases 2, 7 and 61 (all below
// n). The three powers a^d share the exponent and are raised together, so that
// their independent chains of products overlap in the multiplier and a prime
// costs little more than the one base that rejects most composites:
// - 2^d left to right, squaring and then doubling where d has a 1 bit; the
//   doubling is an addition, so the chain is one product per bit;
// - 7^d and 61^d right to left, multiplying the squares a^(2^i) into the
//   result where d has a 1 bit; the chain of squares never waits on a product.
// Measured 15% faster on 2^31 - 1 than all three left to right.
bool strong_probable_prime_to_2_7_61(const MontgomeryModulus& mod, OddDecomposition split) {
    const std::uint32_t d = split.odd_part;
    const int top_bit = 31 - std::countl_zero(d);
    // Bit top_bit of d (for 2^d) and bit 0, set since d is odd (for the others).
    std::uint32_t x_2 = mod.twice(mod.one());
    std::uint32_t square_7 = mod.to_form(7);
    std::uint32_t square_61 = mod.to_form(61);
    std::uint32_t x_7 = square_7;
    std::uint32_t x_61 = square_61;
    for (int bit = 1; bit <= top_bit; ++bit) {
        x_2 = mod.multiply(x_2, x_2);
        x_2 = mod.twice_if(x_2, (d >> (top_bit - bit)) & 1U);
        square_7 = mod.multiply(square_7, square_7);
        square_61 = mod.multiply(square_61, square_61);
        if ((d >> bit) & 1U) {
            x_7 = mod.multiply(x_7, square_7);
            x_61 = mod.multiply(x_61, square_61);
        }
    }
    return passes_squaring_chain(mod, x_2, split.twos) &&
           passes_squaring_chain(mod, x_7, split.twos) &&
           passes_squaring_chain(mod, x_61, split.twos);
}

// The verdict of one value with nothing remembered: what every call outside a
// sieved segment gets.
bool tested_verdict(std::uint32_t n) {
    if (n < 3) {
        return n == 2;  // 0 and 1 are not prime, although no divisor divides them
    }
    if (n % 2 == 0) {
        return false;
    }
    for (const OddPrimeDivisor& divisor : small_divisors) {
        if (divisor.divides(n)) {
            return n == divisor.prime;
        }
    }
    if (n < sieved_prime_limit) {
        return true;
    }
    // Exact, not probable: the least odd composite that is a strong probable
    // prime to all of the bases 2, 7 and 61 is 4,759,123,141 (G. Jaeschke, "On
    // strong pseudoprimes to several bases", Math. Comp. 61 (1993)), beyond
    // every 32-bit signed value. Each base is below n, as the test requires.
    const MontgomeryModulus mod(n);
    return strong_probable_prime_to_2_7_61(mod, decompose(n - 1));
}

// --- Sieve segments ----------------------------------------------------------

// One past the largest value there is a verdict for, 2^31 - 1.
constexpr std::uint32_t value_limit = 1U << 31;
// 46341^2 is beyond 2^31 - 1, so the odd primes up to 46340 sieve every segment.
constexpr std::uint32_t largest_root = 46340;
constexpr std::size_t odd_primes_up_to_largest_root = 4791;  // pi(46340) - 1

constexpr auto sieving_primes = [] {
    std::array<bool, largest_root + 1> composite{};
    std::array<std::uint16_t, odd_primes_up_to_largest_root> primes{};
    std::size_t next = 0;
    for (std::uint32_t n = 3; n <= largest_root; n += 2) {
        if (composite[n]) {
            continue;
        }
        if (next < primes.size()) {
            primes[next] = static_cast<std::uint16_t>(n);
        }
        ++next;
        for (std::uint32_t multiple = n * n; multiple <= largest_root; multiple += 2 * n) {
            composite[multiple] = true;
        }
    }
    // A wrong count leaves the last entry 0, which the assertions below catch.
    return next == primes.size() ? primes : std::array<std::uint16_t, odd_primes_up_to_largest_root>{};
}();

static_assert(sieving_primes.front() == 3 && sieving_primes.back() == 46337);

// A run's first segment is small, so that a run that soon ends has not paid
// for a large one; each segment after it is twice the one before, up to the
// largest. Near 2^31 a small segment's cost is mostly the set-up of the 4791
// sieving primes, a division each.
constexpr std::uint32_t first_segment_span = 1U << 13;
// A call at most this far above the last one continues an ascending run, and
// a run is given a segment once it has come this far outside one.
constexpr std::uint32_t run_step_limit = 64;
constexpr std::uint32_t run_length_for_a_segment = 256;

static_assert(PrimalityState::max_segment_span % first_segment_span == 0);

using SegmentBits = decltype(PrimalityState::prime_bits);

// --- Pre-sieve -----------------------------------------------------------------

// The smallest primes cross off the most bits (3, 5, 7, 11, 13, 17 and 19 nearly
// half of them), in a pattern that repeats: a segment starts as a copy of it
// instead of all ones. The pattern of a group of primes whose product is period
// repeats every period words, 64 * period bits; each group has its own, ANDed
// together word by word, so that the copies stay a few KB.
struct PresieveGroup {
    std::uint32_t period;  // the product of the group's primes
    const std::uint64_t* words;
};

// Bit t of word k is set when 2 * (64k + t) + 1 has none of the primes as a factor.
template <std::size_t period, std::size_t count>
constexpr std::array<std::uint64_t, period> presieve_pattern(const std::array<std::uint32_t, count>& primes) {
    std::array<std::uint64_t, period> words{};
    for (std::size_t k = 0; k < period; ++k) {
        for (std::uint32_t t = 0; t < 64; ++t) {
            const std::uint64_t value = 2 * (64 * k + t) + 1;
            bool coprime = true;
            for (const std::uint32_t p : primes) {
                coprime = coprime && value % p != 0;
            }
            words[k] |= std::uint64_t{coprime} << t;
        }
    }
    return words;
}

constexpr std::array<std::uint32_t, 7> presieved_primes = {3, 5, 7, 11, 13, 17, 19};
constexpr auto presieve_3_5_7 = presieve_pattern<3 * 5 * 7>(std::array<std::uint32_t, 3>{3, 5, 7});
constexpr auto presieve_11_13 = presieve_pattern<11 * 13>(std::array<std::uint32_t, 2>{11, 13});
constexpr auto presieve_17_19 = presieve_pattern<17 * 19>(std::array<std::uint32_t, 2>{17, 19});
constexpr std::array<PresieveGroup, 3> presieve_groups = {{
    {3 * 5 * 7, presieve_3_5_7.data()},
    {11 * 13, presieve_11_13.data()},
    {17 * 19, presieve_17_19.data()},
}};

static_assert(presieve_3_5_7[0] % 16 == 1);  // of 1, 3, 5 and 7, only 1 has none of them as a factor
static_assert(sieving_primes[presieved_primes.size() - 1] == presieved_primes.back());
// The pattern crosses off each pre-sieved prime itself and leaves 1, which no
// prime divides, set; neither is ever in a segment, which starts only where a
// run of 256 ascending odd values has come: at 2 * 256 - 2 = 510 or above.
static_assert(2 * run_length_for_a_segment - 2 > presieved_primes.back());

// The multiplicative inverse of 64 modulo an odd period.
constexpr std::uint32_t inverse_of_64_mod(std::uint32_t period) {
    std::uint32_t inverse = 1;
    while (64 * inverse % period != 1) {
        ++inverse;
    }
    return inverse;
}

// Writes the pattern of every group into the words of the segment from first.
// Segment bit i is the value first + 2i + 1 = 2 * (i + first / 2) + 1, pattern
// position i + first / 2; word 0 starts at pattern position first / 2, which is
// 64k modulo the period for k = first / 2 * 64^-1.
void presieve(SegmentBits& bits, std::uint32_t word_count, std::uint32_t first) {
    static constexpr std::array<std::uint32_t, presieve_groups.size()> inverses = [] {
        std::array<std::uint32_t, presieve_groups.size()> table{};
        for (std::size_t g = 0; g < table.size(); ++g) {
            table[g] = inverse_of_64_mod(presieve_groups[g].period);
        }
        return table;
    }();
    std::array<std::uint32_t, presieve_groups.size()> next{};
    for (std::size_t g = 0; g < next.size(); ++g) {
        const std::uint32_t period = presieve_groups[g].period;
        next[g] = static_cast<std::uint32_t>(std::uint64_t{first / 2 % period} * inverses[g] % period);
    }
    // In stretches that no group's pattern wraps within, so that the inner loop
    // is three loads, two ANDs and a store a word.
    static_assert(presieve_groups.size() == 3);
    for (std::uint32_t word = 0; word < word_count;) {
        std::uint32_t stretch = word_count - word;
        for (std::size_t g = 0; g < next.size(); ++g) {
            stretch = std::min(stretch, presieve_groups[g].period - next[g]);
        }
        const std::uint64_t* const a = presieve_groups[0].words + next[0];
        const std::uint64_t* const b = presieve_groups[1].words + next[1];
        const std::uint64_t* const c = presieve_groups[2].words + next[2];
        std::uint64_t* const out = bits.data() + word;
        for (std::uint32_t j = 0; j < stretch; ++j) {
            out[j] = a[j] & b[j] & c[j];
        }
        word += stretch;
        for (std::size_t g = 0; g < next.size(); ++g) {
            next[g] += stretch;
            next[g] = next[g] == presieve_groups[g].period ? 0 : next[g];
        }
    }
}

// --- Crossing off ----------------------------------------------------------------

void clear_bit(SegmentBits& bits, std::uint32_t index) {
    bits[index / 64] &= ~(std::uint64_t{1} << (index % 64));
}

// Eight multiples of an odd p, from a bit that starts a byte, lie in the p bytes
// from there at the same places every time: the k-th in byte k * (p / 8) +
// k * (p % 8) / 8, bit k * (p % 8) % 8. Each is one AND into memory with the
// place and mask known here for each p % 8; the next eight start p bytes on.
// Returns the first multiple that these steps left.
template <std::uint32_t residue>
std::uint32_t cross_off_eights(SegmentBits& bits, std::uint32_t p, std::uint32_t bit, std::uint32_t bit_count) {
    // On a little-endian machine, byte j of the words holds bits 8j .. 8j + 7.
    unsigned char* const bytes = reinterpret_cast<unsigned char*>(bits.data());
    const std::size_t q = p / 8;
    const std::size_t start = bit / 8;
    // While the eighth multiple, 7p bits on, is below bit_count.
    const std::size_t end = (bit_count - 7 * p + 7) / 8;
    std::size_t at = start;
    for (; at < end; at += p) {
        [&]<std::size_t... k>(std::index_sequence<k...>) {
            ((bytes[at + k * q + k * residue / 8] &= static_cast<unsigned char>(~(1U << (k * residue % 8)))), ...);
        }(std::make_index_sequence<8>{});
    }
    return bit + static_cast<std::uint32_t>(at - start) * 8;
}

// Clears bit, bit + p, bit + 2p, ... below bit_count.
void cross_off(SegmentBits& bits, std::uint32_t p, std::uint32_t bit, std::uint32_t bit_count) {
    if constexpr (std::endian::native == std::endian::little) {
        if (bit_count > 7 * p) {
            // Up to seven single steps, to a bit that starts a byte: p is odd, so
            // bit % 8 takes every value in eight steps.
            for (; bit % 8 != 0 && bit < bit_count; bit += p) {
                clear_bit(bits, bit);
            }
            // Unless the steps went past bit_count (from p^2 near the end), bit
            // now starts a byte.
            if (bit < bit_count) {
                switch (p % 8) {
                case 1: bit = cross_off_eights<1>(bits, p, bit, bit_count); break;
                case 3: bit = cross_off_eights<3>(bits, p, bit, bit_count); break;
                case 5: bit = cross_off_eights<5>(bits, p, bit, bit_count); break;
                default: bit = cross_off_eights<7>(bits, p, bit, bit_count); break;
                }
            }
        }
    }
    for (; bit < bit_count; bit += p) {
        clear_bit(bits, bit);
    }
}

// The bit of the first odd multiple of p in the segment from first that is not p
// itself: p^2 when the segment holds it, else the first after first.
std::uint32_t first_multiple_bit(std::uint32_t p, std::uint32_t first) {
    const std::uint32_t square = p * p;
    if (square >= first) {
        return (square - first) / 2;
    }
    // Bit 0 is first + 1, odd; the multiples of p alternate odd and even, so from
    // it an even distance reaches an odd one and an odd distance an even one.
    const std::uint32_t remainder = (first + 1) % p;
    const std::uint32_t distance = remainder == 0 ? 0 : p - remainder;
    return (distance % 2 == 0 ? distance : distance + p) / 2;
}

// Sieves the segment of span values that holds value, from the even value at or
// below it; no segment reaches beyond 2^31 - 1.
void sieve_segment(PrimalityState& state, std::uint32_t value, std::uint32_t span) {
    const std::uint32_t first = value & ~1U;
    const std::uint32_t end = first > value_limit - span ? value_limit : first + span;
    // Bit i is the odd value first + 2i + 1.
    const std::uint32_t bit_count = (end - first) / 2;
    presieve(state.prime_bits, (bit_count + 63) / 64, first);
    for (std::size_t i = presieved_primes.size(); i < sieving_primes.size(); ++i) {
        const std::uint32_t p = sieving_primes[i];
        if (p * p >= end) {
            break;
        }
        cross_off(state.prime_bits, p, first_multiple_bit(p, first), bit_count);
    }
    state.segment_first = first;
    state.segment_end = end;
    state.segment_span = span;
}

// For an odd value in the segment.
bool sieved_verdict(const PrimalityState& state, std::uint32_t n) {
    return state.bit_at(n - state.segment_first) != 0;
}

// An odd value outside the segment: it moves the segment on when it continues
// the run that reached the segment's end, or starts one when the calls have made
// an ascending run long enough; otherwise it is tested alone. A scattered call now
// and then shortens the run that is being counted without ending it.
// Out of line, so that a call inside the segment saves no registers.
[[gnu::noinline]] bool verdict_outside_segment(PrimalityState& state, std::uint32_t n) {
    if (state.segment_span != 0 && n >= state.segment_end && n - state.segment_end < run_step_limit) {
        sieve_segment(state, n, std::min(2 * state.segment_span, PrimalityState::max_segment_span));
        return sieved_verdict(state, n);
    }
    if (n > state.run_last && n - state.run_last <= run_step_limit) {
        state.run_last = n;
        if (++state.run_length >= run_length_for_a_segment) {
            state.run_length = 0;
            sieve_segment(state, n, first_segment_span);
            return sieved_verdict(state, n);
        }
    } else if (state.run_length > 0) {
        --state.run_length;
    } else {
        state.run_last = n;
    }
    return tested_verdict(n);
}

}  // namespace

bool is_prime(runtime::RunTime& run, PrimalityState& state, std::int32_t value) {
    if (value < 0) {
        // A square root of a negative value is an invalid operation. The
        // location is taken by an ordinary call, so it lies inside this
        // function whatever the compiler does with the stop call after it.
        runtime::error_stop(run, runtime::invalid_float_operation, runtime::caller_location());
    }
    const auto n = static_cast<std::uint32_t>(value);
    // Even values need neither the segment nor the run, which moves on with the
    // odd ones.
    if (n % 2 == 0) {
        return n == 2;
    }
    if (n - state.segment_first < state.segment_end - state.segment_first) {
        return sieved_verdict(state, n);
    }
    return verdict_outside_segment(state, n);
}

}  // namespace pp::app
