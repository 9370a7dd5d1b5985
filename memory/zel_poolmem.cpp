// Pooled object memory: fixed-size objects carved from page-aligned blocks,
// with a doubly linked LIFO free list per type.

#include "zel_poolmem.h"

#include <stdio.h>
#include <string.h>

#include "memory/zel_mem_int.h"
#include "platform/zel_oe_heap.h"
#include "zel_error.h"
#include "zel_genmem.h"
#include "zel_ll.h"
#include "zel_tl.h"
#include "zel_unimem.h"

Zel_Ll ZelI_Obstate_List = {0, nullptr, nullptr, nullptr, 0, 0};

namespace {

const char kPackage[] = "Zel (Quintara)";
const char kPoolmem[] = "zel_poolmem";
constexpr size_t kPage = 4096;
constexpr unsigned kMaxObject = 1u << 28;
constexpr size_t kSlotsOffset = (sizeof(Zel_Poolmem_Block) + 15) & ~(size_t)15;

// Free objects keep their list links in their first two words (header
// addresses of the neighbours).
struct Zell_Links {
    char *prev;
    char *next;
};
inline Zell_Links *zell_links(char *header) { return reinterpret_cast<Zell_Links *>(header + ZELC_MEM_HEADER_SIZE); }
// Clears a slot's object area (a multiple of 16 bytes, 16-aligned).
inline void zell_clear(char *p, int bytes) {
    if (bytes > 128) {
        memset(p, 0, (size_t)bytes);
        return;
    }
    auto *w = reinterpret_cast<uint64_t *>(p);
    for (int i = 0; i < bytes / 8; ++i) w[i] = 0;
}
inline char *zell_slots(Zel_Poolmem_Block *b) { return reinterpret_cast<char *>(b) + kSlotsOffset; }

int zel_poolmem_insert_test(void *a, void *b) {
    const int c = strcmp(static_cast<Zel_Poolmem_Desc *>(a)->name, static_cast<Zel_Poolmem_Desc *>(b)->name);
    return c < 0 ? 1 : (c > 0 ? -1 : 0);
}

Zel_Poolmem_Desc *zell_find(const char *name) {
    if (strlen(name) > ZELC_POOLMEM_NAME_MAX) return nullptr;
    Zel_Poolmem_Desc key;
    memset(&key, 0, sizeof key);
    snprintf(key.name, sizeof key.name, "%s", name);
    Zel_Ll_Cell *first = nullptr, *last = nullptr;
    int fp = 0, lp = 0;
    if (Zel_Ll_Ordered_Search(&ZelI_Obstate_List, zel_poolmem_insert_test, &key, &first, &last, &fp, &lp) != 1)
        return nullptr;
    return static_cast<Zel_Poolmem_Desc *>(first->element);
}

size_t zell_block_bytes(const Zel_Poolmem_Desc *d, int n) {
    const size_t raw = kSlotsOffset + (size_t)n * (size_t)d->slot_stride;
    return (raw + kPage - 1) & ~(kPage - 1);
}

// A new zero-filled block of n slots, registered, or null.
Zel_Poolmem_Block *zell_block_new(Zel_Poolmem_Desc *d, int n) {
    const size_t bytes = zell_block_bytes(d, n);
    auto *b = static_cast<Zel_Poolmem_Block *>(zel_oe_heap_calloc_aligned(kPage, bytes));
    if (b == nullptr) return nullptr;
    b->owner = d;
    b->capacity = n;
    b->bytes = bytes;
    if (!zel_mem_pool_block_add(b)) {
        zel_oe_heap_free(b);
        return nullptr;
    }
    zel_mem_watermark_raise(b);
    zel_mem_heap_add((int64_t)bytes);
    return b;
}

void zell_block_release(Zel_Poolmem_Desc *d, Zel_Poolmem_Block *b) {
    if (b->next == nullptr && b->prev == nullptr) return;  // the type's only block stays
    char *slots = zell_slots(b);
    for (int i = 0; i < b->handed; ++i) {
        char *h = slots + (size_t)i * (size_t)d->slot_stride;
        Zell_Links *l = zell_links(h);
        if (l->prev) zell_links(l->prev)->next = l->next;
        else d->free_head = l->next;
        if (l->next) zell_links(l->next)->prev = l->prev;
    }
    d->free_count -= b->handed;
    if (b->prev) b->prev->next = b->next;
    else d->block_head = b->next;
    if (b->next) b->next->prev = b->prev;
    if (d->current_block == b) d->current_block = d->block_head;
    zel_mem_pool_block_remove(b);
    zel_mem_quarantine_block(b, (uintptr_t)slots, (uintptr_t)(slots + (size_t)b->capacity * (size_t)d->slot_stride));
    zel_mem_heap_add(-((int64_t)b->bytes));
    zel_oe_heap_free(b);
}

// Whether a is the object address of a slot of block b (null: no).
inline bool zell_slot_in(const Zel_Poolmem_Block *b, const void *a) {
    if (b == nullptr) return false;
    const uintptr_t start = (uintptr_t)b + kSlotsOffset + ZELC_MEM_HEADER_SIZE;
    const uintptr_t p = (uintptr_t)a;
    if (p < start) return false;
    const uint64_t off = p - start;
    const Zel_Poolmem_Desc *d = b->owner;
    const uint64_t idx = (uint64_t)(((unsigned __int128)off * d->slot_reciprocal) >> 64);
    return idx < (uint64_t)b->capacity && off == idx * (uint64_t)d->slot_stride;
}

const char *zell_foreign_name(uintptr_t w1, uintptr_t w2) {
    if (w2 == ZELC_GENMEM_MARK) return "issued by general allocator";
    if (w1 == ZELC_MEM_FREED_MARK) return "deallocated";
    if (zel_catmem_tag(w2) == kZelCatTagLive) return "issued by categorized allocator";
    return "issued by unknown allocator";
}

// Releases a pooled object; desc null means "its own type".
int zell_dealloc(Zel_Poolmem_Desc *desc, void *object) {
    if (object == nullptr) {
        Zel_Error_Print(ZELD_ERROR_DIAG, "zel", "Illegal attempt to deallocate memory.", "Memory address is NIL",
                        nullptr);
        return -1;
    }
    uintptr_t w1 = 0, w2 = 0;
    const char *name = nullptr;
    {
        Zel_Mem_Guard guard;
        Zel_Poolmem_Block *b = nullptr;
        // Most releases return an object of the type's current block: that
        // block is checked here without the registry.
        if (desc != nullptr && zell_slot_in(desc->current_block, object)) {
            b = desc->current_block;
            w1 = zel_mem_header(object)->w1;
            w2 = zel_mem_header(object)->w2;
        } else {
            zel_mem_probe(object, &w1, &w2, &b, true);
        }
        if (w1 == ZELC_POOLMEM_MARK && b != nullptr) {
            Zel_Poolmem_Desc *d = b->owner;
            if (desc == nullptr || desc == d) {
                char *h = static_cast<char *>(object) - ZELC_MEM_HEADER_SIZE;
                d->deallocations += 1;
                zel_mem_header(object)->w1 = ZELC_MEM_FREED_MARK;
                Zell_Links *l = zell_links(h);
                l->prev = nullptr;
                l->next = static_cast<char *>(d->free_head);
                if (l->next) zell_links(l->next)->prev = h;
                d->free_head = h;
                d->in_use -= 1;
                d->free_count += 1;
                b->returned += 1;
                if (!d->dont_dealloc && b->returned == b->capacity) zell_block_release(d, b);
                zel_mem_track(&d->sink_list, d->name, 1);
                return 1;
            }
            name = "issued by pooled allocator for another object type";
        } else {
            name = zell_foreign_name(w1, w2);
        }
    }
    snprintf(ZelI_Error_String, ZELC_ERROR_STRING_SIZE, "Address is %s.", name);
    Zel_Error_Print(ZELD_ERROR_DIAG, "zel", "Illegal attempt to deallocate pooled memory.", ZelI_Error_String,
                    nullptr);
    return -1;
}

}  // namespace

