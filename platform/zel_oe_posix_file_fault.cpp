// Fault hooks of the file calls: opens and reads that fail on demand, and
// the counts of the calls each hook has refused.

#include <errno.h>

#include <atomic>

#include "platform/zel_oe.h"
#include "platform/zel_oe_file.h"

namespace {

// Negative: no injection.  Otherwise the calls that may still succeed.
std::atomic<int64_t> zell_open_budget{-1};
std::atomic<int64_t> zell_read_budget{-1};
std::atomic<int64_t> zell_refused[4];

bool zell_take(std::atomic<int64_t> &budget) {
    int64_t b = budget.load(std::memory_order_relaxed);
    while (b > 0)
        if (budget.compare_exchange_weak(b, b - 1, std::memory_order_relaxed)) return true;
    return b < 0;
}

}  // namespace

void zel_oe_file_open_fault_set(int64_t successes) { zell_open_budget.store(successes < 0 ? -1 : successes); }

void zel_oe_file_read_fault_set(int64_t successes) { zell_read_budget.store(successes < 0 ? -1 : successes); }

int64_t zel_oe_file_faults(int kind) {
    return kind >= ZEL_OE_FAULT_OPEN && kind <= ZEL_OE_FAULT_WRITE ? zell_refused[kind].load() : 0;
}

int zel_oe_file_fault_refuse(int kind) {
    if (kind == ZEL_OE_FAULT_WRITE) {
        // The write budget is kept by the write path; it only counts here.
        zell_refused[kind].fetch_add(1);
        errno = ENOSPC;
        return ZEL_OE_ENOSPC;
    }
    std::atomic<int64_t> &budget = kind == ZEL_OE_FAULT_OPEN ? zell_open_budget : zell_read_budget;
    if (budget.load(std::memory_order_relaxed) < 0 || zell_take(budget)) return 0;
    zell_refused[kind].fetch_add(1);
    errno = EIO;
    return ZEL_OE_EIO;
}
