// The allocation functions of the test binary: every C and C++ allocation entry
// point, replaced so that an armed log sees each call, and forwarded to glibc's
// own allocator, so that blocks from before and after the replacement mix freely.
#include <execinfo.h>
#include <malloc.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstdlib>
#include <new>

#include "tests/alloc/allocation_log.hpp"

// glibc's allocator under its own names (exported for exactly this use).
extern "C" {
// Forwarding to these names rather than to malloc or free keeps the replacements below from
// calling themselves.
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void __libc_free(void* block);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void* __libc_valloc(std::size_t size);
void* __libc_pvalloc(std::size_t size);
}

namespace pp::testing {
namespace {

// Null from the very start of the process, so allocations made during static initialisation pass
// through unlogged. Each process has its own copy of this pointer; only the log it points to can
// be shared across a fork.
AllocationLog* attached_log = nullptr;
// The hook's own allocations (backtrace may make some) are not the program's.
bool inside_hook = false;

// Runs before the request is forwarded, so a call that then fails is counted as well. Without a
// log, or with one not yet armed, it returns at once.
void note_allocation(AllocationKind kind, std::size_t size) {
    AllocationLog* const log = attached_log;
    if (log == nullptr || !log->armed || inside_hook) {
        return;
    }
    // Set before backtrace() runs: an allocation made in there comes back into this function and
    // stops at the check above, instead of being counted or recursing.
    inside_hook = true;
    ++log->count;
    // The count goes on when the records are full: with max_records at 8, a ninth call makes count
    // 9 and leaves kept at 8.
    if (log->kept < AllocationLog::max_records) {
        AllocationRecord& record = log->records[log->kept++];
        record.kind = kind;
        record.size = size;
        // The return value is how many of the 32 slots were filled, and describe_allocations reads
        // no further than that.
        record.depth = ::backtrace(record.frames, AllocationRecord::max_frames);
    }
    inside_hook = false;
}

// A power of two has a single bit set, so it shares none with the number below it: 16 & 15 is 0
// and passes, 24 & 23 is 16 and fails. The first test also turns away 0, which the bit test alone
// would let through.
bool valid_alignment(std::size_t alignment) {
    return alignment >= sizeof(void*) && (alignment & (alignment - 1)) == 0;
}

// operator new's contract: retry through the new-handler, throw when there is none.
void* new_block(std::size_t size, std::size_t alignment) {
    // Noted once, ahead of the loop, with the size as asked for: retries add nothing to the count,
    // and a request for 0 bytes is logged as 0.
    note_allocation(AllocationKind::operator_new, size);
    // operator new owes its caller a non-null pointer even for 0 bytes; asking for one byte leaves
    // null to mean failure alone.
    if (size == 0) {
        size = 1;
    }
    for (;;) {
        // The forms without an alignment pass 0 and take the malloc branch, whose blocks already
        // suit max_align_t. Only a stricter alignment, such as 64, needs memalign.
        void* const block = alignment <= alignof(std::max_align_t) ? __libc_malloc(size)
                                                                     : __libc_memalign(alignment, size);
        if (block != nullptr) {
            return block;
        }
        // Read anew on each round, since a handler may install another one or remove itself; in
        // the latter case the next failure throws.
        const std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) {
            throw std::bad_alloc();
        }
        // A handler that returns asks for another try. One that throws leaves the loop through its
        // exception.
        handler();
    }
}

// Takes the throwing path, new-handler included, and turns its failure into null. The catch covers
// every type because an exception that escaped a noexcept function would end the process.
void* new_block_nothrow(std::size_t size, std::size_t alignment) noexcept {
    try {
        return new_block(size, alignment);
    } catch (...) {
        return nullptr;
    }
}

}  // namespace

// Mapped directly, so the log takes no heap block itself. It has to be made before the fork for
// parent and child to share it. Null means that the mapping failed.
AllocationLog* make_shared_allocation_log() {
    void* const mapped = ::mmap(nullptr, sizeof(AllocationLog), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        return nullptr;
    }
    // Placement new gives the fields their default values inside the mapping and allocates
    // nothing.
    return new (mapped) AllocationLog{};
}

// Null is accepted, so a fixture whose SetUp failed to get a log can still be torn down. Unmapping
// affects this process alone.
void release_shared_allocation_log(AllocationLog* log) {
    if (log != nullptr) {
        ::munmap(log, sizeof(AllocationLog));
    }
}