size_t zel_poolmem_slots_offset(void) { return kSlotsOffset; }

int zel_poolmem_define(Zel_Poolmem_Desc **out, const char *name, unsigned size, int first, int grow) {
    Zel_Mem_Guard guard;
    if (Zel_Poolmem_Desc *existing = zell_find(name)) {
        *out = existing;
        return -1;
    }
    auto *d = static_cast<Zel_Poolmem_Desc *>(zel_oe_heap_calloc(sizeof(Zel_Poolmem_Desc)));
    if (d == nullptr) {
        guard.release();
        Zel_Unimem_Alloc_Error_Print((int)sizeof(Zel_Poolmem_Desc));
        *out = nullptr;
        return -1;
    }
    snprintf(d->name, sizeof d->name, "%s", name);
    if (size < ZELC_POOLMEM_MIN_OBJECT) size = ZELC_POOLMEM_MIN_OBJECT;
    d->object_size = (int32_t)size;
    d->slot_stride = (int32_t)(((size + 15u) & ~15u) + ZELC_MEM_HEADER_SIZE);
    d->slot_reciprocal = UINT64_MAX / (uint64_t)d->slot_stride + 1;
    d->grow_count = grow;
    d->first_count = first < 1 ? 1 : first;
    Zel_Ll_Init(&d->source_list);
    Zel_Ll_Init(&d->sink_list);
    if (zel_mem_optimized()) {
        Zel_Poolmem_Block *b = zell_block_new(d, d->first_count);
        if (b == nullptr) {
            const size_t bytes = zell_block_bytes(d, d->first_count);
            zel_oe_heap_free(d);
            guard.release();
            Zel_Unimem_Alloc_Error_Print((int)(bytes > INT32_MAX ? INT32_MAX : bytes));
            *out = nullptr;
            return -1;
        }
        d->current_block = b;
        d->block_head = b;
    }
    // Published before it is listed: the type list's own cells may come
    // from this very type (the list cell type at start-up).
    *out = d;
    const int32_t before = ZelI_Obstate_List.count;
    Zel_Ll_Ordered_Insert(&ZelI_Obstate_List, zel_poolmem_insert_test, d);
    if (ZelI_Obstate_List.count == before) {  // no cell: reported by the pool
        if (d->block_head) {
            zel_mem_pool_block_remove(d->block_head);
            zel_mem_heap_add(-((int64_t)d->block_head->bytes));
            zel_oe_heap_free(d->block_head);
        }
        zel_oe_heap_free(d);
        *out = nullptr;
        return -1;
    }
    return 1;
}

