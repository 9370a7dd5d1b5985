// Pooled object memory: fixed-size objects carved from page-aligned blocks,
// with a doubly linked LIFO free list per type.

#include "zel_poolmem.h"

#include <stdio.h>
#include <string.h>

#include <new>

#include "core/zel_report.h"
#include "memory/zel_mem_int.h"
#include "platform/zel_oe_fork.h"
#include "platform/zel_oe_heap.h"
#include "zel_error.h"
#include "zel_genmem.h"
#include "zel_ll.h"
#include "zel_tl.h"
#include "zel_unimem.h"

Zel_Ll ZelI_Obstate_List = {0, nullptr, nullptr, nullptr, 0, 0};

namespace {

constexpr size_t kPage = 4096;
constexpr unsigned kMaxObject = 1u << 28;
constexpr size_t kSlotsOffset = (sizeof(Zel_Poolmem_Block) + 15) & ~(size_t)15;

// The descriptor as the library allocates it: the public descriptor first,
// then what only the allocator uses.
struct Zell_Type {
    Zel_Poolmem_Desc d;
    int cache_index;  // the type's cache in each thread record, or -1 (none)
    // The type's shared lists and counts, with several threads: on a line of
    // its own, away from the fields every allocation and release reads.
    alignas(64) Zel_Spin lock;
};
inline Zell_Type *zell_type(Zel_Poolmem_Desc *d) { return reinterpret_cast<Zell_Type *>(d); }
// Types by cache index, for the ending of a thread.
Zell_Type *zell_cached_types[kZelPoolCacheTypes];
std::atomic<int> zell_cached_count{0};

// Objects moved between a thread's cache and its type at once, and the
// most a cache keeps before it gives a batch back.
constexpr int kBatch = 128;
constexpr int kCacheMax = 2 * kBatch;

// Holds a type's lock when several threads may run.
class Zell_Type_Lock {
public:
    explicit Zell_Type_Lock(Zel_Poolmem_Desc *d) : t_(zell_type(d)), on_(zel_mem_mt()) {
        if (on_) t_->lock.lock();
    }
    ~Zell_Type_Lock() { release(); }
    void release() {
        if (on_) t_->lock.unlock();
        on_ = false;
    }
    Zell_Type_Lock(const Zell_Type_Lock &) = delete;
    Zell_Type_Lock &operator=(const Zell_Type_Lock &) = delete;

private:
    Zell_Type *t_;
    bool on_;
};

inline uintptr_t zell_w1(const char *h) {
    return __atomic_load_n(&reinterpret_cast<const Zel_Mem_Header *>(h)->w1, __ATOMIC_ACQUIRE);
}
inline void zell_set_w1(char *h, uintptr_t v) {
    __atomic_store_n(&reinterpret_cast<Zel_Mem_Header *>(h)->w1, v, __ATOMIC_RELEASE);
}
inline uintptr_t zell_w2(const char *h) {
    return __atomic_load_n(&reinterpret_cast<const Zel_Mem_Header *>(h)->w2, __ATOMIC_RELAXED);
}
inline void zell_set_w2(char *h, uintptr_t v) {
    __atomic_store_n(&reinterpret_cast<Zel_Mem_Header *>(h)->w2, v, __ATOMIC_RELAXED);
}

// Free objects keep their list links in their first two words (header
// addresses of the neighbours).
struct Zell_Links {
    char *prev;
    char *next;
};
inline Zell_Links *zell_links(char *header) { return reinterpret_cast<Zell_Links *>(header + ZELC_MEM_HEADER_SIZE); }
// Clears a slot's object area (a multiple of 16 bytes, 16-aligned).  Small
// objects are cleared with plain stores: a string instruction costs more
// to start than the few words take.
inline void zell_clear(char *p, int bytes) {
    if (bytes > 128) {
        memset(p, 0, (size_t)bytes);
        return;
    }
    auto *w = reinterpret_cast<uint64_t *>(p);
    for (int i = 0; i < bytes / 8; i += 2) {
        w[i] = 0;
        w[i + 1] = 0;
        __asm__ volatile("" : : "r"(w) : "memory");  // keeps the loop a loop
    }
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
        if (l->prev)
            zell_links(l->prev)->next = l->next;
        else
            d->free_head = l->next;
        if (l->next) zell_links(l->next)->prev = l->prev;
    }
    d->free_count -= b->handed;
    if (b->prev)
        b->prev->next = b->next;
    else
        d->block_head = b->next;
    if (b->next) b->next->prev = b->prev;
    if (d->current_block == b) d->current_block = d->block_head;
    zel_mem_pool_block_remove(b);
    zel_mem_heap_add(-((int64_t)b->bytes));
    // With several threads another thread may have found the block just
    // before it left the page map: its memory is kept a while longer.
    const bool retire = zel_mem_mt();
    zel_mem_quarantine_block(b, (uintptr_t)slots, (uintptr_t)(slots + (size_t)b->capacity * (size_t)d->slot_stride),
                             retire ? b : nullptr);
    if (!retire) zel_oe_heap_free(b);
}

