// Categorized memory: blocks of elements of a registered category, with a
// category-and-tag header and per-category counts.

#include "zel_catmem.h"

#include <stdio.h>
#include <string.h>

#include "core/zel_report.h"
#include "memory/zel_mem_int.h"
#include "platform/zel_oe_heap.h"
#include "zel_error.h"
#include "zel_genmem.h"
#include "zel_ll.h"
#include "zel_tl.h"
#include "zel_unimem.h"

// Keeps a name-ordered list of categories and hands out blocks of elements counted against them.
// Registering a name yields a descriptor, which allocation writes into the block's header together
// with a tag and the element count. Deallocation needs only the block address: it reads the
// descriptor and count back from that header and reverses the same counters. The statistics are
// worked out from those counters by walking the list. When the optimized mode is off, blocks come
// straight from the general allocator and carry no category accounting.
Zel_Ll ZelI_Catmem_Desc_List = {0, nullptr, nullptr, nullptr, 0, 0};

namespace {

// Byte order of names; the category list is kept ascending by it.
int zel_catmem_insert_test(void *a, void *b) {
    // The sign is turned round for the ordered list: "alpha" against "beta" gives a negative
    // strcmp and so 1, meaning already in order.
    const int c = strcmp(static_cast<Zel_Catmem_Desc *>(a)->name, static_cast<Zel_Catmem_Desc *>(b)->name);
    return c < 0 ? 1 : (c > 0 ? -1 : 0);
}

// The category named exactly name, or null.
Zel_Catmem_Desc *zell_find(const char *name) {
    // Registered names never exceed this length. Without the check, the copy into the key could be
    // cut short and match a different category.
    if (strlen(name) > ZELC_CATMEM_NAME_MAX) return nullptr;
    Zel_Catmem_Desc key;
    memset(&key, 0, sizeof key);
    snprintf(key.name, sizeof key.name, "%s", name);
    Zel_Ll_Cell *first = nullptr, *last = nullptr;
    int fp = 0, lp = 0;
    if (Zel_Ll_Ordered_Search(&ZelI_Catmem_Desc_List, zel_catmem_insert_test, &key, &first, &last, &fp, &lp) != 1)
        return nullptr;
    return static_cast<Zel_Catmem_Desc *>(first->element);
}

// A live block of a category (neither general nor pooled) is taken and
// keeps its count with the released tag.
bool zell_take_live(uintptr_t w1, uintptr_t w2, uintptr_t *freed) {
    // The general mark sits in the second header word and the pool mark in the first, so both are
    // ruled out before the tag is trusted. Constant blocks fail the tag test, which is what keeps
    // them from being released.
    if (w2 == ZELC_GENMEM_MARK || w1 == ZELC_POOLMEM_MARK || zel_catmem_tag(w2) != kZelCatTagLive) return false;
    *freed = (kZelCatTagFreed << kZelCatTagShift) | zel_catmem_count(w2);
    return true;
}

void zell_refuse(int category, const char *m1, const char *m2) {
    Zel_Error_Print(category, zel_catmem_package, m1, m2, nullptr);
}

}  // namespace

