// Exhaustive check of the prime test: every value from 0 to 2^31 - 1 against
// a segmented sieve of Eratosthenes, which shares no code with it, asked in both
// orders the test can meet: in an ascending run, as the listing's loop makes it
// (stepping over the segment's composites, asking the rest), so that its own
// sieve segments move on across their edges, with a scattered call after every
// third value of the run; and all scattered, on the same state, so that each
// value is also decided alone.
// Prints the number of primes below 2^31 and the first values where the two differ;
// exits with 1 on any difference or a wrong count.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "app/primality.hpp"
#include "tests/support/prime_verdict.hpp"

namespace {

constexpr std::int64_t value_limit = std::int64_t{1} << 31;  // values 0 .. 2^31 - 1
constexpr std::int64_t primes_below_limit = 105'097'565;       // pi(2^31)
// Four of the prime test's largest segments, so that its runs grow to them.
constexpr std::int64_t segment_size = std::int64_t{1} << 20;
// An odd factor: i * scatter_factor mod segment_size visits every offset once,
// consecutive ones 489905 apart.
constexpr std::uint32_t scatter_factor = 2654435761U;
constexpr int mismatches_printed = 20;

// The primes up to the root of the limit, by the plain sieve.
std::vector<std::int64_t> sieving_primes() {
    constexpr std::int64_t root = 46341;  // 46341^2 > 2^31 - 1
    std::vector<bool> composite(root + 1, false);
    std::vector<std::int64_t> primes;
    for (std::int64_t n = 2; n <= root; ++n) {
        if (!composite[n]) {
            primes.push_back(n);
            for (std::int64_t multiple = n * n; multiple <= root; multiple += n) {
                composite[multiple] = true;
            }
        }
    }
    return primes;
}

struct Totals {
    std::atomic<std::int64_t> primes{0};
    std::atomic<std::int64_t> mismatches{0};
    std::atomic<std::int64_t> calls{0};
    std::mutex print_lock;
};

void record(std::int64_t value, bool test_says, bool sieve_says, Totals& totals) {
    if (sieve_says != test_says) {
        if (totals.mismatches.fetch_add(1) < mismatches_printed) {
            const std::lock_guard<std::mutex> hold(totals.print_lock);
            std::printf("MISMATCH %lld: is_prime says %s, the sieve says %s\n",
                        static_cast<long long>(value), test_says ? "prime" : "composite",
                        sieve_says ? "prime" : "composite");
        }
    }
}

// The ascending run asks as the listing's loop does (the segment's values
// answered in the loop, the rest by is_prime); a scattered call asks is_prime.
using Ask = bool (*)(pp::app::PrimalityState&, std::int32_t);

void compare(std::int64_t value, bool sieve_says, pp::app::PrimalityState& state, Totals& totals,
             Ask ask = &pp::testing::prime_verdict) {
    record(value, ask(state, static_cast<std::int32_t>(value)), sieve_says, totals);
}

// Sieves [first, first + segment_size) and compares every value in it, twice.
void check_segment(std::int64_t first, const std::vector<std::int64_t>& primes,
                   std::vector<std::uint8_t>& composite, pp::app::PrimalityState& state,
                   Totals& totals) {
    const std::int64_t end = std::min(first + segment_size, value_limit);
    std::fill(composite.begin(), composite.end(), std::uint8_t{0});
    for (const std::int64_t p : primes) {
        if (p * p >= end) {
            break;
        }
        const std::int64_t first_multiple = std::max(p * p, (first + p - 1) / p * p);
        for (std::int64_t multiple = first_multiple; multiple < end; multiple += p) {
            composite[static_cast<std::size_t>(multiple - first)] = 1;
        }
    }
    const auto size = static_cast<std::uint32_t>(end - first);  // a power of two
    const auto sieve_says = [&](std::uint32_t offset) {
        return first + offset >= 2 && composite[offset] == 0;
    };
    const auto scattered = [&](std::uint32_t i) { return (i * scatter_factor) & (size - 1); };
    std::int64_t primes_here = 0;
    std::int64_t calls = 0;
    const auto after_a_verdict = [&](std::uint32_t i) {
        primes_here += sieve_says(i) ? 1 : 0;
        ++calls;
        if (i % 3 == 2) {
            compare(first + scattered(i), sieve_says(scattered(i)), state, totals);
            ++calls;
        }
    };
    // As the listing's loop steps: the values that the segment says are not
    // prime are passed over, each a verdict of its own; the value the step stops
    // at, up to the last of the chunk, is asked.
    const auto last = static_cast<std::int32_t>(end - 1);
    for (std::uint32_t i = 0;; ++i) {
        const std::int64_t stop = pp::app::skip_segment_composites(state, static_cast<std::int32_t>(first + i), last);
        if (stop < first + i || stop > last) {
            const std::lock_guard<std::mutex> hold(totals.print_lock);
            std::printf("MISSTEP from %lld to %lld, last %d\n", static_cast<long long>(first + i),
                        static_cast<long long>(stop), last);
            totals.mismatches += 1;
            break;
        }
        for (; first + i < stop; ++i) {
            record(first + i, false, sieve_says(i), totals);
            after_a_verdict(i);
        }
        compare(first + i, sieve_says(i), state, totals, &pp::testing::listing_verdict);
        after_a_verdict(i);
        if (first + i == last) {
            break;
        }
    }
    for (std::uint32_t i = 0; i < size; ++i, ++calls) {
        compare(first + scattered(i), sieve_says(scattered(i)), state, totals);
    }
    totals.primes += primes_here;
    totals.calls += calls;
}

}  // namespace

int main() {
    const auto start = std::chrono::steady_clock::now();
    const std::vector<std::int64_t> primes = sieving_primes();
    const unsigned threads = std::max(1U, std::thread::hardware_concurrency());

    Totals totals;
    std::atomic<std::int64_t> next_segment{0};
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            std::vector<std::uint8_t> composite(static_cast<std::size_t>(segment_size));
            // The thread's own: states are never shared between threads.
            const auto state = std::make_unique<pp::app::PrimalityState>();
            for (;;) {
                const std::int64_t first = next_segment.fetch_add(1) * segment_size;
                if (first >= value_limit) {
                    return;
                }
                check_segment(first, primes, composite, *state, totals);
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    const std::int64_t counted = totals.primes;
    const std::int64_t mismatches = totals.mismatches;
    std::printf("values checked: 0 .. %lld, %u threads, %.1f s\n",
                static_cast<long long>(value_limit - 1), threads, seconds);
    std::printf("primes below 2^31: %lld (expected %lld)\n", static_cast<long long>(counted),
                static_cast<long long>(primes_below_limit));
    std::printf("verdicts: %lld, in ascending runs (stepped over or asked) and scattered\n",
                static_cast<long long>(totals.calls.load()));
    std::printf("mismatches: %lld\n", static_cast<long long>(mismatches));
    const bool sound = mismatches == 0 && counted == primes_below_limit;
    std::printf("%s\n", sound ? "OK" : "FAILED");
    return sound ? 0 : 1;
}