// Puts a released object (header h, of block b) on its type's shared free
// list: the type's lock is held when several threads run.
void zell_push_shared(Zel_Poolmem_Desc *d, Zel_Poolmem_Block *b, char *h) {
    Zell_Links *l = zell_links(h);
    l->prev = nullptr;
    l->next = static_cast<char *>(d->free_head);
    if (l->next) zell_links(l->next)->prev = h;
    d->free_head = h;
    d->in_use -= 1;
    d->free_count += 1;
    b->returned += 1;
    if (!d->dont_dealloc && b->returned == b->capacity) zell_block_release(d, b);
}

// Takes one object for the type from its shared free list, the unused tail
// of its current block or a new block (type lock held with several
// threads): its header, or null with *failed_bytes the size of the block
// that could not be made.  The object's word 1 is left as it was (the
// released mark, or 0 for a slot never handed out).
char *zell_take_shared(Zel_Poolmem_Desc *desc, size_t *failed_bytes) {
    char *h;
    if (desc->free_head != nullptr) {
        h = static_cast<char *>(desc->free_head);
        Zell_Links *l = zell_links(h);
        char *next = l->next;
        desc->free_head = next;
        if (next) zell_links(next)->prev = nullptr;
        desc->free_count -= 1;
        reinterpret_cast<Zel_Poolmem_Block *>(zell_w2(h))->returned -= 1;
    } else {
        Zel_Poolmem_Block *b = desc->current_block;
        if (b == nullptr || b->handed >= b->capacity) {
            b = zell_block_new(desc, desc->grow_count);
            if (b == nullptr) {
                *failed_bytes = zell_block_bytes(desc, desc->grow_count);
                return nullptr;
            }
            b->next = desc->block_head;
            if (desc->block_head) desc->block_head->prev = b;
            desc->block_head = b;
            desc->current_block = b;
        }
        h = zell_slots(b) + (size_t)b->handed * (size_t)desc->slot_stride;
        zell_set_w2(h, (uintptr_t)b);
        b->handed += 1;
    }
    desc->in_use += 1;
    return h;
}

// Adds a thread cache's counts to its type (type lock held).
void zell_fold(Zel_Poolmem_Desc *d, Zel_Pool_Cache &c) {
    d->allocations += c.allocs.load(std::memory_order_relaxed);
    d->deallocations += c.deallocs.load(std::memory_order_relaxed);
    c.allocs.store(0, std::memory_order_relaxed);
    c.deallocs.store(0, std::memory_order_relaxed);
}

// Gives the n oldest objects of a thread cache back to the type (type lock
// held): the objects released last stay with the thread, so that no other
// thread reissues an object its releaser may still name.
void zell_flush(Zel_Poolmem_Desc *d, Zel_Pool_Cache &c, int64_t n) {
    zell_fold(d, c);
    char *keep_last = nullptr;
    char *h = c.head;
    for (int64_t kept = c.count.load(std::memory_order_relaxed) - n; kept > 0 && h != nullptr; --kept) {
        keep_last = h;
        h = zell_links(h)->next;
    }
    if (keep_last)
        zell_links(keep_last)->next = nullptr;
    else
        c.head = nullptr;
    int64_t moved = 0;
    while (h != nullptr) {
        char *next = zell_links(h)->next;
        zell_push_shared(d, reinterpret_cast<Zel_Poolmem_Block *>(zell_w2(h)), h);
        ++moved;
        h = next;
    }
    zel_mem_bump(c.count, -moved);
}

// Hands out an object taken from the type or a cache: clears it as the
// type says and marks it live.
void *zell_hand_out(Zel_Poolmem_Desc *desc, char *h) {
    Zell_Links *l = zell_links(h);
    // A slot never handed out is still zero from its block.
    if (zell_w1(h) != 0) {
        if (desc->dont_clear)
            l->prev = l->next = nullptr;
        else
            zell_clear(h + ZELC_MEM_HEADER_SIZE, desc->slot_stride - (int)ZELC_MEM_HEADER_SIZE);
    }
    zell_set_w1(h, ZELC_POOLMEM_MARK);
    zel_mem_track(&desc->source_list, desc->name, 1);
    return h + ZELC_MEM_HEADER_SIZE;
}