// Registering a known name again with the same or a smaller element size returns the existing
// descriptor, whose size stays unchanged. On failure *out is set to null, except for a null name,
// which returns before touching it.
int Zel_Catmem_Register_Core(const char *name, int element_size, Zel_Catmem_Proc proc, Zel_Catmem_Desc **out,
                             int constant) {
    (void)proc;
    if (name == nullptr) return -1;
    zel_mem_ensure();
    const size_t len = strlen(name);
    if (len > ZELC_CATMEM_NAME_MAX) {
        Zel_Error_Print(ZELD_ERROR_DIAG, zel_catmem_package,
                        "Categorized memory descriptor name too long (truncated):", name, nullptr);
        // Keeps the end of the name, not the start: one that is 5 characters too long loses its
        // first 5. Long names with the same ending therefore share a category.
        name += len - ZELC_CATMEM_NAME_MAX;
    }
    if (element_size <= 0) {
        Zel_Error_Print(ZELD_ERROR_RECOVER, zel_catmem_package,
                        "Categorized memory element size must be positive:", name, nullptr);
        if (out) *out = nullptr;
        return -1;
    }
    if (Zel_Catmem_Desc *d = zell_find(name)) {
        // A larger element size is refused (the category's blocks would be
        // too small for it); the constant flag stays as first registered.
        if (element_size > d->element_size) {
            Zel_Error_Print(ZELD_ERROR_RECOVER, zel_catmem_package,
                            "Categorized memory descriptor registered again with a larger element size:", name,
                            nullptr);
            if (out) *out = nullptr;
            return -1;
        }
        if (out) *out = d;
        return 1;
    }
    // The counters are not set below, so they rely on this memory arriving zeroed.
    auto *d = static_cast<Zel_Catmem_Desc *>(Zel_Alloc_Memory((int)sizeof(Zel_Catmem_Desc)));
    if (d == nullptr) {
        if (out) *out = nullptr;
        return -1;  // Zel_Alloc_Memory reported the exhaustion
    }
    snprintf(d->name, sizeof d->name, "%s", name);
    d->element_size = element_size;
    d->flags = constant ? ZELD_CATMEM_CONSTANT : 0u;
    Zel_Ll_Init(&d->source_list);
    Zel_Ll_Init(&d->sink_list);
    // The insertion is judged by whether the list grew; if it did not, the descriptor belongs to
    // no list and is freed here.
    const int32_t before = ZelI_Catmem_Desc_List.count;
    Zel_Ll_Ordered_Insert(&ZelI_Catmem_Desc_List, zel_catmem_insert_test, d);
    if (ZelI_Catmem_Desc_List.count == before) {  // no cell: the pool reported it
        Zel_Dealloc_Memory(d);
        if (out) *out = nullptr;
        return -1;
    }
    if (out) *out = d;
    return 1;
}

int Zel_Catmem_Register(const char *name, int element_size, Zel_Catmem_Proc proc, Zel_Catmem_Desc **out) {
    return Zel_Catmem_Register_Core(name, element_size, proc, out, 0);
}

// Blocks of a category first registered this way are tagged constant, and Zel_Catmem_Dealloc
// refuses them.
int Zel_Catmem_Register_Const(const char *name, int element_size, Zel_Catmem_Proc proc, Zel_Catmem_Desc **out) {
    return Zel_Catmem_Register_Core(name, element_size, proc, out, 1);
}

