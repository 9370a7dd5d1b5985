#include "zel_fault_loop.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include "memory/zel_mem_int.h"
#include "platform/zel_oe_file.h"
#include "platform/zel_oe_heap.h"
#include "platform/zel_oe_ipc.h"
#include "zel_catmem.h"
#include "zel_error.h"
#include "zel_genmem.h"
#include "zel_poolmem.h"

#if defined(__SANITIZE_ADDRESS__)
#define ZELL_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZELL_LSAN 1
#endif
#endif
#ifdef ZELL_LSAN
#include <sanitizer/lsan_interface.h>
#endif

namespace {

int zell_reports = 0;
std::string zell_title, zell_package, zell_message, zell_message2, zell_message3;

void zell_silent(const char *title, const char *m1, const char *m2, const char *m3) {
    if (zell_reports++ == 0) {
        zell_title = title != nullptr ? title : "";
        zell_package = ZelI_Error_Mesg_Apc[2];
        zell_message = m1 != nullptr ? m1 : "";
        zell_message2 = m2 != nullptr ? m2 : "";
        zell_message3 = m3 != nullptr ? m3 : "";
    }
}

// Refusals of the hook so far (a count that only grows).
int64_t zell_injected(ZelFault fault) {
    switch (fault) {
        case ZelFault::Heap:
        case ZelFault::HeapOnce: return zel_oe_heap_failures();
        case ZelFault::Write: return zel_oe_file_faults(ZEL_OE_FAULT_WRITE);
        case ZelFault::Open: return zel_oe_file_faults(ZEL_OE_FAULT_OPEN);
        case ZelFault::Read: return zel_oe_file_faults(ZEL_OE_FAULT_READ);
        case ZelFault::Socket: return zel_oe_sock_faults();
    }
    return 0;
}

void zell_arm(ZelFault fault, int64_t n) {
    switch (fault) {
        case ZelFault::Heap: zel_oe_heap_fail_after(n); break;
        case ZelFault::HeapOnce: zel_oe_heap_fail_once_after(n); break;
        case ZelFault::Write: zel_oe_file_write_fault_set(n); break;
        case ZelFault::Open: zel_oe_file_open_fault_set(n); break;
        case ZelFault::Read: zel_oe_file_read_fault_set(n); break;
        case ZelFault::Socket: zel_oe_sock_fault_set(ZEL_OE_SOCK_FAULT_ALL, n); break;
    }
}

}  // namespace

std::string ZelFaultRun::Text() const {
    std::string t = message;
    for (const std::string *m : {&message2, &message3})
        if (!m->empty()) t += (t.empty() ? "" : " | ") + *m;
    return t;
}

const char *ZelFaultName(ZelFault fault) {
    switch (fault) {
        case ZelFault::Heap: return "heap";
        case ZelFault::HeapOnce: return "heap once";
        case ZelFault::Write: return "write";
        case ZelFault::Open: return "open";
        case ZelFault::Read: return "read";
        case ZelFault::Socket: return "socket";
    }
    return "?";
}

ZelPoolFull::ZelPoolFull(Zel_Poolmem_Desc *type) {
    EXPECT_NE(type, nullptr) << "the type is defined at start-up: call zel_mem_init first";
    if (type == nullptr) return;
    // With the heap refusing, the pool hands out exactly what it holds (its
    // free list, the thread's cache, the unused tail of its block) and then
    // fails: that failure is the point the holder makes reachable.
    // (Registering returns the handler registered, not the one it replaces.)
    const Zel_Error_Handler old = Zel_Error_Recov_Handler_Get();
    Zel_Error_Reg_Recov_Handler(zell_silent);
    zel_oe_heap_fail_after(0);
    for (;;) {
        void *o = Zel_Alloc_Object(type);
        if (o == nullptr) break;
        held_.push_back(o);
    }
    zel_oe_heap_fail_after(-1);
    Zel_Error_Reg_Recov_Handler(old);
}

ZelPoolFull::~ZelPoolFull() {
    for (void *o : held_) Zel_Poolmem_Dealloc(o);
}

