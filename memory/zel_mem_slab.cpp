// Slabs: the general and categorized blocks of up to 1008 bytes.
//
// Free slots are kept zero-filled (cleared when carved and when released),
// so that a block comes out of a cache already cleared.
//
// A slab is 64 KB of slots of one size class (payload 16, 32, ... 1008
// bytes plus the 16-byte header), entered in the page map with bit 0 set.
// Each thread keeps a list of free slots per class and takes or gives back
// batches of them through the class's shared list, so an allocation or a
// release touches no shared line in the common case.  Slabs are never
// given back: a released block's header stays readable, and its words say
// it was released (the general allocator's released mark, the category's
// released tag).  The one atomic exchange of a release decides which of
// two releases of one block succeeds.

#include <string.h>

#include <new>

#include "memory/zel_mem_int.h"
#include "platform/zel_oe_fork.h"
#include "platform/zel_oe_heap.h"

namespace {

constexpr size_t kSlabBytes = 64 * 1024;
constexpr size_t kSlotsOffset = 64;
constexpr int kBatch = 32;
constexpr int kCacheMax = 256;

struct Zell_Slab {
    uint32_t stride;
    uint32_t capacity;
    uint64_t reciprocal;           // 2^64 / stride + 1
    std::atomic<uint32_t> carved;  // slots handed to caches so far (their headers are written)
};

struct alignas(64) Zell_Class {
    Zel_Spin lock;
    char *free_head = nullptr;  // shared free slots, linked through the payload
    Zell_Slab *slab = nullptr;  // slab being carved
};
Zell_Class zell_classes[kZelSlabClasses + 1];

class Zell_Class_Lock {
  public:
    explicit Zell_Class_Lock(Zell_Class &c) : c_(c), on_(zel_mem_mt()) {
        if (on_) c_.lock.lock();
    }
    ~Zell_Class_Lock() {
        if (on_) c_.lock.unlock();
    }
    Zell_Class_Lock(const Zell_Class_Lock &) = delete;
    Zell_Class_Lock &operator=(const Zell_Class_Lock &) = delete;