// Keeps the pointer only: the log must stay mapped for as long as it is attached.
void attach_allocation_log(AllocationLog* log) { attached_log = log; }

// Call it before arming: whatever the first backtrace() allocates then meets an unarmed log and is
// not counted. The frames are thrown away.
void prepare_allocation_backtraces() {
    void* frames[4];
    ::backtrace(frames, 4);
}

// CountingConsole calls this at every key wait. Repeating it changes nothing, as the count is not
// reset, so counting runs from the first wait.
void arm_allocation_log() {
    if (attached_log != nullptr) {
        attached_log->armed = true;
    }
}

}  // namespace pp::testing

using pp::testing::AllocationKind;
using pp::testing::note_allocation;

extern "C" {

void* malloc(std::size_t size) noexcept {
    note_allocation(AllocationKind::malloc_family, size);
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) noexcept {
    // The product serves the log only. The two factors are passed on separately, which leaves the
    // overflow check to glibc.
    note_allocation(AllocationKind::malloc_family, count * size);
    return __libc_calloc(count, size);
}

// A realloc to size 0 frees; every other one may take a new block.
void* realloc(void* block, std::size_t size) noexcept {
    // With a null block, realloc acts as malloc, so even size 0 is noted then. A block that grows
    // in place is noted too, since the outcome is not known yet.
    if (size != 0 || block == nullptr) {
        note_allocation(AllocationKind::malloc_family, size);
    }
    return __libc_realloc(block, size);
}

void* reallocarray(void* block, std::size_t count, std::size_t size) noexcept {
    std::size_t total = 0;
    // An overflowing product is refused before anything is noted, and the old block stays valid
    // and unchanged.
    if (__builtin_mul_overflow(count, size, &total)) {
        errno = ENOMEM;
        return nullptr;
    }
    // Goes through the replaced realloc above, which does the noting; noting here as well would
    // count the call twice.
    return realloc(block, total);
}

// Releases are not logged. glibc's free takes blocks from any of the entry points here, the
// aligned ones included.
void free(void* block) noexcept { __libc_free(block); }

void* memalign(std::size_t alignment, std::size_t size) noexcept {
    note_allocation(AllocationKind::aligned, size);
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
    note_allocation(AllocationKind::aligned, size);
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** result, std::size_t alignment, std::size_t size) noexcept {
    // Noted ahead of the alignment check, so a call refused with EINVAL counts as well. Errors
    // come back as the return value, and *result is written only on success.
    note_allocation(AllocationKind::aligned, size);
    if (!pp::testing::valid_alignment(alignment)) {
        return EINVAL;
    }
    void* const block = __libc_memalign(alignment, size);
    if (block == nullptr) {
        return ENOMEM;
    }
    *result = block;
    return 0;
}

void* valloc(std::size_t size) noexcept {
    note_allocation(AllocationKind::aligned, size);
    return __libc_valloc(size);
}

void* pvalloc(std::size_t size) noexcept {
    note_allocation(AllocationKind::aligned, size);
    return __libc_pvalloc(size);
}

}  // extern "C"

// Alignment 0 stands for "no special alignment" and sends new_block to plain malloc.
void* operator new(std::size_t size) { return pp::testing::new_block(size, 0); }
void* operator new[](std::size_t size) { return pp::testing::new_block(size, 0); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return pp::testing::new_block_nothrow(size, 0); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return pp::testing::new_block_nothrow(size, 0); }
void* operator new(std::size_t size, std::align_val_t alignment) {
    return pp::testing::new_block(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return pp::testing::new_block(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return pp::testing::new_block_nothrow(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return pp::testing::new_block_nothrow(size, static_cast<std::size_t>(alignment));
}

// All the delete forms end in the same call: glibc finds a block's extent from its address, so the
// size and alignment arguments are not needed, and a null block is ignored.
void operator delete(void* block) noexcept { __libc_free(block); }
void operator delete[](void* block) noexcept { __libc_free(block); }
void operator delete(void* block, std::size_t) noexcept { __libc_free(block); }
void operator delete[](void* block, std::size_t) noexcept { __libc_free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { __libc_free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { __libc_free(block); }
void operator delete(void* block, std::align_val_t) noexcept { __libc_free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { __libc_free(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { __libc_free(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { __libc_free(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { __libc_free(block); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept { __libc_free(block); }