int Zel_Define_Object(Zel_Poolmem_Desc **out, const char *name, unsigned size, int first, int grow) {
    Zel_Poolmem_Desc *scratch = nullptr;
    if (out == nullptr) out = &scratch;
    if (name == nullptr) {
        Zel_Error_Print(ZELD_ERROR_RECOVER, kPoolmem, "Object memory descriptor name is NIL;",
                        "Cannot create new memory category.", nullptr);
        *out = nullptr;
        return -1;
    }
    if (size == 0) {
        Zel_Error_Print(ZELD_ERROR_DIAG, kPackage, "Zel_Define_Object requested to define object of 0 bytes.",
                        "Request failed.", nullptr);
        *out = nullptr;
        return -1;
    }
    if (size > kMaxObject || grow < 1 || first > (1 << 24) || grow > (1 << 24)) {
        snprintf(ZelI_Error_String, ZELC_ERROR_STRING_SIZE,
                 "Zel_Define_Object requested objects of %u bytes, %d in the first block, %d in each further block.",
                 size, first, grow);
        Zel_Error_Print(ZELD_ERROR_DIAG, kPackage, ZelI_Error_String, "Request failed.", nullptr);
        *out = nullptr;
        return -1;
    }
    const size_t len = strlen(name);
    if (len > ZELC_POOLMEM_NAME_MAX) {
        Zel_Error_Print(ZELD_ERROR_DIAG, kPoolmem, "Object memory descriptor name too long:", name,
                        "Truncating beginning of name.");
        name += len - ZELC_POOLMEM_NAME_MAX;
    }
    zel_mem_ensure();
    return zel_poolmem_define(out, name, size, first, grow);
}

Zel_Poolmem_Desc *Zel_Poolmem_Class_Option_Dont_Clear(Zel_Poolmem_Desc *desc) {
    if (desc) desc->dont_clear = 1;
    return desc;
}

Zel_Poolmem_Desc *Zel_Poolmem_Class_Option_Dont_Dealloc(Zel_Poolmem_Desc *desc) {
    if (desc) desc->dont_dealloc = 1;
    return desc;
}

void *Zel_Alloc_Object(Zel_Poolmem_Desc *desc) {
    zel_mem_ensure();
    if (desc == nullptr) {
        Zel_Error_Print(ZELD_ERROR_DIAG, kPackage, "Zel_Alloc_Object requested an object of no type.",
                        "Request failed.", nullptr);
        return nullptr;
    }
    if (!zel_mem_optimized()) {
        void *p = Zel_Alloc_Memory(desc->object_size);
        if (p == nullptr) Zel_Unimem_Alloc_Error_Print(desc->object_size);
        return p;
    }
    char *h;
    {
        Zel_Mem_Guard guard;
        if (desc->free_head != nullptr) {
            h = static_cast<char *>(desc->free_head);
            Zell_Links *l = zell_links(h);
            char *next = l->next;
            desc->free_head = next;
            if (next) zell_links(next)->prev = nullptr;
            desc->free_count -= 1;
            reinterpret_cast<Zel_Poolmem_Block *>(reinterpret_cast<Zel_Mem_Header *>(h)->w2)->returned -= 1;
            if (desc->dont_clear) {
                l->prev = l->next = nullptr;
            } else {
                zell_clear(h + ZELC_MEM_HEADER_SIZE, desc->slot_stride - (int)ZELC_MEM_HEADER_SIZE);
            }
        } else {
            Zel_Poolmem_Block *b = desc->current_block;
            if (b == nullptr || b->handed >= b->capacity) {
                b = zell_block_new(desc, desc->grow_count);
                if (b == nullptr) {
                    const size_t bytes = zell_block_bytes(desc, desc->grow_count);
                    guard.release();
                    Zel_Unimem_Alloc_Error_Print((int)(bytes > INT32_MAX ? INT32_MAX : bytes));
                    return nullptr;
                }
                b->next = desc->block_head;
                if (desc->block_head) desc->block_head->prev = b;
                desc->block_head = b;
                desc->current_block = b;
            }
            h = zell_slots(b) + (size_t)b->handed * (size_t)desc->slot_stride;
            reinterpret_cast<Zel_Mem_Header *>(h)->w2 = (uintptr_t)b;
            b->handed += 1;
        }
        desc->in_use += 1;
        desc->allocations += 1;
        reinterpret_cast<Zel_Mem_Header *>(h)->w1 = ZELC_POOLMEM_MARK;
        zel_mem_track(&desc->source_list, desc->name, 1);
    }
    return h + ZELC_MEM_HEADER_SIZE;
}