void *zell_alloc(Zel_Poolmem_Desc *desc) {
    Zell_Type *t = zell_type(desc);
    // The thread's record is had before any type lock is taken.
    Zel_Mem_Thread *th = zel_mem_mt() ? zel_mem_thread() : nullptr;
    if (t->cache_index < 0) th = nullptr;
    size_t failed = 0;
    char *h = nullptr;
    if (th != nullptr) {
        Zel_Pool_Cache &c = th->pools[t->cache_index];
        if (c.head == nullptr) {
            Zell_Type_Lock lock(desc);
            zell_fold(desc, c);
            int64_t got = 0;
            while (got < kBatch) {
                char *o = zell_take_shared(desc, &failed);
                if (o == nullptr) break;
                // Cached objects are kept cleared (a slot never handed out
                // is zero from its block).
                if (!desc->dont_clear && zell_w1(o) != 0)
                    zell_clear(o + ZELC_MEM_HEADER_SIZE, desc->slot_stride - (int)ZELC_MEM_HEADER_SIZE);
                zell_links(o)->next = c.head;
                c.head = o;
                ++got;
                // A new block is made only for an empty cache.
                if (desc->free_head == nullptr && desc->current_block->handed >= desc->current_block->capacity) break;
            }
            zel_mem_bump(c.count, got);
        }
        if (c.head != nullptr) {
            h = c.head;
            Zell_Links *l = zell_links(h);
            c.head = l->next;
            zel_mem_bump(c.count, -1);
            zel_mem_bump(c.allocs, 1);
            // Cleared while cached: only the link words are left.
            l->prev = l->next = nullptr;
            zell_set_w1(h, ZELC_POOLMEM_MARK);
            zel_mem_track(&desc->source_list, desc->name, 1);
            return h + ZELC_MEM_HEADER_SIZE;
        }
    } else {
        Zell_Type_Lock lock(desc);
        h = zell_take_shared(desc, &failed);
        if (h != nullptr) desc->allocations += 1;
    }
    if (h == nullptr) {
        Zel_Unimem_Alloc_Error_Print((int)(failed > INT32_MAX ? INT32_MAX : failed));
        return nullptr;
    }
    return zell_hand_out(desc, h);
}

const char *kOtherType = "issued by pooled allocator for another object type";

