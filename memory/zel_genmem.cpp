// The general memory allocator: blocks with a size-and-mark header, and the
// raw memory operations.

#include "zel_genmem.h"

#include <stdio.h>
#include <string.h>

#include "core/zel_report.h"
#include "memory/zel_mem_int.h"
#include "memory/zel_mem_threads.h"
#include "platform/zel_oe_heap.h"
#include "zel_error.h"
#include "zel_unimem.h"

// The counts written on every operation each have a cache line of their own,
// away from the flags every thread reads.
// ZelI_Genmem_Total is written by the main thread at every general
// allocation and release: it is given a whole cache line, so that no
// variable other threads read on their own allocations sits beside it.
__asm__(
    ".section .bss.zel_genmem_total,\"aw\",@nobits\n"
    ".balign 64\n"
    ".globl ZelI_Genmem_Total\n"
    ".type ZelI_Genmem_Total, @object\n"
    ".size ZelI_Genmem_Total, 8\n"
    "ZelI_Genmem_Total:\n"
    ".zero 64\n"
    ".previous\n");
void *ZelI_Malloc_Base_Ptr = nullptr;
alignas(64) void *ZelI_Malloc_High_Ptr = nullptr;
alignas(64) Zel_Mutex ZelI_Mem_Alloc_Mutex = nullptr;
Zel_Ll ZelI_Genmem_Src_List = {0, nullptr, nullptr, nullptr, 0, 0};
Zel_Ll ZelI_Genmem_Snk_List = {0, nullptr, nullptr, nullptr, 0, 0};

alignas(64) std::atomic<int> zel_mem_threads_flag{0};
Zel_Mem_Line_Count zel_mem_heap_bytes;

namespace {}  // namespace

void zel_mem_threads_started(void) {
    zel_mem_ensure();
    zel_mem_threads_flag.store(1);
}

void zel_mem_watermark_raise(const void *p) {
    void *high = __atomic_load_n(&ZelI_Malloc_High_Ptr, __ATOMIC_RELAXED);
    while ((uintptr_t)p > (uintptr_t)high)
        if (__atomic_compare_exchange_n(&ZelI_Malloc_High_Ptr, &high, const_cast<void *>(p), true, __ATOMIC_RELAXED,
                                        __ATOMIC_RELAXED))
            break;
}

namespace {

bool zell_take_general(uintptr_t, uintptr_t w2, uintptr_t *freed) {
    *freed = ZELC_MEM_FREED_MARK;
    return w2 == ZELC_GENMEM_MARK;
}
// A reallocation moves the block: its old address is not released.
bool zell_take_moving(uintptr_t, uintptr_t w2, uintptr_t *keep) {
    *keep = w2;
    return w2 == ZELC_GENMEM_MARK;
}

}  // namespace

void zel_mem_watermark_init(void) {
    if (ZelI_Malloc_Base_Ptr != nullptr) return;
    ZelI_Malloc_Base_Ptr = zel_oe_heap_calloc(8);
    if ((uintptr_t)ZelI_Malloc_Base_Ptr > (uintptr_t)ZelI_Malloc_High_Ptr) ZelI_Malloc_High_Ptr = ZelI_Malloc_Base_Ptr;
}

namespace {
char *zell_raw_alloc(size_t size, bool moving = false);
}

void *Zel_Alloc_Memory(int size) {
    zel_mem_ensure();
    if (size <= 0) {
        zel_report(ZELD_ERROR_RECOVER, zel_mem_package, "allocation of memory failed; request = %u bytes",
                   (unsigned)size);
        return nullptr;
    }
    const size_t total = (size_t)size + ZELC_MEM_HEADER_SIZE;
    char *raw = zell_raw_alloc((size_t)size);
    if (raw != nullptr) {
        zel_mem_genmem_add((int64_t)total);
        zel_mem_heap_add((int64_t)total);
        zel_mem_track_general(&ZelI_Genmem_Src_List, (int64_t)total);
    }
    if (raw == nullptr) {
        Zel_Unimem_Alloc_Error_Print(size);
        return nullptr;
    }
    return raw + ZELC_MEM_HEADER_SIZE;
}