void *Zel_Catmem_Alloc(Zel_Catmem_Desc *desc, int count) {
    zel_mem_ensure();
    if (desc == nullptr) {
        Zel_Error_Print(ZELD_ERROR_DIAG, zel_mem_package, "Zel_Catmem_Alloc requested to allocate 0 bytes.",
                        "Request failed.", nullptr);
        return nullptr;
    }
    // Widened before multiplying: 70000 elements of 70000 bytes make 4,900,000,000, which would
    // overflow 32 bits.
    const int64_t bytes = (int64_t)count * desc->element_size;
    if (bytes == 0) {
        Zel_Error_Print(ZELD_ERROR_DIAG, zel_mem_package, "Zel_Catmem_Alloc requested to allocate 0 bytes.",
                        "Request failed.", nullptr);
        return nullptr;
    }
    // The count shares a header word with the tag, so it must stay within its limit. The byte
    // limit leaves room for the header, so the later casts of bytes and total to int cannot
    // overflow.
    if (count < 0 || count > ZELC_CATMEM_MAX_COUNT || bytes > INT32_MAX - 2 * ZELC_MEM_HEADER_SIZE) {
        Zel_Error_Print(
            ZELD_ERROR_DIAG, zel_mem_package,
            Zel_Report_Text("Zel_Catmem_Alloc requested %d elements of %d bytes.", count, desc->element_size),
            "Request failed.", nullptr);
        return nullptr;
    }
    // Such a block has no category header, and Zel_Catmem_Dealloc makes the same test, so the mode
    // must be the same when the block is released.
    if (!zel_mem_optimized()) {
        // Zel_Alloc_Memory reports an exhaustion itself.
        return Zel_Alloc_Memory((int)bytes);
    }
    const size_t total = (size_t)bytes + ZELC_MEM_HEADER_SIZE;
    const uintptr_t tag = (desc->flags & ZELD_CATMEM_CONSTANT) ? kZelCatTagConst : kZelCatTagLive;
    char *raw = nullptr;
    // The choice depends on the payload size without the header. The slab allocator receives both
    // header words and returns the payload address, so raw is stepped back to the header to match
    // the heap path.
    const bool from_slab = (size_t)bytes <= kZelSlabMaxBytes;
    if (from_slab) {
        auto *p = static_cast<char *>(
            zel_mem_slab_alloc((size_t)bytes, (uintptr_t)desc, (tag << kZelCatTagShift) | (uintptr_t)count));
        if (p != nullptr) raw = p - ZELC_MEM_HEADER_SIZE;
    } else if ((raw = static_cast<char *>(zel_oe_heap_alloc(total))) != nullptr) {
        // Cleared after it is registered (only the header is read by others).
        auto *h = reinterpret_cast<Zel_Mem_Header *>(raw);
        // Both words must be in place before zel_mem_live_add makes the block visible to others.
        h->w1 = (uintptr_t)desc;
        h->w2 = (tag << kZelCatTagShift) | (uintptr_t)count;
        if (!zel_mem_live_add(raw + ZELC_MEM_HEADER_SIZE)) {
            // A block that could not be registered is given back and treated as an exhaustion,
            // since deallocation would not find it later.
            zel_oe_heap_free(raw);
            raw = nullptr;
        } else {
            memset(raw + ZELC_MEM_HEADER_SIZE, 0, (size_t)bytes);
            zel_mem_watermark_raise(raw);
        }
    }
    if (raw != nullptr) {
        // The total includes the header for slab and heap blocks alike, and deallocation subtracts
        // the same sum: 10 elements of 24 bytes count as 240 plus ZELC_MEM_HEADER_SIZE.
        zel_mem_heap_add((int64_t)total);
        zel_mem_count(&desc->live_elements, count);
        zel_mem_count(&desc->allocations, 1);
        zel_mem_track(&desc->source_list, desc->name, count);
    }
    if (raw == nullptr) {
        Zel_Unimem_Alloc_Error_Print((int)total);
        return nullptr;
    }
    return raw + ZELC_MEM_HEADER_SIZE;
}

int Zel_Catmem_Dealloc(void *block) {
    zel_mem_ensure();
    if (block == nullptr) {
        zell_refuse(ZELD_ERROR_DIAG, "Illegal attempt to deallocate categorized memory.", "Memory address is NIL.");
        return -1;
    }
    // General memory only: the general allocator judges the address.
    if (!zel_mem_optimized()) return Zel_Dealloc_Memory(block);
    uintptr_t w1 = 0, w2 = 0;
    bool released = false;
    // The slabs are asked first, and the live table only if they do not know the address. Either
    // way zell_take_live decides, and w1 and w2 keep the header words for the accounting or for
    // the refusal message.
    const int in_slab = zel_mem_slab_release(block, zell_take_live, &w1, &w2, &released);
    if (released || (in_slab == 0 && zel_mem_live_take(block, zell_take_live, true, &w1, &w2))) {
        auto *desc = reinterpret_cast<Zel_Catmem_Desc *>(w1);
        const uintptr_t count = zel_catmem_count(w2);
        // Rebuilt from the header count and the descriptor, so a category's element size must not
        // change while it has blocks.
        const size_t total = count * (size_t)desc->element_size + ZELC_MEM_HEADER_SIZE;
        zel_mem_count(&desc->live_elements, -(int64_t)count);
        zel_mem_count(&desc->deallocations, 1);
        zel_mem_heap_add(-((int64_t)total));
        // Only a heap block is still to be freed; a slab block was already released above. The
        // tracking that follows uses the saved words, not the block.
        if (!released) zel_oe_heap_free(static_cast<char *>(block) - ZELC_MEM_HEADER_SIZE);
        zel_mem_track(&desc->sink_list, desc->name, (int64_t)count);
        return 1;
    }
    // The marks of the other allocators are tested before the tag, because in their blocks these
    // words do not hold a category tag.
    if (w2 == ZELC_GENMEM_MARK) {
        zell_refuse(ZELD_ERROR_DIAG, "Illegal use of categorized memory deallocator.",
                    "Memory address issued by general allocator.");
    } else if (w1 == ZELC_POOLMEM_MARK) {
        zell_refuse(ZELD_ERROR_DIAG, "Illegal use of categorized memory deallocator.",
                    "Memory address issued by pooled allocator.");
    } else if (zel_catmem_tag(w2) == kZelCatTagFreed) {
        zell_refuse(ZELD_ERROR_DIAG, "Illegal use of categorized memory deallocator:",
                    zel_report_keep("Address has already been deallocated."));
    } else if (zel_catmem_tag(w2) == kZelCatTagConst) {
        zell_refuse(ZELD_ERROR_RECOVER, "Illegal use of categorized memory deallocator.",
                    "Memory address is a constant memory block.");
    } else {
        zell_refuse(ZELD_ERROR_DIAG, "Illegal use of categorized memory deallocator.",
                    "Memory address issued by unknown method.");
    }
    return -1;
}

