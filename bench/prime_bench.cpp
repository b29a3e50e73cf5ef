// Speed of the prime test against the literal trial division in extended
// reals: single hard values, the average over the top of the 32-bit range in
// ascending order (the listing's order, answered from sieve segments), in
// descending order and at random (each value tested alone), and the ratios;
// and the listing's loop, which steps over the segment's composites, over the
// top of the range and over [1, 10^7].
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "app/primality.hpp"
#include "tests/support/prime_verdict.hpp"
#include "tests/reference/literal_prime_test.hpp"

namespace {

constexpr std::int32_t largest_prime = 2147483647;        // 2^31 - 1: every divisor is tried
constexpr std::int32_t square_of_largest_root = 2147117569;  // 46337^2: found at the bound
constexpr std::int32_t range_first = 2147000000;
constexpr std::int32_t range_last = 2147483647;
constexpr std::int64_t range_size = std::int64_t{range_last} - range_first + 1;

// The product's test with a state of its own for the benchmark, so that it and
// the literal test fit the same templates.
pp::app::PrimalityState bench_state;

bool product_is_prime(std::int32_t value) { return pp::testing::prime_verdict(bench_state, value); }

// A fresh state, as at the start of a run.
void reset_product_state() { bench_state = pp::app::PrimalityState{}; }
void reset_nothing() {}

template <bool (*test)(std::int32_t)>
void single_value(benchmark::State& state) {
    // The input is read through a volatile so that no call is folded away.
    // Not DoNotOptimize on it: g++ 12 then reuses the int's stack slot for the
    // x87 conversions of the literal test, which from the second iteration on
    // tests a stale divisor instead of the value.
    volatile std::int32_t value = static_cast<std::int32_t>(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(test(value));
    }
    state.SetItemsProcessed(state.iterations());
}

void count_as_values(benchmark::State& state, std::int64_t values_per_iteration, std::int64_t primes) {
    state.SetItemsProcessed(state.iterations() * values_per_iteration);
    state.counters["primes"] = static_cast<double>(primes);
    state.counters["time_per_value"] = benchmark::Counter(
        static_cast<double>(values_per_iteration),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The range in ascending order, as the listing asks, from a fresh state.
template <bool (*test)(std::int32_t), void (*reset)()>
void whole_range(benchmark::State& state) {
    std::int64_t primes = 0;
    for (auto _ : state) {
        reset();
        primes = 0;
        for (std::int32_t value = range_first;; ++value) {
            primes += test(value) ? 1 : 0;
            if (value == range_last) {
                break;
            }
        }
        benchmark::DoNotOptimize(primes);
    }
    count_as_values(state, range_size, primes);
}

// The same values from the top down: no ascending run, every value tested alone.
template <bool (*test)(std::int32_t), void (*reset)()>
void whole_range_descending(benchmark::State& state) {
    std::int64_t primes = 0;
    for (auto _ : state) {
        reset();
        primes = 0;
        for (std::int32_t value = range_last; value >= range_first; --value) {
            primes += test(value) ? 1 : 0;
        }
        benchmark::DoNotOptimize(primes);
    }
    count_as_values(state, range_size, primes);
}

// The listing's loop over [first, last] from a fresh state: the segment's
// composites stepped over, every other value asked as the listing asks it.
template <std::int32_t first, std::int32_t last>
void listing_loop(benchmark::State& state) {
    std::int64_t primes = 0;
    for (auto _ : state) {
        reset_product_state();
        primes = 0;
        for (std::int32_t value = first;; ++value) {
            primes += pp::app::step_to_prime_or_last(pp::testing::unstopped_run.run, bench_state, value, last) ? 1 : 0;
            if (value == last) {
                break;
            }
        }
        benchmark::DoNotOptimize(primes);
    }
    count_as_values(state, std::int64_t{last} - first + 1, primes);
}

// Values drawn uniformly from 0 .. 2^31 - 1 by a fixed engine; the draws are
// made beforehand, so only the tests are timed (65536 values, and the reset of
// the state, 16 KB, once).
template <bool (*test)(std::int32_t), void (*reset)()>
void random_values(benchmark::State& state) {
    static const std::vector<std::int32_t> values = [] {
        std::mt19937 generator(20261223);
        std::vector<std::int32_t> drawn(1 << 16);
        for (std::int32_t& value : drawn) {
            value = static_cast<std::int32_t>(generator() & 0x7FFFFFFFU);
        }
        return drawn;
    }();
    std::int64_t primes = 0;
    for (auto _ : state) {
        reset();
        primes = 0;
        for (const std::int32_t value : values) {
            primes += test(value) ? 1 : 0;
        }
        benchmark::DoNotOptimize(primes);
    }
    count_as_values(state, static_cast<std::int64_t>(values.size()), primes);
}

BENCHMARK(single_value<product_is_prime>)
    ->Name("is_prime")
    ->Arg(largest_prime)
    ->Arg(square_of_largest_root);
BENCHMARK(single_value<pp::reference::literal_is_prime>)
    ->Name("literal_is_prime")
    ->Arg(largest_prime)
    ->Arg(square_of_largest_root)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(whole_range<product_is_prime, reset_product_state>)
    ->Name("is_prime/range")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(whole_range_descending<product_is_prime, reset_product_state>)
    ->Name("is_prime/range_descending")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(random_values<product_is_prime, reset_product_state>)->Name("is_prime/random")->Unit(benchmark::kMillisecond);
BENCHMARK(listing_loop<range_first, range_last>)->Name("listing_loop/range")->Unit(benchmark::kMillisecond);
BENCHMARK(listing_loop<1, 10'000'000>)->Name("listing_loop/1_to_10000000")->Unit(benchmark::kMillisecond);
// One pass over the range takes seconds, so one iteration is the measurement.
BENCHMARK(whole_range<pp::reference::literal_is_prime, reset_nothing>)
    ->Name("literal_is_prime/range")
    ->Unit(benchmark::kMillisecond);

// The truncation step three ways: under the control word 1F3Fh (round toward
// zero, every exception masked, infinity-control bit set), under the word in
// force with only its rounding field changed, as the literal test does, and
// by glibc's truncl, called through a pointer so that the compiler cannot
// expand it in line. All three give the same value.
long double truncate_under_1f3f(long double x) {
    static constexpr std::uint16_t truncation_word = 0x1F3F;
    std::uint16_t saved = 0;
    asm volatile(
        "fnstcw %1\n\t"
        "fldcw %2\n\t"
        "frndint\n\t"
        "fldcw %1"
        : "+t"(x), "+m"(saved)
        : "m"(truncation_word));
    return x;
}

long double (*volatile library_truncl)(long double) = truncl;

long double truncate_by_library(long double x) { return library_truncl(x); }

template <long double (*truncate)(long double)>
void truncation_step(benchmark::State& state) {
    volatile long double input = 1234567.875L;
    for (auto _ : state) {
        benchmark::DoNotOptimize(truncate(input));
    }
}

BENCHMARK(truncation_step<truncate_under_1f3f>)->Name("truncation_step/control_word_1F3F");
BENCHMARK(truncation_step<pp::reference::truncate_real80>)->Name("truncation_step/rounding_field_only");
BENCHMARK(truncation_step<truncate_by_library>)->Name("truncation_step/glibc_truncl");

// Prints the console report, then how many times faster is_prime is than the
// literal test on each input that both were measured on.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // A single run counts as it is; with repetitions, their median does.
        for (const Run& run : runs) {
            // The same per-iteration time that the console shows, in seconds.
            const double seconds =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            if (run.run_type == Run::RT_Iteration && run.repetitions <= 1) {
                seconds_per_iteration_[run.benchmark_name()] = seconds;
            } else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                seconds_per_iteration_[run.run_name.str()] = seconds;
            }
        }
    }

    void print_ratios() const {
        const char* const inputs[] = {"/2147483647", "/2147117569", "/range"};
        for (const char* input : inputs) {
            const auto fast = seconds_per_iteration_.find(std::string("is_prime") + input);
            const auto literal = seconds_per_iteration_.find(std::string("literal_is_prime") + input);
            if (fast != seconds_per_iteration_.end() && literal != seconds_per_iteration_.end() &&
                fast->second > 0) {
                std::printf("literal_is_prime / is_prime on %s: %.0fx\n", input + 1,
                            literal->second / fast->second);
            }
        }
    }

private:
    std::map<std::string, double> seconds_per_iteration_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratios();
    benchmark::Shutdown();
    return 0;
}
