// The prime test against the literal trial division in extended reals, and on
// the values where a fast test goes wrong first: the edges of its small-prime
// sieve, squares found only at the bound, and composites that pass some of the
// strong tests. (A negative value ends the run; the child-process tests see it.)
#include "app/primality.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "tests/reference/literal_prime_test.hpp"
#include "tests/support/prime_verdict.hpp"

namespace {

// Every value here is 0 or above, so the run is never stopped.
bool is_prime(std::int32_t value) { return pp::testing::prime_verdict(value); }
using pp::reference::literal_is_prime;
using pp::reference::mended_literal_is_prime;

// Compares with the literal test over [first, last] and fails once, naming the
// first value that differs; returns how many values are prime.
std::int64_t expect_agreement_over(std::int32_t first, std::int32_t last) {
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

TEST(PrimeTest, AgreesWithLiteralTrialDivisionForEveryValueBelowTwoMillion) {
    // 1.4 s (g++) to 3.3 s (clang++) at -O2, nearly all of it the literal test.
    const std::int64_t primes = expect_agreement_over(0, 1'999'999);
    EXPECT_EQ(primes, 148'933);  // pi(2,000,000)
}

TEST(PrimeTest, LiteralTestCallsZeroAndOnePrimeWhereTheProductDoesNot) {
    EXPECT_TRUE(literal_is_prime(0));
    EXPECT_TRUE(literal_is_prime(1));
    EXPECT_FALSE(is_prime(0));
    EXPECT_FALSE(is_prime(1));
}

struct Verdict {
    std::int32_t value;
    bool prime;
};

// Each case is checked against both the product and the literal test, so a
// wrong row fails too.
void expect_verdicts(const std::vector<Verdict>& cases) {
    for (const Verdict& c : cases) {
        EXPECT_EQ(is_prime(c.value), c.prime) << c.value;
        EXPECT_EQ(mended_literal_is_prime(c.value), c.prime) << c.value << " (literal)";
    }
}

TEST(PrimeTest, SmallValuesAndTheEdgesOfTheSmallPrimeSieve) {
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

TEST(PrimeTest, ValuesAtTheTopOfTheRange) {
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

TEST(PrimeTest, PrimesWithManyFactorsOfTwoInValueMinusOne) {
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

TEST(PrimeTest, SquaresOfEveryPrimeBelowTheLargestRootAreNotPrime) {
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
TEST(PrimeTest, StrongPseudoprimesAreNotPrime) {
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

TEST(PrimeTest, CarmichaelNumbersAreNotPrime) {
    const std::int32_t carmichael[] = {561, 1105, 1729, 41041, 825265, 321197185,
                                       2140538401,   // 23 * 29 * 53 * 151 * 401
                                       2140699681};  // 127 * 631 * 26713
    for (const std::int32_t n : carmichael) {
        EXPECT_FALSE(is_prime(n)) << n;
        EXPECT_FALSE(mended_literal_is_prime(n)) << n << " (literal)";
    }
}

TEST(PrimeTest, AgreesWithLiteralTrialDivisionOnOddValuesSpreadOverTheUpperHalf) {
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

}  // namespace
