// The runtime heap (glibc malloc) with a fault-injection hook.

#include "platform/zel_oe_heap.h"
#include "platform/zel_oe_std.h"

#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>

#include <atomic>

namespace {

// Negative: no injection.  Otherwise the number of allocations that may
// still succeed.
std::atomic<int64_t> zell_budget{-1};
std::atomic<int64_t> zell_refused{0};
// True: the hook disarms itself after its first refusal (one failed call).
std::atomic<bool> zell_once{false};

// Called through a pointer the compiler cannot see through: otherwise it
// turns malloc-then-clear back into calloc.
void *(*volatile zell_clear)(void *, int, size_t) = memset;

bool zell_may_allocate() {
    int64_t b = zell_budget.load(std::memory_order_relaxed);
    if (b < 0) return true;
    while (b > 0) {
        if (zell_budget.compare_exchange_weak(b, b - 1, std::memory_order_relaxed)) return true;
        if (b < 0) return true;
    }
    zell_refused.fetch_add(1, std::memory_order_relaxed);
    if (zell_once.load(std::memory_order_relaxed)) zell_budget.store(-1);
    return false;
}

}  // namespace

void *zel_oe_heap_calloc(size_t size) {
    if (!zell_may_allocate()) return nullptr;
    // glibc's calloc bypasses the per-thread cache; for small blocks malloc
    // and clearing is several times faster.
    if (size <= 1024) {
        void *p = malloc(size);
        if (p != nullptr) zell_clear(p, 0, size);
        return p;
    }
    return calloc(1, size);
}

bool zel_oe_heap_charge(void) { return zell_may_allocate(); }

void *zel_oe_heap_alloc(size_t size) {
    if (!zell_may_allocate()) return nullptr;
    return malloc(size);
}

void *zel_oe_heap_calloc_aligned(size_t align, size_t size) {
    if (!zell_may_allocate()) return nullptr;
    void *p = nullptr;
    if (posix_memalign(&p, align, size) != 0) return nullptr;
    memset(p, 0, size);
    return p;
}

void *zel_oe_heap_alloc_aligned(size_t align, size_t size) {
    if (!zell_may_allocate()) return nullptr;
    void *p = nullptr;
    if (posix_memalign(&p, align, size) != 0) return nullptr;
    return p;
}

void *zel_oe_heap_realloc(void *block, size_t size) {
    if (!zell_may_allocate()) return nullptr;
    return realloc(block, size);
}

void zel_oe_heap_free(void *block) { free(block); }

void zel_oe_heap_fail_after(int64_t successes) {
    zell_once.store(false);
    zell_budget.store(successes < 0 ? -1 : successes);
}

void zel_oe_heap_fail_once_after(int64_t successes) {
    zell_once.store(successes >= 0);
    zell_budget.store(successes < 0 ? -1 : successes);
}

int64_t zel_oe_heap_failures(void) { return zell_refused.load(); }

// Storage of the library's C++ containers (platform/zel_oe_std.h): the same
// hook as the allocators'.
namespace {
thread_local size_t zell_std_refused = 0;
}  // namespace

void *zel_oe_std_alloc(size_t size) {
    void *p = zel_oe_heap_alloc(size == 0 ? 1 : size);
    if (p == nullptr) {
        zell_std_refused = size;
        return nullptr;
    }
    return p;
}

void zel_oe_std_free(void *block) { free(block); }

size_t zel_oe_std_refused_take(void) {
    const size_t n = zell_std_refused;
    zell_std_refused = 0;
    return n;
}

void zel_oe_heap_hint_large(void *block, size_t size) {
#ifdef MADV_HUGEPAGE
    constexpr uintptr_t kHuge = uintptr_t{2} << 20;
    if (block == nullptr || size < 2 * kHuge) return;
    const uintptr_t from = (reinterpret_cast<uintptr_t>(block) + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(block) + size) & ~(kHuge - 1);
    if (to > from) (void)madvise(reinterpret_cast<void *>(from), to - from, MADV_HUGEPAGE);
#else
    (void)block;
    (void)size;
#endif
}
