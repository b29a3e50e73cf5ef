// The prime test as first described, step by step in 80-bit extended reals:
// the yardstick that the fast test is checked and timed against.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace pp::reference {

static_assert(std::numeric_limits<long double>::digits == 64,
              "the literal test computes in the x87 80-bit extended format");

// The truncation step: save the control word in force, load it with the
// rounding field set to toward zero, round to an integer value (still an
// extended real), load the saved word again. Only the rounding field is
// changed: a word with the infinity-control bit set, as 1F3Fh has, gives the
// same results but costs about 115 ns to load on the machines measured, and
// glibc's truncl costs 85 ns or more (bench/README.md), against 5 ns for this;
// either would make the exhaustive comparisons of the tests take most of a
// minute.
inline long double truncate_real80(long double x) {
#if defined(__x86_64__) || defined(__i386__)
    constexpr std::uint16_t round_toward_zero = 0x0C00;  // rounding field, bits 10-11
    std::uint16_t saved = 0;
    asm volatile("fnstcw %0" : "=m"(saved));
    const std::uint16_t truncating = saved | round_toward_zero;
    asm volatile(
        "fldcw %1\n\t"
        "frndint\n\t"
        "fldcw %2"
        : "+t"(x)
        : "m"(truncating), "m"(saved));
    return x;
#else
    return truncl(x);
#endif
}

// The verdict of trial division by every integer from 2 up to the truncated
// square root, the root taken anew at every pass. Defined for value >= 0
// only, and, unlike the product, it calls 0 and 1 prime: no divisor is tried.
inline bool literal_is_prime(std::int32_t argument) {
    // Read through a volatile at every pass so that the compiler cannot hoist
    // the loop-invariant root out of the loop: the reference is timed, and
    // must cost what the steps cost.
    const volatile long double value = argument;
    bool flag = true;
    std::int32_t divisor = 2;
    while (flag) {
        const long double bound = truncate_real80(sqrtl(value));
        if (static_cast<long double>(divisor) > bound) {
            break;
        }
        const long double quotient = value / static_cast<long double>(divisor);
        const long double fraction = quotient - truncate_real80(quotient);
        if (fraction == 0.0L) {
            flag = false;
        } else {
            ++divisor;
        }
    }
    return flag;
}

// The literal verdict with the rule that 0 and 1 are not prime: what the
// product must answer.
inline bool mended_literal_is_prime(std::int32_t value) {
    return value >= 2 && literal_is_prime(value);
}

}  // namespace pp::reference