  private:
    Zell_Class &c_;
    bool on_;
};

inline char *&zell_next(char *h) { return *reinterpret_cast<char **>(h + ZELC_MEM_HEADER_SIZE); }
inline Zel_Mem_Header *zell_hdr(char *h) { return reinterpret_cast<Zel_Mem_Header *>(h); }

// The slot header of address in slab s, or null when address is not at a slot.
inline char *zell_slot(const Zell_Slab *s, const void *address) {
    const uintptr_t start = (uintptr_t)s + kSlotsOffset + ZELC_MEM_HEADER_SIZE;
    const uintptr_t p = (uintptr_t)address;
    if (p < start) return nullptr;
    const uint64_t off = p - start;
    const uint64_t idx = (uint64_t)(((unsigned __int128)off * s->reciprocal) >> 64);
    // Slots not yet carved were never issued (their memory is not cleared).
    if (idx >= s->carved.load(std::memory_order_acquire) || off != idx * s->stride) return nullptr;
    return reinterpret_cast<char *>(p - ZELC_MEM_HEADER_SIZE);
}

// Refills a thread's cache of class k (up to kBatch slots): false when no
// slab could be had.
bool zell_refill(int k, Zel_Slab_Cache &cache) {
    Zell_Class &c = zell_classes[k];
    Zell_Class_Lock lock(c);
    int got = 0;
    while (got < kBatch && c.free_head != nullptr) {
        char *h = c.free_head;
        c.free_head = zell_next(h);
        zell_next(h) = cache.head;
        cache.head = h;
        ++got;
    }
    if (got == 0) {
        if (c.slab == nullptr || c.slab->carved.load(std::memory_order_relaxed) >= c.slab->capacity) {
            // Not cleared: a slot's header is written when it is carved.
            auto *s = static_cast<Zell_Slab *>(zel_oe_heap_alloc_aligned(4096, kSlabBytes));
            if (s == nullptr) return false;
            s->stride = (uint32_t)(16 * k + ZELC_MEM_HEADER_SIZE);
            s->capacity = (uint32_t)((kSlabBytes - kSlotsOffset) / s->stride);
            s->reciprocal = UINT64_MAX / s->stride + 1;
            new (&s->carved) std::atomic<uint32_t>(0);
            if (!zel_mem_map_range(s, kSlabBytes, (uintptr_t)s | 1)) {
                zel_oe_heap_free(s);
                return false;
            }
            zel_mem_watermark_raise(reinterpret_cast<char *>(s) + kSlabBytes - 1);
            c.slab = s;
        }
        char *base = reinterpret_cast<char *>(c.slab) + kSlotsOffset;
        uint32_t carved = c.slab->carved.load(std::memory_order_relaxed);
        while (got < kBatch && carved < c.slab->capacity) {
            char *h = base + (size_t)carved++ * c.slab->stride;
            zell_hdr(h)->w1 = 0;
            zell_hdr(h)->w2 = 0;
            memset(h + ZELC_MEM_HEADER_SIZE, 0, c.slab->stride - ZELC_MEM_HEADER_SIZE);
            zell_next(h) = cache.head;
            cache.head = h;
            ++got;
        }
        c.slab->carved.store(carved, std::memory_order_release);
    }
    cache.count += got;
    return true;
}

// Gives the n oldest slots of a cache back to the class's shared list: the
// slots released last stay with the thread, so that another thread does not
// reissue an address its releaser may still name (a second release then
// reads "already deallocated", as on one thread).
void zell_give_back(int k, Zel_Slab_Cache &cache, int n) {
    if (n <= 0 || cache.head == nullptr) return;
    char *keep_last = nullptr;
    char *h = cache.head;
    for (int kept = cache.count - n; kept > 0 && h != nullptr; --kept) {
        keep_last = h;
        h = zell_next(h);
    }
    if (h == nullptr) return;
    if (keep_last) zell_next(keep_last) = nullptr;
    else cache.head = nullptr;
    Zell_Class &c = zell_classes[k];
    Zell_Class_Lock lock(c);
    while (h != nullptr) {
        char *next = zell_next(h);
        zell_next(h) = c.free_head;
        c.free_head = h;
        --cache.count;
        h = next;
    }
}

// A cache for threads that have no record (ending threads): the class's
// shared list taken under its lock, one slot at a time.
char *zell_take_one(int k) {
    Zel_Slab_Cache tmp;
    if (!zell_refill(k, tmp)) return nullptr;
    char *h = tmp.head;
    tmp.head = zell_next(h);
    --tmp.count;
    zell_give_back(k, tmp, tmp.count);
    return h;
}

}  // namespace

void *zel_mem_slab_alloc(size_t payload, uintptr_t w1, uintptr_t w2) {
    if (!zel_oe_heap_charge()) return nullptr;
    // A slot holds at least the link word of the free lists (a block of no
    // usable bytes, left by a reallocation to 0, takes the smallest class).
    const int k = payload == 0 ? 1 : (int)((payload + 15) / 16);
    Zel_Mem_Thread *t = zel_mem_thread();
    char *h;
    if (t != nullptr) {
        Zel_Slab_Cache &cache = t->slabs[k];
        if (cache.head == nullptr && !zell_refill(k, cache)) return nullptr;
        h = cache.head;
        cache.head = zell_next(h);
        --cache.count;
    } else if ((h = zell_take_one(k)) == nullptr) {
        return nullptr;
    }
    zell_next(h) = nullptr;  // the rest of a free slot is already zero
    Zel_Mem_Header *hd = zell_hdr(h);
    __atomic_store_n(&hd->w1, w1, __ATOMIC_RELAXED);
    __atomic_store_n(&hd->w2, w2, __ATOMIC_RELEASE);
    zel_mem_watermark_raise(h);
    return h + ZELC_MEM_HEADER_SIZE;
}

