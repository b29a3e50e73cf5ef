/*
 * Drives the x87 and SSE units with inline assembly on x86. Changes to MXCSR start from
 * sse_control_status, so bits not edited survive. Elsewhere the getters return 0 and loading a
 * word has no effect.
 */
#include "platform/float_unit.hpp"

#include <cfenv>

namespace pp::platform {
namespace {

#if defined(__x86_64__) || defined(__i386__)
// In both registers a set mask bit suppresses the trap.
constexpr std::uint16_t x87_invalid = 1u << 0;
constexpr std::uint16_t x87_zero_divide = 1u << 2;
constexpr std::uint16_t x87_overflow = 1u << 3;
constexpr std::uint32_t sse_invalid_mask = 1u << 7;
constexpr std::uint32_t sse_zero_divide_mask = 1u << 9;
constexpr std::uint32_t sse_overflow_mask = 1u << 10;
constexpr std::uint32_t sse_flags = 0x3F;
#endif

}  // namespace

FloatUnitKind float_unit_present() {
#if defined(__x86_64__) || defined(__i386__)
    // Every x86-64 processor carries an x87 unit of the 80387 class.
    return FloatUnitKind::i80387;
#else
    return FloatUnitKind::emulated;
#endif
}

void reset_float_unit() {
#if defined(__x86_64__) || defined(__i386__)
    asm volatile("fninit");
    // fninit leaves MXCSR alone, so the sticky SSE flags are cleared here; masks and rounding
    // stay.
    std::uint32_t mxcsr = sse_control_status() & ~sse_flags;
    asm volatile("ldmxcsr %0" : : "m"(mxcsr));
#else
    std::feclearexcept(FE_ALL_EXCEPT);
#endif
}

void load_float_control_word(std::uint16_t word) {
#if defined(__x86_64__) || defined(__i386__)
    // Flags go first: one left set would trap at a later x87 instruction once the new word unmasks
    // it.
    asm volatile("fclex\n\tfldcw %0" : : "m"(word));
    std::uint32_t mxcsr = sse_control_status() & ~sse_flags;
    // Word 0x1332 has bits 0, 2 and 3 clear, so MXCSR 0x1F80 becomes 0x1900, with all three
    // unmasked.
    const auto mirror = [&](std::uint16_t x87_mask, std::uint32_t sse_mask) {
        mxcsr = (word & x87_mask) != 0 ? (mxcsr | sse_mask) : (mxcsr & ~sse_mask);
    };
    mirror(x87_invalid, sse_invalid_mask);
    mirror(x87_zero_divide, sse_zero_divide_mask);
    mirror(x87_overflow, sse_overflow_mask);
    asm volatile("ldmxcsr %0" : : "m"(mxcsr));
#else
    // Without an x87 the flags are tested after each step instead of trapping.
    (void)word;
#endif
}

std::uint16_t float_control_word() {
#if defined(__x86_64__) || defined(__i386__)
    std::uint16_t word = 0;
    // The no-wait form stores the word without first raising a pending exception.
    asm volatile("fnstcw %0" : "=m"(word));
    return word;
#else
    return 0;
#endif
}

std::uint32_t sse_control_status() {
#if defined(__x86_64__) || defined(__i386__)
    std::uint32_t mxcsr = 0;
    asm volatile("stmxcsr %0" : "=m"(mxcsr));
    return mxcsr;
#else
    return 0;
#endif
}

}  // namespace pp::platform