namespace {

// A general block of size bytes (header written, registered): its header
// address, or null.  Small blocks come from the slabs (zero-filled, the
// watermark raised when the slab was made), larger ones from the heap with
// an entry in the registry; these are cleared and raise the watermark
// unless the block is the new place of a reallocated one (moving).
char *zell_raw_alloc(size_t size, bool moving) {
    if (size <= kZelSlabMaxBytes) {
        auto *p = static_cast<char *>(zel_mem_slab_alloc(size, (uintptr_t)size, ZELC_GENMEM_MARK));
        if (p == nullptr) return nullptr;
        return p - ZELC_MEM_HEADER_SIZE;
    }
    const size_t total = size + ZELC_MEM_HEADER_SIZE;
    // The block is cleared after it is registered: only its header is
    // read by other threads, and the registry's lock then waits for fewer
    // pending stores.
    auto *raw = static_cast<char *>(zel_oe_heap_alloc(total));
    if (raw != nullptr) {
        auto *h = reinterpret_cast<Zel_Mem_Header *>(raw);
        h->w1 = (uintptr_t)size;
        h->w2 = ZELC_GENMEM_MARK;
        if (!zel_mem_live_add(raw + ZELC_MEM_HEADER_SIZE)) {
            zel_oe_heap_free(raw);
            raw = nullptr;
        } else {
            if (!moving) {
                memset(raw + ZELC_MEM_HEADER_SIZE, 0, size);
                zel_mem_watermark_raise(raw);
            }
        }
    }
    return raw;
}

}  // namespace

void *Zel_Realloc_Memory(void *block, int size) {
    if (block == nullptr) return Zel_Alloc_Memory(size);
    zel_mem_ensure();
    uintptr_t w1 = 0, w2 = 0;
    if (size < 0) {
        // A negative size would shrink below the header.
        zel_mem_probe(block, &w1, &w2, nullptr);
        if (w2 != ZELC_GENMEM_MARK) {
            zel_mem_report_foreign("Illegal attempt to use general memory reallocator.",
                                   zel_mem_foreign_name(w1, w2, false));
            return nullptr;
        }
        Zel_Unimem_Realloc_Error_Print(size);
        return nullptr;
    }
    if (zel_mem_map_lookup(block) & 1) {
        // A slab block moves to a new block of the new size (or stays when
        // its class holds it).
        if (!zel_mem_probe(block, &w1, &w2, nullptr) || w2 != ZELC_GENMEM_MARK) {
            zel_mem_report_foreign("Illegal attempt to use general memory reallocator.",
                                   zel_mem_foreign_name(w1, w2, false));
            return nullptr;
        }
        const int64_t change = (int64_t)size - (int64_t)w1;
        if ((size_t)size <= zel_mem_slab_room(block) && size > 0) {
            __atomic_store_n(&zel_mem_header(block)->w1, (uintptr_t)size, __ATOMIC_RELAXED);
            zel_mem_genmem_add(change);
            zel_mem_heap_add(change);
            zel_mem_track_general(&ZelI_Genmem_Src_List, (int64_t)size + ZELC_MEM_HEADER_SIZE);
            return block;
        }
        char *raw = zell_raw_alloc((size_t)size, true);
        if (raw == nullptr) {
            Zel_Unimem_Realloc_Error_Print(size);
            return nullptr;
        }
        memcpy(raw + ZELC_MEM_HEADER_SIZE, block, (size_t)(w1 < (uintptr_t)size ? w1 : (uintptr_t)size));
        bool released = false;
        zel_mem_slab_release(block, zell_take_general, &w1, &w2, &released);
        zel_mem_genmem_add(change);
        zel_mem_heap_add(change);
        zel_mem_track_general(&ZelI_Genmem_Src_List, (int64_t)size + ZELC_MEM_HEADER_SIZE);
        return raw + ZELC_MEM_HEADER_SIZE;
    }
    // The block leaves the registry while it moves, so that no other
    // release can take it meanwhile.  Its new block is made and registered
    // before anything moves: when either fails, the old block goes back to
    // the room it kept in the registry, unchanged.
    if (!zel_mem_live_take(block, zell_take_moving, false, &w1, &w2)) {
        zel_mem_report_foreign("Illegal attempt to use general memory reallocator.",
                               zel_mem_foreign_name(w1, w2, false));
        return nullptr;
    }
    const size_t old_total = (size_t)w1 + ZELC_MEM_HEADER_SIZE;
    const size_t total = (size_t)size + ZELC_MEM_HEADER_SIZE;
    char *fresh = zell_raw_alloc((size_t)size, true);
    if (fresh == nullptr) {
        zel_mem_live_settle(block, true);
        Zel_Unimem_Realloc_Error_Print(size);
        return nullptr;
    }
    memcpy(fresh + ZELC_MEM_HEADER_SIZE, block, (size_t)(w1 < (uintptr_t)size ? w1 : (uintptr_t)size));
    zel_mem_live_settle(block, false);
    zel_oe_heap_free(static_cast<char *>(block) - ZELC_MEM_HEADER_SIZE);
    zel_mem_genmem_add((int64_t)total - (int64_t)old_total);
    zel_mem_heap_add((int64_t)total - (int64_t)old_total);
    zel_mem_track_general(&ZelI_Genmem_Src_List, (int64_t)total);
    return fresh + ZELC_MEM_HEADER_SIZE;
}