void ZelFaultPointsPrint(const char *what, ZelFault fault, int points) {
    printf("fault points: %s %s %d\n", what, ZelFaultName(fault), points);
    ::testing::Test::RecordProperty(std::string(ZelFaultName(fault)) + "_fault_points", points);
}

ZelLiveMemory ZelLiveMemoryNow() {
    // The reserve is released at the start of a report and taken again
    // after it; leaving it out keeps reports from looking like leaks.
    Zel_Error_Reserve_Release();
    ZelLiveMemory m;
    m.general_bytes = zel_mem_genmem_total();
    for (Zel_Ll_Cell *c = ZelI_Catmem_Desc_List.head; c != nullptr; c = c->next) {
        const Zel_Catmem_Desc *d = static_cast<const Zel_Catmem_Desc *>(c->element);
        m.categorized_blocks += d->allocations - d->deallocations;
        m.categorized_elements += d->live_elements;
    }
    for (Zel_Ll_Cell *c = ZelI_Obstate_List.head; c != nullptr; c = c->next)
        m.pooled_objects += static_cast<const Zel_Poolmem_Desc *>(c->element)->in_use;
    // A type counts the free objects in the threads' caches as in use: they
    // are the allocator's, not the callers' (a refill during a run moves a
    // batch there).
    zel_mem_threads_lock();
    for (Zel_Mem_Thread *t = zel_mem_threads_first(); t != nullptr; t = t->next)
        for (const Zel_Pool_Cache &c : t->pools) m.pooled_objects -= c.count.load(std::memory_order_relaxed);
    zel_mem_threads_unlock();
    return m;
}

std::string ZelLiveMemoryText(const ZelLiveMemory &m) {
    return "general " + std::to_string(m.general_bytes) + " bytes, categorized " +
           std::to_string(m.categorized_blocks) + " blocks of " + std::to_string(m.categorized_elements) +
           " elements, pooled " + std::to_string(m.pooled_objects) + " objects";
}

int ZelFaultLoop(ZelFault fault, const std::function<void(int64_t)> &body,
                 const std::function<void(const ZelFaultRun &)> &check, const ZelFaultLoopOptions &options) {
    // The library's memory start-up is done first, as a client's Zel_Open
    // does it: what it keeps for good is not the body's.
    zel_mem_init();
    // (Registering returns the handler registered, not the one it replaces.)
    const Zel_Error_Handler old = Zel_Error_Recov_Handler_Get();
    Zel_Error_Reg_Recov_Handler(zell_silent);
    int exercised = 0;
    bool completed = false;
    for (int64_t n = 0; n <= options.limit; n += options.step) {
        SCOPED_TRACE(std::string(ZelFaultName(fault)) + " fault at " + std::to_string(n));
        const ZelLiveMemory before = ZelLiveMemoryNow();
        const int64_t refused = zell_injected(fault);
        zell_reports = 0;
        zell_title.clear();
        zell_package.clear();
        zell_message.clear();
        zell_message2.clear();
        zell_message3.clear();
        zell_arm(fault, n);
        body(n);
        zell_arm(fault, -1);
        const ZelFaultRun run{n,
                              zell_injected(fault) > refused,
                              zell_reports,
                              zell_title,
                              zell_package,
                              zell_message,
                              zell_message2,
                              zell_message3};
        check(run);
        if (options.balanced) {
            const ZelLiveMemory after = ZelLiveMemoryNow();
            EXPECT_EQ(after, before) << "lost or kept: before " << ZelLiveMemoryText(before) << "; after "
                                     << ZelLiveMemoryText(after);
        }
#ifdef ZELL_LSAN
        EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "unreachable heap blocks";
#endif
        if (::testing::Test::HasFatalFailure()) break;
        if (!run.injected) {
            completed = true;
            break;
        }
        ++exercised;
    }
    Zel_Error_Reg_Recov_Handler(old);
    EXPECT_TRUE(completed) << "no run of the body completed by fault point " << options.limit;
    return exercised;
}