int zel_mem_slab_release(const void *address, Zel_Mem_Take take, uintptr_t *w1, uintptr_t *w2, bool *released) {
    *released = false;
    const uintptr_t v = zel_mem_map_lookup(address);
    if ((v & 1) == 0) return 0;
    const auto *s = reinterpret_cast<const Zell_Slab *>(v & ~(uintptr_t)1);
    char *h = zell_slot(s, address);
    if (h == nullptr) {
        *w1 = *w2 = 0;
        return 1;
    }
    Zel_Mem_Header *hd = zell_hdr(h);
    *w2 = __atomic_load_n(&hd->w2, __ATOMIC_ACQUIRE);
    *w1 = __atomic_load_n(&hd->w1, __ATOMIC_RELAXED);
    uintptr_t freed = *w2;
    if (!take(*w1, *w2, &freed)) return 1;
    uintptr_t expect = *w2;
    if (!__atomic_compare_exchange_n(&hd->w2, &expect, freed, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
        // Released (or reissued) by another thread meanwhile.
        *w2 = expect;
        *w1 = __atomic_load_n(&hd->w1, __ATOMIC_RELAXED);
        return 1;
    }
    *released = true;
    const int k = (int)((s->stride - ZELC_MEM_HEADER_SIZE) / 16);
    // Free slots are kept zero, so that an allocation needs no clearing;
    // clearing here, after the exchange, keeps the exchange from waiting
    // for these stores.
    memset(h + ZELC_MEM_HEADER_SIZE, 0, s->stride - ZELC_MEM_HEADER_SIZE);
    Zel_Mem_Thread *t = zel_mem_thread();
    if (t == nullptr) {
        Zel_Slab_Cache tmp;
        zell_next(h) = nullptr;
        tmp.head = h;
        tmp.count = 1;
        zell_give_back(k, tmp, 1);
        return 1;
    }
    Zel_Slab_Cache &cache = t->slabs[k];
    zell_next(h) = cache.head;
    cache.head = h;
    if (++cache.count > kCacheMax) zell_give_back(k, cache, kCacheMax / 2);
    return 1;
}

bool zel_mem_slab_probe(uintptr_t v, const void *address, uintptr_t *w1, uintptr_t *w2) {
    const auto *s = reinterpret_cast<const Zell_Slab *>(v & ~(uintptr_t)1);
    char *h = zell_slot(s, address);
    if (h == nullptr) return false;
    *w2 = __atomic_load_n(&zell_hdr(h)->w2, __ATOMIC_ACQUIRE);
    *w1 = __atomic_load_n(&zell_hdr(h)->w1, __ATOMIC_RELAXED);
    return true;
}

size_t zel_mem_slab_room(const void *address) {
    const uintptr_t v = zel_mem_map_lookup(address);
    if ((v & 1) == 0) return 0;
    return reinterpret_cast<const Zell_Slab *>(v & ~(uintptr_t)1)->stride - ZELC_MEM_HEADER_SIZE;
}

void zel_mem_slab_thread_exit(Zel_Mem_Thread *t) {
    for (int k = 1; k <= kZelSlabClasses; ++k)
        if (t->slabs[k].head != nullptr) zell_give_back(k, t->slabs[k], t->slabs[k].count);
}

// ---- fork ---------------------------------------------------------------------
// The classes' shared lists are taken before a fork (after the pooled
// types, before the registry's pages), so that a child never inherits one
// held by another thread.

namespace {

void zell_fork_prepare() {
    for (Zell_Class &c : zell_classes) c.lock.lock();
}
void zell_fork_release() {
    for (Zell_Class &c : zell_classes) c.lock.unlock();
}

[[maybe_unused]] const bool zell_fork_ready =
    zel_oe_fork_handlers(ZEL_OE_FORK_RANK_SLABS, zell_fork_prepare, zell_fork_release, zell_fork_release) == 0;

}  // namespace
