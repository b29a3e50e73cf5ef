#include "platform/memory/process_run.hpp"

#include <ucontext.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

#if defined(__SANITIZE_ADDRESS__)
#define PRIMEPRINT_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PRIMEPRINT_ASAN 1
#endif
#endif

#ifdef PRIMEPRINT_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

namespace pp::platform {
namespace {

// Room for the deepest run, the sanitizers' larger frames included; pages the
// run never touches are never backed.
constexpr std::size_t stack_size = std::size_t{8} << 20;

struct ActiveRun {
    const std::function<void()>* body = nullptr;
    ucontext_t caller{};
    ucontext_t own{};
    RunEnd end{};
    ActiveRun* outer = nullptr;
    // The address sanitizer follows each switch of stacks.
    void* caller_fake_stack = nullptr;
    const void* caller_bottom = nullptr;
    std::size_t caller_size = 0;
};

thread_local ActiveRun* active = nullptr;
// A stack that a run has given back, for the next one (a fuzzer runs one per
// input); a run inside a run takes one of its own.
thread_local std::unique_ptr<std::byte[]> spare_stack;

void entered_own_stack(ActiveRun& run) {
#ifdef PRIMEPRINT_ASAN
    __sanitizer_finish_switch_fiber(nullptr, &run.caller_bottom, &run.caller_size);
#else
    (void)run;
#endif
}

void leaving_for_caller(ActiveRun& run) {
#ifdef PRIMEPRINT_ASAN
    // No place to keep the run's own fake frames: the stack is left for good.
    __sanitizer_start_switch_fiber(nullptr, run.caller_bottom, run.caller_size);
#else
    (void)run;
#endif
}

void run_entry() {
    ActiveRun& run = *active;
    entered_own_stack(run);
    (*run.body)();
    end_run({RunEnd::Way::returned, {}});
}

}  // namespace

RunEnd run_as_process(const std::function<void()>& body) {
    std::unique_ptr<std::byte[]> stack = spare_stack != nullptr ? std::move(spare_stack)
                                                                : std::make_unique_for_overwrite<std::byte[]>(stack_size);
    ActiveRun run;
    run.body = &body;
    run.outer = active;
    if (getcontext(&run.own) != 0) {
        std::perror("run_as_process: getcontext");
        std::abort();
    }
    run.own.uc_stack.ss_sp = stack.get();
    run.own.uc_stack.ss_size = stack_size;
    run.own.uc_link = nullptr;
    makecontext(&run.own, run_entry, 0);

    active = &run;
#ifdef PRIMEPRINT_ASAN
    __sanitizer_start_switch_fiber(&run.caller_fake_stack, stack.get(), stack_size);
#endif
    // The run comes back here by end_run's setcontext, with the flag set.
    // (Not swapcontext: the address sanitizer warns at its first use even
    // when every switch is told to it.)
    volatile bool started = false;
    if (getcontext(&run.caller) != 0) {
        std::perror("run_as_process: getcontext");
        std::abort();
    }
    if (!started) {
        started = true;
        setcontext(&run.own);
        std::perror("run_as_process: setcontext");
        std::abort();
    }
#ifdef PRIMEPRINT_ASAN
    __sanitizer_finish_switch_fiber(run.caller_fake_stack, nullptr, nullptr);
    // The frames left on the stack keep their poisoned guards; the memory that
    // held them must read as free again.
    __asan_unpoison_memory_region(stack.get(), stack_size);
#endif
    active = run.outer;
    spare_stack = std::move(stack);
    return run.end;
}

void end_run(RunEnd end) {
    if (active == nullptr) {
        std::fputs("end_run: the in-memory process ended outside run_as_process\n", stderr);
        std::abort();
    }
    ActiveRun& run = *active;
    run.end = end;
    leaving_for_caller(run);
    setcontext(&run.caller);
    std::perror("end_run: setcontext");
    std::abort();
}

}  // namespace pp::platform