int Zel_Dealloc_Object(Zel_Poolmem_Desc *desc, void *object) {
    zel_mem_ensure();
    // General memory only: the general allocator judges the address.
    if (!zel_mem_optimized()) return Zel_Dealloc_Memory(object);
    if (desc == nullptr) {
        Zel_Error_Print(ZELD_ERROR_DIAG, "zel", "Illegal attempt to deallocate pooled memory.",
                        "Object type is NIL.", nullptr);
        return -1;
    }
    return zell_dealloc(desc, object);
}

int Zel_Poolmem_Dealloc(void *object) {
    zel_mem_ensure();
    if (!zel_mem_optimized()) return Zel_Dealloc_Memory(object);
    return zell_dealloc(nullptr, object);
}

void *Zel_Poolmem_Alloc_Same_Type(void *object, int *size) {
    zel_mem_ensure();
    if (size) *size = 0;
    uintptr_t w1 = 0, w2 = 0;
    Zel_Poolmem_Block *b = nullptr;
    {
        Zel_Mem_Guard guard;
        zel_mem_probe(object, &w1, &w2, &b);
    }
    if (!zel_mem_optimized()) {
        if (w2 != ZELC_GENMEM_MARK || w1 == 0) return nullptr;
        void *p = Zel_Alloc_Memory((int)w1);
        if (p && size) *size = (int)w1;
        return p;
    }
    if (w1 != ZELC_POOLMEM_MARK || b == nullptr) return nullptr;
    void *p = Zel_Alloc_Object(b->owner);
    if (p && size) *size = b->owner->object_size;
    return p;
}

int Zel_Poolmem_Name_To_Desc(const char *name, Zel_Poolmem_Desc **out) {
    zel_mem_ensure();
    Zel_Poolmem_Desc *d = nullptr;
    if (name != nullptr) {
        Zel_Mem_Guard guard;
        d = zell_find(name);
    }
    if (out) *out = d;
    return d ? 1 : -1;
}

const char *Zel_Poolmem_Desc_To_Name(const Zel_Poolmem_Desc *desc) { return desc ? desc->name : nullptr; }

void Zel_Poolmem_Stats_List(Zel_Ll *list, int *listed, int *unlisted, int threshold, int detail) {
    zel_mem_ensure();
    int64_t in = 0, out = 0;
    if (list) Zel_Ll_Init(list);
    if (zel_mem_optimized()) {
        Zel_Mem_Guard guard;
        for (Zel_Ll_Cell *c = ZelI_Obstate_List.head; c != nullptr; c = c->next) {
            const auto *d = static_cast<const Zel_Poolmem_Desc *>(c->element);
            const Zel_Poolmem_Block *cur = d->current_block;
            const int64_t reserved = cur ? cur->capacity - cur->handed : 0;
            const int64_t total = reserved + d->in_use + d->free_count;
            const int64_t kb = (total * d->object_size + 1023) / 1024;
            if (kb < threshold) {
                out += kb;
                continue;
            }
            in += kb;
            if (list == nullptr) continue;
            char line[ZELC_TL_LINE_SIZE];
            if (detail == 1)
                snprintf(line, sizeof line, "%-32s%9d%9lld%9lld%9lld%9lld%9lld%9lld%11lld", d->name, d->object_size,
                         (long long)d->allocations, (long long)d->deallocations, (long long)reserved,
                         (long long)d->in_use, (long long)d->free_count, (long long)total, (long long)kb);
            else
                snprintf(line, sizeof line, "%-32s%9d%9lld%9lld%9lld%11lld", d->name, d->object_size,
                         (long long)d->in_use, (long long)d->free_count, (long long)total, (long long)kb);
            Zel_Textlist_Append(list, line, ZELD_TL_END);
        }
    }
    if (listed) *listed = (int)in;
    if (unlisted) *unlisted = (int)out;
}