// Releases a pooled object; desc null means "its own type".
int zell_dealloc(Zel_Poolmem_Desc *desc, void *object) {
    if (object == nullptr) {
        Zel_Error_Print(ZELD_ERROR_DIAG, zel_mem_package_short, "Illegal attempt to deallocate memory.",
                        "Memory address is NIL", nullptr);
        return -1;
    }
    uintptr_t w1 = 0, w2 = 0;
    const char *name = nullptr;
    char *h = static_cast<char *>(object) - ZELC_MEM_HEADER_SIZE;
    // Most releases return an object of the type's current block (checked
    // without the page map when one thread runs), else the page map names
    // the block.
    Zel_Poolmem_Block *b = nullptr;
    const bool mt = zel_mem_mt();
    if (!mt && desc != nullptr && zel_poolmem_slot_in(desc->current_block, object))
        b = desc->current_block;
    else if ((b = zel_mem_pool_block_of(object)) != nullptr && !zel_poolmem_slot_in(b, object))
        b = nullptr;
    if (b != nullptr) {
        w1 = zell_w1(h);
        Zel_Poolmem_Desc *d = b->owner;
        if (w1 == ZELC_POOLMEM_MARK && desc != nullptr && desc != d) {
            name = kOtherType;
        } else if (w1 == ZELC_POOLMEM_MARK) {
            // Of two releases of one object exactly one marks it.
            uintptr_t expect = ZELC_POOLMEM_MARK;
            if (!mt) {
                zell_set_w1(h, ZELC_MEM_FREED_MARK);
            } else if (!__atomic_compare_exchange_n(&reinterpret_cast<Zel_Mem_Header *>(h)->w1, &expect,
                                                    ZELC_MEM_FREED_MARK, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
                w1 = expect;
                w2 = zell_w2(h);
                name = zel_mem_foreign_name(w1, w2, true);
            }
            if (name == nullptr) {
                Zell_Type *t = zell_type(d);
                Zel_Mem_Thread *th = mt ? zel_mem_thread() : nullptr;
                if (t->cache_index < 0) th = nullptr;
                if (th != nullptr) {
                    Zel_Pool_Cache &c = th->pools[t->cache_index];
                    // Cleared now, after the exchange, so that taking it
                    // from the cache needs no clearing.
                    if (!d->dont_clear)
                        zell_clear(h + ZELC_MEM_HEADER_SIZE, d->slot_stride - (int)ZELC_MEM_HEADER_SIZE);
                    zell_links(h)->next = c.head;
                    c.head = h;
                    zel_mem_bump(c.count, 1);
                    zel_mem_bump(c.deallocs, 1);
                    if (c.count.load(std::memory_order_relaxed) > kCacheMax) {
                        Zell_Type_Lock lock(d);
                        zell_flush(d, c, kBatch);
                    }
                } else {
                    Zell_Type_Lock lock(d);
                    d->deallocations += 1;
                    zell_push_shared(d, b, h);
                }
                zel_mem_track(&d->sink_list, d->name, 1);
                return 1;
            }
        } else {
            w2 = zell_w2(h);
            name = zel_mem_foreign_name(w1, w2, true);
        }
    } else {
        zel_mem_probe(object, &w1, &w2, nullptr);
        name = zel_mem_foreign_name(w1, w2, true);
    }
    zel_mem_report_foreign("Illegal attempt to deallocate pooled memory.", name);
    return -1;
}

// A type's figures with the objects and counts of every thread's cache
// merged in.
struct Zell_Counts {
    int64_t in_use, free_count, allocations, deallocations, reserved;
};
Zell_Counts zell_counts(Zel_Poolmem_Desc *d) {
    Zell_Type *t = zell_type(d);
    zel_mem_threads_lock();
    Zell_Type_Lock lock(d);
    const Zel_Poolmem_Block *cur = d->current_block;
    Zell_Counts n{d->in_use, d->free_count, d->allocations, d->deallocations, cur ? cur->capacity - cur->handed : 0};
    if (t->cache_index >= 0)
        for (Zel_Mem_Thread *th = zel_mem_threads_first(); th != nullptr; th = th->next) {
            const Zel_Pool_Cache &c = th->pools[t->cache_index];
            const int64_t k = c.count.load(std::memory_order_relaxed);
            n.in_use -= k;
            n.free_count += k;
            n.allocations += c.allocs.load(std::memory_order_relaxed);
            n.deallocations += c.deallocs.load(std::memory_order_relaxed);
        }
    lock.release();
    zel_mem_threads_unlock();
    return n;
}

}  // namespace

void zel_poolmem_thread_exit(Zel_Mem_Thread *th) {
    const int n = zell_cached_count.load(std::memory_order_acquire);
    for (int k = 0; k < n; ++k) {
        Zel_Pool_Cache &c = th->pools[k];
        if (c.head == nullptr && c.allocs.load(std::memory_order_relaxed) == 0 &&
            c.deallocs.load(std::memory_order_relaxed) == 0)
            continue;
        Zel_Poolmem_Desc *d = &zell_cached_types[k]->d;
        Zell_Type_Lock lock(d);
        zell_flush(d, c, INT64_MAX);
    }
}

size_t zel_poolmem_slots_offset(void) { return kSlotsOffset; }

int zel_poolmem_define(Zel_Poolmem_Desc **out, const char *name, unsigned size, int first, int grow) {
    Zel_Mem_Guard guard;
    if (Zel_Poolmem_Desc *existing = zell_find(name)) {
        *out = existing;
        return -1;
    }
    auto *t = static_cast<Zell_Type *>(zel_oe_heap_calloc_aligned(alignof(Zell_Type), sizeof(Zell_Type)));
    Zel_Poolmem_Desc *d = t ? &t->d : nullptr;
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
    new (&t->lock) Zel_Spin();
    t->cache_index = -1;
    *out = d;
    const int32_t before = ZelI_Obstate_List.count;
    Zel_Ll_Ordered_Insert(&ZelI_Obstate_List, zel_poolmem_insert_test, d);
    if (ZelI_Obstate_List.count == before) {  // no cell: reported by the pool
        if (d->block_head) {
            zel_mem_pool_block_remove(d->block_head);
            zel_mem_heap_add(-((int64_t)d->block_head->bytes));
            zel_oe_heap_free(d->block_head);
        }
        zel_oe_heap_free(t);
        *out = nullptr;
        return -1;
    }
    // The type's cache slot in every thread record.
    const int k = zell_cached_count.load(std::memory_order_relaxed);
    if (k < kZelPoolCacheTypes) {
        zell_cached_types[k] = t;
        t->cache_index = k;
        zell_cached_count.store(k + 1, std::memory_order_release);
    }
    return 1;
}