int Zel_Dealloc_Memory(void *block) {
    if (block == nullptr) {
        Zel_Error_Print(ZELD_ERROR_DIAG, zel_mem_package_short, "Illegal attempt to deallocate memory.",
                        "Memory address is NIL", nullptr);
        return -1;
    }
    zel_mem_ensure();
    uintptr_t w1 = 0, w2 = 0;
    bool released = false;
    if (zel_mem_slab_release(block, zell_take_general, &w1, &w2, &released) == 1) {
        if (released) {
            const size_t total = (size_t)w1 + ZELC_MEM_HEADER_SIZE;
            zel_mem_genmem_add(-((int64_t)total));
            zel_mem_heap_add(-((int64_t)total));
            zel_mem_track_general(&ZelI_Genmem_Snk_List, (int64_t)total);
            return 1;
        }
    } else if (zel_mem_live_take(block, zell_take_general, true, &w1, &w2)) {
        const size_t total = (size_t)w1 + ZELC_MEM_HEADER_SIZE;
        zel_mem_genmem_add(-((int64_t)total));
        zel_mem_heap_add(-((int64_t)total));
        zel_oe_heap_free(static_cast<char *>(block) - ZELC_MEM_HEADER_SIZE);
        zel_mem_track_general(&ZelI_Genmem_Snk_List, (int64_t)total);
        return 1;
    }
    zel_mem_report_foreign("Illegal attempt to use general memory deallocator.", zel_mem_foreign_name(w1, w2, false));
    return -1;
}

void Zel_Mem_Prot_Enable(void) {
    zel_mem_ensure();
    __atomic_store_n(&ZelE_Mem_Protect_Enable, 1, __ATOMIC_RELAXED);
    zel_mem_threads_flag.store(1);
}

int64_t Zel_Memory_In_Use(void) { return zel_mem_heap_total(); }

void *Zel_Copy_Memory(const void *source, void *destination, int length) {
    if (source != destination && length > 0 && source != nullptr && destination != nullptr)
        memmove(destination, source, (size_t)length);
    return destination;
}

int Zel_Invert_Memory(void *region, int length) {
    if (region == nullptr || length <= 0) return length > 0 ? length / 2 : 0;
    auto *b = static_cast<unsigned char *>(region);
    for (int i = 0; i < length / 2; ++i) {
        const unsigned char t = b[i];
        b[i] = b[length - 1 - i];
        b[length - 1 - i] = t;
    }
    return length / 2;
}

void *Zel_Memory_Insert(void *start, int region_size, void *at, int length, int mode) {
    auto *s = static_cast<char *>(start);
    auto *p = static_cast<char *>(at);
    if (s == nullptr || p == nullptr || region_size < 0 || length < 0 || p < s || p > s + region_size) return nullptr;
    size_t moved = (size_t)(s + region_size - p);
    if (mode == 1) {
        // region_size counts the gap: the last length bytes fall off.
        if ((size_t)length > (size_t)(s + region_size - p)) length = (int)(s + region_size - p);
        moved -= (size_t)length;
    }
    if (length == 0) return at;
    memmove(p + length, p, moved);
    memset(p, 0, (size_t)length);
    return at;
}

void *Zel_Memory_Remove(void *start, int region_size, void *at, int length) {
    auto *s = static_cast<char *>(start);
    auto *p = static_cast<char *>(at);
    if (s == nullptr || p == nullptr || region_size < 0 || length < 0 || p < s || p + length > s + region_size)
        return nullptr;
    memmove(p, p + length, (size_t)(s + region_size - (p + length)));
    return at;
}