// On failure *out is set to null, so a stale descriptor is not left with the caller.
int Zel_Catmem_Name_To_Desc(const char *name, Zel_Catmem_Desc **out) {
    zel_mem_ensure();
    Zel_Catmem_Desc *d = name ? zell_find(name) : nullptr;
    if (out) *out = d;
    return d ? 1 : -1;
}

// The two totals are kilobytes, not numbers of categories: one for those reaching the threshold,
// one for the rest. A null list still yields both totals.
void Zel_Catmem_Stats_List(Zel_Ll *list, int *listed, int *unlisted, int threshold, int detail) {
    zel_mem_ensure();
    int64_t in = 0, out = 0;
    if (list) Zel_Ll_Init(list);
    Zel_Mem_Guard guard;
    for (Zel_Ll_Cell *c = ZelI_Catmem_Desc_List.head; c != nullptr; c = c->next) {
        const auto *d = static_cast<const Zel_Catmem_Desc *>(c->element);
        // The counters are loaded one by one without ordering, so figures taken during allocations
        // may be slightly out of step with each other.
        const int64_t live = __atomic_load_n(&d->live_elements, __ATOMIC_RELAXED);
        const int64_t allocations = __atomic_load_n(&d->allocations, __ATOMIC_RELAXED);
        const int64_t deallocations = __atomic_load_n(&d->deallocations, __ATOMIC_RELAXED);
        // Live elements at their size, plus one header for each block not yet released.
        const int64_t bytes = live * d->element_size + (allocations - deallocations) * (int64_t)ZELC_MEM_HEADER_SIZE;
        // Rounded up per category, so 1 byte counts as 1 and 1025 bytes as 2. An empty category
        // gives 0 and is listed only if the threshold is 0 or less.
        const int64_t kb = (bytes + 1023) / 1024;
        if (kb < threshold) {
            out += kb;
            continue;
        }
        in += kb;
        if (list == nullptr) continue;
        char line[ZELC_TL_LINE_SIZE];
        if (detail == 1)
            snprintf(line, sizeof line, "%-32s%9d%9lld%9lld%9s%9lld%9s%9lld%11lld", d->name, d->element_size,
                     (long long)allocations, (long long)deallocations, "-", (long long)live, "-", (long long)live,
                     (long long)kb);
        else
            snprintf(line, sizeof line, "%-32s%9d%9lld%9s%9lld%11lld", d->name, d->element_size, (long long)live, "-",
                     (long long)live, (long long)kb);
        Zel_Textlist_Append(list, line, ZELD_TL_END);
    }
    if (listed) *listed = (int)in;
    if (unlisted) *unlisted = (int)out;
}