int Zel_Define_Object(Zel_Poolmem_Desc **out, const char *name, unsigned size, int first, int grow) {
    Zel_Poolmem_Desc *scratch = nullptr;
    if (out == nullptr) out = &scratch;
    if (name == nullptr) {
        Zel_Error_Print(ZELD_ERROR_RECOVER, zel_poolmem_package, "Object memory descriptor name is NIL;",
                        "Cannot create new memory category.", nullptr);
        *out = nullptr;
        return -1;
    }
    if (size == 0) {
        Zel_Error_Print(ZELD_ERROR_DIAG, zel_mem_package, "Zel_Define_Object requested to define object of 0 bytes.",
                        "Request failed.", nullptr);
        *out = nullptr;
        return -1;
    }
    if (size > kMaxObject || grow < 1 || first > (1 << 24) || grow > (1 << 24)) {
        Zel_Error_Print(ZELD_ERROR_DIAG, zel_mem_package,
                        Zel_Report_Text("Zel_Define_Object requested objects of %u bytes, %d in the first block, "
                                        "%d in each further block.",
                                        size, first, grow),
                        "Request failed.", nullptr);
        *out = nullptr;
        return -1;
    }
    const size_t len = strlen(name);
    if (len > ZELC_POOLMEM_NAME_MAX) {
        Zel_Error_Print(ZELD_ERROR_DIAG, zel_poolmem_package, "Object memory descriptor name too long:", name,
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
        Zel_Error_Print(ZELD_ERROR_DIAG, zel_mem_package, "Zel_Alloc_Object requested an object of no type.",
                        "Request failed.", nullptr);
        return nullptr;
    }
    if (!zel_mem_optimized()) {
        void *p = Zel_Alloc_Memory(desc->object_size);
        if (p == nullptr) Zel_Unimem_Alloc_Error_Print(desc->object_size);
        return p;
    }
    return zell_alloc(desc);
}

int Zel_Dealloc_Object(Zel_Poolmem_Desc *desc, void *object) {
    zel_mem_ensure();
    // General memory only: the general allocator judges the address.
    if (!zel_mem_optimized()) return Zel_Dealloc_Memory(object);
    if (desc == nullptr) {
        Zel_Error_Print(ZELD_ERROR_DIAG, zel_mem_package_short, "Illegal attempt to deallocate pooled memory.",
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
    zel_mem_probe(object, &w1, &w2, &b);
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
            auto *d = static_cast<Zel_Poolmem_Desc *>(c->element);
            Zell_Counts n = zell_counts(d);
            const int64_t reserved = n.reserved;
            const int64_t total = reserved + n.in_use + n.free_count;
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
                         (long long)n.allocations, (long long)n.deallocations, (long long)reserved, (long long)n.in_use,
                         (long long)n.free_count, (long long)total, (long long)kb);
            else
                snprintf(line, sizeof line, "%-32s%9d%9lld%9lld%9lld%11lld", d->name, d->object_size,
                         (long long)n.in_use, (long long)n.free_count, (long long)total, (long long)kb);
            Zel_Textlist_Append(list, line, ZELD_TL_END);
        }
    }
    if (listed) *listed = (int)in;
    if (unlisted) *unlisted = (int)out;
}

// ---- fork ---------------------------------------------------------------------
// Every type's shared lists are taken before a fork, in the order of the
// type list (which the allocation mutex, taken before, holds still), so
// that a child never inherits one held by another thread.

namespace {

void zell_fork_prepare() {
    for (Zel_Ll_Cell *c = ZelI_Obstate_List.head; c != nullptr; c = c->next)
        zell_type(static_cast<Zel_Poolmem_Desc *>(c->element))->lock.lock();
}
void zell_fork_release() {
    for (Zel_Ll_Cell *c = ZelI_Obstate_List.head; c != nullptr; c = c->next)
        zell_type(static_cast<Zel_Poolmem_Desc *>(c->element))->lock.unlock();
}

[[maybe_unused]] const bool zell_fork_ready =
    zel_oe_fork_handlers(ZEL_OE_FORK_RANK_POOLS, zell_fork_prepare, zell_fork_release, zell_fork_release) == 0;

}  // namespace
