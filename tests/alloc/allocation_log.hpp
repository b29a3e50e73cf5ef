// The allocations of a process while it is armed, with where each was asked for:
// filled by the replaced allocation functions of the test binary and kept in a
// mapping shared with the parent, so that the child's allocations up to its very
// exit reach the test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pp::testing {

enum class AllocationKind : std::uint8_t { malloc_family, aligned, operator_new };

struct AllocationRecord {
    static constexpr int max_frames = 32;
    AllocationKind kind = AllocationKind::malloc_family;
    std::size_t size = 0;
    int depth = 0;
    void* frames[max_frames] = {};
};

struct AllocationLog {
    // Only the first few are kept whole: one allocation site is usually hit again
    // and again, and the first ones show it.
    static constexpr int max_records = 8;
    bool armed = false;
    // The stop sequence handed the console back: the run reached its end on the
    // path that every end takes, not a crash.
    bool finished = false;
    std::uint64_t count = 0;
    int kept = 0;
    AllocationRecord records[max_records];
};

// A zeroed log in an anonymous shared mapping: after a fork, parent and child see
// the same one.
AllocationLog* make_shared_allocation_log();
void release_shared_allocation_log(AllocationLog* log);

// The log that the allocation functions of this process fill; nullptr for none.
void attach_allocation_log(AllocationLog* log);
// backtrace() loads its unwinder, allocating, on its first call; this makes that
// call, so that it is not the first allocation counted.
void prepare_allocation_backtraces();
void arm_allocation_log();

// The kept records, each frame as function and file:line, one per line.
std::string describe_allocations(const AllocationLog& log);

}  // namespace pp::testing
