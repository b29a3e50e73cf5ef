// The prime test against the literal trial division in extended reals, and on
// the values where a fast test goes wrong first: the edges of its small-prime
// sieve, squares found only at the bound, composites that pass some of the
// strong tests, and the edges of the sieve segments that ascending runs of calls
// are answered from; and the stop of a negative value, whatever segment the
// state holds.
#include "app/primality.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/memory/process_run.hpp"
#include "tests/reference/literal_prime_test.hpp"
#include "tests/support/memory_run.hpp"
#include "tests/support/prime_verdict.hpp"

namespace {

using pp::app::PrimalityState;
using pp::reference::literal_is_prime;
using pp::reference::mended_literal_is_prime;

// Every test asks through a state of its own, as each caller does.
class PrimeTest : public ::testing::Test {
protected:
    bool is_prime(std::int32_t value) { return pp::testing::prime_verdict(*state_, value); }
    const PrimalityState& state() const { return *state_; }

    // Compares with the literal test over [first, last] and fails once, naming the
    // first value that differs; returns how many values are prime.
    std::int64_t expect_agreement_over(std::int32_t first, std::int32_t last);

    struct Verdict {
        std::int32_t value;
        bool prime;
    };
    // Each case is checked against both the product and the literal test, so a
    // wrong row fails too.
    void expect_verdicts(const std::vector<Verdict>& cases);

private:
    std::unique_ptr<PrimalityState> state_ = std::make_unique<PrimalityState>();
};

std::int64_t PrimeTest::expect_agreement_over(std::int32_t first, std::int32_t last) {
    std::int64_t primes = 0;
    for (std::int32_t value = first;; ++value) {
        const bool verdict = is_prime(value);
        if (verdict != mended_literal_is_prime(value)) {
            ADD_FAILURE() << "is_prime(" << value << ") is " << verdict;
            return primes;
        }
        primes += verdict ? 1 : 0;
        if (value == last) {
            return primes;
        }
    }
}

TEST_F(PrimeTest, AgreesWithLiteralTrialDivisionForEveryValueBelowTwoMillion) {
    // 1.4 s (g++) to 3.3 s (clang++) at -O2, nearly all of it the literal test.
    // One ascending run: all but its start is answered from sieve segments.
    const std::int64_t primes = expect_agreement_over(0, 1'999'999);
    EXPECT_EQ(primes, 148'933);  // pi(2,000,000)
}

TEST_F(PrimeTest, LiteralTestCallsZeroAndOnePrimeWhereTheProductDoesNot) {
    EXPECT_TRUE(literal_is_prime(0));
    EXPECT_TRUE(literal_is_prime(1));
    EXPECT_FALSE(is_prime(0));
    EXPECT_FALSE(is_prime(1));
}

void PrimeTest::expect_verdicts(const std::vector<Verdict>& cases) {
    for (const Verdict& c : cases) {
        EXPECT_EQ(is_prime(c.value), c.prime) << c.value;
        EXPECT_EQ(mended_literal_is_prime(c.value), c.prime) << c.value << " (literal)";
    }
}

TEST_F(PrimeTest, SmallValuesAndTheEdgesOfTheSmallPrimeSieve) {
    expect_verdicts({
        {0, false}, {1, false}, {2, true}, {3, true}, {4, false}, {5, true},
        {9, false},      // the bound itself, 3, divides
        {25, false},     // 5 at the bound
        {127, true},     // the largest sieving prime is itself prime
        {16129, false},  // 127^2
        {16637, false},  // 127 * 131, caught by the sieve
        {17159, true},   // the last prime decided by the sieve alone
        {17161, false},  // 131^2, the first composite left to the strong tests
        {17167, true},
    });
}

TEST_F(PrimeTest, ValuesAtTheTopOfTheRange) {
    expect_verdicts({
        {2147483647, true},   // 2^31 - 1: every divisor up to 46340 tried
        {2147483646, false},
        {2147483645, false},
        {2147483643, false},
        {2147483629, true},   // the prime before 2^31 - 1
        {2147483587, true},
        {2147395600, false},  // 46340^2, found at divisor 2
        {2147117569, false},  // 46337^2, found only at the bound
        {2146190929, false},  // 46327^2
        {2147302777, false},  // 46327 * 46351
        {2147210123, false},  // 46327 * 46349
        {2146654199, false},  // 46327 * 46337
    });
}

TEST_F(PrimeTest, PrimesWithManyFactorsOfTwoInValueMinusOne) {
    // n - 1 = d * 2^s with large s: the end of the strong test squares s times.
    expect_verdicts({
        {65537, true},       // 2^16 + 1
        {469762049, true},   // 7 * 2^26 + 1
        {998244353, true},   // 119 * 2^23 + 1
        {2013265921, true},  // 15 * 2^27 + 1
        {1073741825, false}, // 2^30 + 1
        {1342177281, false}, // 5 * 2^28 + 1 = 3 * 447392427
    });
}

TEST_F(PrimeTest, SquaresOfEveryPrimeBelowTheLargestRootAreNotPrime) {
    // A square of a prime has no divisor below the bound: the hardest case
    // for trial division, and a composite that every strong base must reject.
    int squares = 0;
    for (std::int32_t p = 2; p <= 46340; ++p) {
        if (is_prime(p)) {
            ASSERT_FALSE(is_prime(p * p)) << p << "^2";
            ++squares;
        }
    }
    EXPECT_EQ(squares, 4792);  // pi(46340)
}

// Composites that pass the strong test to some bases; each was found by an
// exhaustive search of the odd composites below 2^31.
TEST_F(PrimeTest, StrongPseudoprimesAreNotPrime) {
    const std::int32_t pseudoprimes[] = {
        // to base 2: the smallest, and the largest below 2^31
        2047, 3277, 4033, 2144961253, 2147418113,
        // to bases 2 and 3; to 2, 3 and 5 (all four below 2^31)
        1373653, 1530787, 2117555641, 25326001, 161304001, 960946321, 1157839381,
        // to two of the bases 2, 7 and 61, so only the third rejects them
        314821, 2269093, 2101744837, 2141340833,    // 2 and 7
        916327, 2205967, 1943951041, 2057835781,    // 2 and 61
        79381, 178709, 1899525601, 2039888131,      // 7 and 61
        // to base 7 or to base 61 alone, large
        2143956851, 2147177233,
    };
    for (const std::int32_t n : pseudoprimes) {
        EXPECT_FALSE(is_prime(n)) << n;
        EXPECT_FALSE(mended_literal_is_prime(n)) << n << " (literal)";
    }
}

TEST_F(PrimeTest, CarmichaelNumbersAreNotPrime) {
    const std::int32_t carmichael[] = {561, 1105, 1729, 41041, 825265, 321197185,
                                       2140538401,   // 23 * 29 * 53 * 151 * 401
                                       2140699681};  // 127 * 631 * 26713
    for (const std::int32_t n : carmichael) {
        EXPECT_FALSE(is_prime(n)) << n;
        EXPECT_FALSE(mended_literal_is_prime(n)) << n << " (literal)";
    }
}

TEST_F(PrimeTest, AgreesWithLiteralTrialDivisionOnOddValuesSpreadOverTheUpperHalf) {
    // The engine's sequence is fixed by the standard, so the values are the
    // same everywhere; odd ones only, since even ones end at the first step.
    std::mt19937 generator(20240229);
    int primes = 0;
    for (int i = 0; i < 5000; ++i) {
        const auto value = static_cast<std::int32_t>(0x40000000U | (generator() & 0x3FFFFFFFU) | 1U);
        const bool verdict = is_prime(value);
        ASSERT_EQ(verdict, mended_literal_is_prime(value)) << value;
        primes += verdict ? 1 : 0;
    }
    // Near 2^30.5 one odd value in about 10.7 is prime: the sample holds both kinds.
    EXPECT_GT(primes, 300);
    EXPECT_LT(primes, 700);
}

// --- Ascending runs and their sieve segments -----------------------------------

// Whether each value of [first, last] is prime, by a plain sieve of the test's
// own: every d from 2 up to the root crosses off its multiples.
std::vector<bool> sieve_stretch(std::int64_t first, std::int64_t last) {
    std::vector<bool> prime(static_cast<std::size_t>(last - first + 1), true);
    for (std::int64_t v = first; v <= std::min<std::int64_t>(last, 1); ++v) {
        prime[static_cast<std::size_t>(v - first)] = false;
    }
    for (std::int64_t d = 2; d * d <= last; ++d) {
        for (std::int64_t m = std::max(d * d, (first + d - 1) / d * d); m <= last; m += d) {
            prime[static_cast<std::size_t>(m - first)] = false;
        }
    }
    return prime;
}

// Asks every value of [first, last] in ascending order, as the listing does, and
// compares each verdict with the sieve, and sampled ones (both ends, every
// 4099th value and the values on both sides of every segment edge the run
// crossed) with the literal test. Returns how many segments the run moved
// through. The run asks through ask: the out-of-line test, or the listing's
// loop, which answers the segment's values itself.
using Ask = bool (*)(PrimalityState&, std::int32_t);
struct Entry {
    const char* what;
    Ask ask;
};
constexpr Entry entries[] = {{"is_prime", &pp::testing::prime_verdict},
                             {"is_prime_in_run", &pp::testing::listing_verdict}};

int expect_ascending_run(PrimalityState& state, std::int32_t first, std::int32_t last,
                         Ask ask = &pp::testing::prime_verdict) {
    const std::vector<bool> sieve = sieve_stretch(first, last);
    std::vector<std::int32_t> samples = {first, last};
    int segments = 0;
    std::uint32_t segment_first = state.segment_first;
    std::uint32_t segment_span = state.segment_span;
    for (std::int64_t value = first; value <= last; ++value) {
        const auto v = static_cast<std::int32_t>(value);
        const bool verdict = ask(state, v);
        if (verdict != sieve[static_cast<std::size_t>(value - first)]) {
            ADD_FAILURE() << "is_prime(" << v << ") is " << verdict << " in the run from " << first;
            return segments;
        }
        if (state.segment_first != segment_first || state.segment_span != segment_span) {
            ++segments;
            segment_first = state.segment_first;
            segment_span = state.segment_span;
            for (std::int64_t near = value - 2; near <= value + 2; ++near) {
                if (near >= first && near <= last) {
                    samples.push_back(static_cast<std::int32_t>(near));
                }
            }
        }
        if ((value - first) % 4099 == 0) {
            samples.push_back(v);
        }
    }
    for (const std::int32_t v : samples) {
        EXPECT_EQ(sieve[static_cast<std::size_t>(v - first)], mended_literal_is_prime(v)) << v;
    }
    return segments;
}

struct RunCase {
    const char* what;
    std::int32_t first;
    std::int32_t last;
    // Sieve segments the run must be answered from, at least.
    int segments;
};

TEST(AscendingRun, EveryVerdictOfARunMatchesTheSieveAcrossTheSegmentEdges) {
    const RunCase cases[] = {
        {"from 0, through the first segments", 0, 400'000, 4},
        {"from 1", 1, 20'000, 1},
        {"from an odd value", 999'999, 1'300'001, 4},
        {"across 2^30", (1 << 30) - 300'000, (1 << 30) + 300'000, 4},
        {"across the squares 46337^2 and 46340^2", 2'147'100'000, 2'147'400'000, 4},
        {"up to 2^31 - 1, the last segment cut short there", 2'147'483'647 - 700'000, 2'147'483'647, 4},
        {"a few thousand values at the top", 2'147'480'000, 2'147'483'647, 1},
        {"only 2^31 - 1", 2'147'483'647, 2'147'483'647, 0},
        {"too short for a segment", 1'000'000'001, 1'000'000'100, 0},
    };
    for (const Entry& entry : entries) {
        SCOPED_TRACE(entry.what);
        for (const RunCase& c : cases) {
            SCOPED_TRACE(c.what);
            const auto state = std::make_unique<PrimalityState>();
            EXPECT_GE(expect_ascending_run(*state, c.first, c.last, entry.ask), c.segments);
        }
    }
}

TEST(AscendingRun, RunsThatStartJustBelowTheEdgesOfASegmentLeftByAnEarlierRun) {
    // The earlier run leaves the state with a segment [segment_first, segment_end).
    const auto earlier = std::make_unique<PrimalityState>();
    ASSERT_GE(expect_ascending_run(*earlier, 5'000'000, 5'100'000), 1);
    const std::int64_t segment_first = earlier->segment_first;
    const std::int64_t segment_end = earlier->segment_end;
    ASSERT_LT(segment_first, segment_end);
    const RunCase cases[] = {
        {"into the segment from below", static_cast<std::int32_t>(segment_first - 1),
         static_cast<std::int32_t>(segment_first + 20'000), 0},
        {"out of the segment's end into the next", static_cast<std::int32_t>(segment_end - 3),
         static_cast<std::int32_t>(segment_end + 300'000), 2},
        {"from just above the segment's end", static_cast<std::int32_t>(segment_end + 1),
         static_cast<std::int32_t>(segment_end + 300'000), 2},
        {"far below the segment", 3'000'001, 3'300'000, 2},
    };
    for (const Entry& entry : entries) {
        SCOPED_TRACE(entry.what);
        for (const RunCase& c : cases) {
            SCOPED_TRACE(c.what);
            const auto state = std::make_unique<PrimalityState>(*earlier);
            EXPECT_GE(expect_ascending_run(*state, c.first, c.last, entry.ask), c.segments);
        }
    }
}

// The listing's loop as the program runs it: the segment's composites stepped
// over, each value that is left asked; the values it lists are the primes of
// the range, across segment edges, from an odd or an even first value, up to
// 2^31 - 1.
std::vector<std::int32_t> listed_by_the_loop(PrimalityState& state, std::int32_t first, std::int32_t last) {
    std::vector<std::int32_t> listed;
    for (std::int32_t candidate = first;; ++candidate) {
        const std::int32_t from = candidate;
        const bool prime = pp::app::step_to_prime_or_last(pp::testing::unstopped_run.run, state, candidate, last);
        if (candidate < from || candidate > last) {
            ADD_FAILURE() << "stepped from " << from << " to " << candidate << ", last " << last;
            return listed;
        }
        if (prime) {
            listed.push_back(candidate);
        }
        if (candidate == last) {
            return listed;
        }
    }
}

TEST(AscendingRun, TheListingsLoopListsEveryPrimeOfTheRangeAcrossTheSegmentEdges) {
    const RunCase cases[] = {
        {"from 0", 0, 400'000, 0},
        {"from 1", 1, 300'000, 0},
        {"from 2", 2, 300'000, 0},
        {"from 3", 3, 300'000, 0},
        {"from an even value", 1'000'000, 1'300'000, 0},
        {"from an odd value to an even one", 999'999, 1'300'002, 0},
        {"up to 2^31 - 1", 2'147'483'647 - 700'000, 2'147'483'647, 0},
        {"to just past a prime", 2'147'000'000, 2'147'000'000 + 34'000, 0},
        {"one value", 1'500'000'001, 1'500'000'001, 0},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<bool> sieve = sieve_stretch(c.first, c.last);
        std::vector<std::int32_t> expected;
        for (std::int64_t value = c.first; value <= c.last; ++value) {
            if (sieve[static_cast<std::size_t>(value - c.first)]) {
                expected.push_back(static_cast<std::int32_t>(value));
            }
        }
        const auto state = std::make_unique<PrimalityState>();
        EXPECT_EQ(listed_by_the_loop(*state, c.first, c.last), expected);
    }
}

// A run's last segment is cut short at 2^31 - 1, so its bit count is any number,
// not a whole number of bytes or words. A run from each start two apart that
// gets its first segment (8192 values, from 510 values on) cut there: every
// bit count up to 4096, with the primes whose last multiples fall near each.
TEST(AscendingRun, SegmentsCutShortAtTheTopAtEveryPlace) {
    const std::int32_t top = 2'147'483'647;
    const std::int32_t lowest = top - 8'704;
    const std::vector<bool> sieve = sieve_stretch(lowest, top);
    int failures = 0;
    for (std::int32_t start = lowest; start <= top - 600; start += 2) {
        const auto state = std::make_unique<PrimalityState>();
        for (std::int32_t value = start;; ++value) {
            if (pp::testing::listing_verdict(*state, value) != sieve[static_cast<std::size_t>(value - lowest)] &&
                ++failures <= 5) {
                ADD_FAILURE() << "is_prime_in_run(" << value << ") in the run from " << start;
            }
            if (value == top) {
                break;
            }
        }
        ASSERT_EQ(state->segment_end, 2'147'483'648U) << "the run from " << start;
    }
    EXPECT_EQ(failures, 0);
}

// The listing's loop answers only what the segment holds: the values on both
// sides of its edges, the smallest and the largest values go to is_prime, and
// the state moves on exactly as with is_prime alone.
TEST(AscendingRun, TheListingsLoopAnswersTheSegmentsValuesAndLeavesTheRestToIsPrime) {
    const auto run_state = std::make_unique<PrimalityState>();
    ASSERT_GE(expect_ascending_run(*run_state, 1'000'000'001, 1'000'300'000), 1);
    const std::int64_t first = run_state->segment_first;
    const std::int64_t end = run_state->segment_end;
    const std::int64_t edges[] = {0, 1, 2, 3, first - 1, first, first + 1, end - 2, end - 1, end, end + 1,
                                  2'147'483'646, 2'147'483'647};
    for (const std::int64_t value : edges) {
        const auto v = static_cast<std::int32_t>(value);
        const auto by_test = std::make_unique<PrimalityState>(*run_state);
        const auto by_loop = std::make_unique<PrimalityState>(*run_state);
        EXPECT_EQ(pp::testing::listing_verdict(*by_loop, v), mended_literal_is_prime(v)) << v;
        EXPECT_EQ(pp::testing::prime_verdict(*by_test, v), mended_literal_is_prime(v)) << v;
        EXPECT_EQ(by_loop->segment_first, by_test->segment_first) << v;
        EXPECT_EQ(by_loop->segment_end, by_test->segment_end) << v;
        EXPECT_EQ(by_loop->run_length, by_test->run_length) << v;
    }
}

// A negative value has no verdict: it stops the run with 207 and a location,
// from an empty state and from one whose segment lies over the top of a long
// run (where the listing's loop would look first).
TEST(NegativeValue, StopsTheRunWith207WhateverSegmentTheStateHolds) {
    const auto moved_on = std::make_unique<PrimalityState>();
    for (std::int32_t value = 1; value <= 40'000; ++value) {
        pp::testing::listing_verdict(*moved_on, value);
    }
    ASSERT_GT(moved_on->segment_span, 0u);
    for (const bool empty : {true, false}) {
        for (const std::int32_t value : {-1, -2, -40'000, std::numeric_limits<std::int32_t>::min()}) {
            SCOPED_TRACE(std::to_string(value) + (empty ? " from an empty state" : " after a long run"));
            pp::testing::MemoryRun<> stopped{1, 1};
            const auto state = std::make_unique<PrimalityState>(empty ? PrimalityState{} : *moved_on);
            const pp::platform::RunEnd end =
                pp::platform::run_as_process([&] { pp::app::is_prime_in_run(stopped.run, *state, value); });
            ASSERT_EQ(end.way, pp::platform::RunEnd::Way::exited);
            EXPECT_EQ(end.exit.status, 207);
            EXPECT_EQ(stopped.process.standard_output.rfind("Runtime error 207 at ", 0), 0u)
                << stopped.process.standard_output;
        }
    }
}

TEST_F(PrimeTest, ScatteredCallsInterleavedWithARunGetTheirOwnVerdictsAndLeaveTheRunIntact) {
    std::mt19937 generator(20261224);
    const std::int32_t first = 300'000'000;
    const std::int32_t last = 300'600'000;
    const std::vector<bool> sieve = sieve_stretch(first, last);
    int segments = 0;
    std::uint32_t segment_end = state().segment_end;
    for (std::int32_t value = first; value <= last; ++value) {
        ASSERT_EQ(is_prime(value), sieve[static_cast<std::size_t>(value - first)]) << value;
        if (state().segment_end != segment_end) {
            ++segments;
            segment_end = state().segment_end;
        }
        if ((value - first) % 53 != 0) {
            continue;
        }
        // Anywhere, inside the segment, and just past its end (where a run would
        // move it on), in turn.
        std::int64_t scattered = generator() & 0x7FFFFFFFU;
        switch ((value - first) / 53 % 3) {
        case 1:
            scattered = state().segment_first + generator() % (state().segment_end - state().segment_first + 1);
            break;
        case 2:
            scattered = std::int64_t{state().segment_end} + generator() % 64;
            break;
        default:
            break;
        }
        const auto v = static_cast<std::int32_t>(std::min<std::int64_t>(scattered, 2'147'483'647));
        ASSERT_EQ(is_prime(v), mended_literal_is_prime(v)) << v << ", scattered in the run at " << value;
    }
    EXPECT_GE(segments, 3);
}

}  // namespace
