// Processor and floating-point faults after the run-time start-up, each in a
// forked child: the code, the message and the location of the faulting routine.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "platform/float_unit.hpp"
#include "platform/linux/process/linux_process.hpp"
#include "runtime/run_time.hpp"
#include "runtime/startup.hpp"
#include "tests/child/message_location.hpp"
#include "tests/support/memory_run.hpp"

namespace pp::testing {
namespace {

volatile int int_zero = 0;
volatile int int_one = 1;
volatile double negative_one = -1.0;
volatile double double_zero = 0.0;
volatile double huge = 1e308;
volatile double tiny = 1e-308;
volatile double denormal = 1e-310;
volatile long double negative_extended = -1.0L;
volatile double sink = 0;

[[gnu::noinline]] void divide_integer_by_zero() {
    int quotient = int_one;
    const int divisor = int_zero;
    asm volatile("cltd\n\tidivl %1" : "+a"(quotient) : "r"(divisor) : "edx");
    sink = quotient;
}
// The instructions themselves, not the library's routines, so that the fault
// lies in the routine that the test names.
[[gnu::noinline]] void square_root_of_negative() {
    double value = negative_one;
    asm volatile("sqrtsd %1, %0" : "=x"(value) : "x"(value));
    sink = value;
}
[[gnu::noinline]] void divide_float_by_zero() { sink = 1.0 / double_zero; }
[[gnu::noinline]] void overflow_float() { sink = huge * 10.0; }
[[gnu::noinline]] void extended_square_root_of_negative() {
    long double value = negative_extended;
    asm volatile("fsqrt\n\tfwait" : "+t"(value));
    sink = static_cast<double>(value);
}
[[gnu::noinline]] void harmless_float_steps() {
    sink = tiny * 1e-10;     // underflow
    sink = 1.0 / 3.0 + sink;  // precision
    sink = denormal * 2.0;   // denormal operand
    volatile long double extended = denormal;
    sink = static_cast<double>(extended * 3.0L);
}

// The run of the forked child, for the bodies that look at its state.
runtime::RunTime* child_run = nullptr;

struct ChildEnd {
    int status = -1;
    std::string output;
};

ChildEnd run_after_start_up(void (*body)()) {
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) {
        return {};
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipe_ends[1], STDOUT_FILENO);
        static testing::MemoryRun<platform::MemoryConsole, platform::LinuxProcess> child;
        child_run = &child.run;
        runtime::init_run_time(child.run);
        runtime::init_float_unit(child.run);
        body();
        ::_exit(0);
    }
    ::close(pipe_ends[1]);
    ChildEnd end;
    char bytes[256];
    for (ssize_t got; (got = ::read(pipe_ends[0], bytes, sizeof bytes)) > 0;) {
        end.output.append(bytes, static_cast<std::size_t>(got));
    }
    ::close(pipe_ends[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    end.status = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    return end;
}

struct FaultCase {
    const char* name;
    void (*body)();
    const char* symbol;
    int code;
};

class Fault : public ::testing::TestWithParam<FaultCase> {};

std::string fault_name(const ::testing::TestParamInfo<FaultCase>& c) { return c.param.name; }

TEST_P(Fault, StopsWithItsCodeAtTheFaultingRoutine) {
    const FaultCase& c = GetParam();
    const ChildEnd end = run_after_start_up(c.body);
    EXPECT_EQ(end.status, c.code);
    const MessageLocation location = parse_error_message(end.output);
    ASSERT_TRUE(location.found) << end.output;
    EXPECT_EQ(location.code, static_cast<unsigned>(c.code));
    const SymbolRange range = symbol_range(std::filesystem::read_symlink("/proc/self/exe").string(), c.symbol);
    ASSERT_TRUE(range.found) << c.symbol;
    EXPECT_GE(location.location, range.start);
    // The x87 reports its exception at the next floating-point instruction, which
    // may lie a few bytes behind the faulting one.
    EXPECT_LT(location.location, range.end + 16);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, Fault,
    ::testing::Values(
        FaultCase{"IntegerDivide", &divide_integer_by_zero, "pp::testing::(anonymous namespace)::divide_integer_by_zero()", 200},
        FaultCase{"InvalidOperation", &square_root_of_negative, "pp::testing::(anonymous namespace)::square_root_of_negative()", 207},
        FaultCase{"ZeroDivide", &divide_float_by_zero, "pp::testing::(anonymous namespace)::divide_float_by_zero()", 200},
        FaultCase{"Overflow", &overflow_float, "pp::testing::(anonymous namespace)::overflow_float()", 205},
        FaultCase{"ExtendedInvalid", &extended_square_root_of_negative,
                  "pp::testing::(anonymous namespace)::extended_square_root_of_negative()", 207}),
    fault_name);

TEST(FloatSteps, UnderflowPrecisionAndDenormalOperandsNeverStopTheRun) {
    const ChildEnd end = run_after_start_up(&harmless_float_steps);
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(end.output, "");
}

TEST(FloatSteps, TheStartUpControlWordsAreInForce) {
    const ChildEnd end = run_after_start_up([] {
        // Bit 6 of the x87 control word is reserved and reads as set.
        const bool x87 = (platform::float_control_word() & ~0x40) == 0x1332;
        // Invalid, zero divide and overflow unmasked; denormal, underflow and
        // precision masked.
        const bool sse = (platform::sse_control_status() & 0x1F80) == 0x1900;
        ::_exit(x87 && sse && child_run->float_unit.kind == platform::FloatUnitKind::i80387 ? 0 : 1);
    });
    EXPECT_EQ(end.status, 0);
}

}  // namespace
}  // namespace pp::testing
