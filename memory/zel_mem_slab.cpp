// Slabs: the general and categorized blocks of up to 1008 bytes.
//
// A slab is 64 KB of slots of one size class (payload 16, 32, ... 1008
// bytes plus the 16-byte header), entered in the page map with bit 0 set.
// Each slab belongs to the thread record that made it.  The record keeps a
// list of free slots per class; its thread allocates from that list and
// releases its own slabs' slots onto it with plain loads and stores, and
// carves new slots from its own slab: no atomic read-modify-write and no
// line another thread writes on that path.
//
// Another thread releases a slot with one atomic exchange of its header
// (of two such releases exactly one succeeds, the other is named), sets the
// slot's bit in the slab's bitmap of remote releases and, when the slab was
// not queued yet, puts it on the owner's stack of slabs to look at.  The
// owner takes those slots when its list runs dry, clearing them then.
//
// Free slots are kept zero-filled apart from their two link words (cleared
// when carved, when released by the owner, when taken from the bitmap), so
// that an allocation needs no clearing.  Slabs are never given back: a
// released block's header stays readable, and its words say it was
// released (the general allocator's released mark, the category's released
// tag).  A record outlives its thread and is reused by a later one, which
// takes over its slabs and free slots.
//
// A release by the owner and one by another thread of the same live block
// at the same instant can both succeed (the owner does not lock the
// header); the slot is then freed once: it is on the owner's list with the
// mark word below, and the bitmap entry is dropped when the owner sees it.

#include <string.h>

#include "memory/zel_mem_int.h"
#include "platform/zel_oe_fork.h"
#include "platform/zel_oe_heap.h"

namespace {

constexpr size_t kSlabBytes = 64 * 1024;
constexpr int kBatch = 32;
// The bitmap of remote releases at the end of each slab (one bit per slot;
// the smallest stride is 32 bytes).
constexpr size_t kBitmapWords = kSlabBytes / 32 / 64;
constexpr size_t kBitmapBytes = kBitmapWords * 8;

// A slab's description lives apart from its memory, in one dense table:
// every release reads it, and descriptions at the start of 64 KB-aligned
// slabs would all fall into the same few cache sets and keep evicting each
// other.
struct Zell_Slab {
    char *base;  // the slab's memory: its slots from the start
    uint32_t stride;
    uint32_t capacity;
    uint64_t reciprocal;           // 2^64 / stride + 1
    std::atomic<uint32_t> carved;  // slots carved so far (their headers are written)
    std::atomic<uint32_t> queued;  // on the owner's stack of slabs with remote releases
    Zel_Mem_Thread *owner;         // the record that made it (never changes)
    Zell_Slab *next_pending;       // link of that stack
};
// Slabs are never given back, so their descriptions are never reused.  The
// table is reserved address space: only its used part is ever touched.
constexpr size_t kMaxSlabs = (size_t)1 << 18;  // 16 GiB of slabs
Zell_Slab zell_slab_table[kMaxSlabs];
std::atomic<size_t> zell_slab_count{0};

inline std::atomic<uint64_t> *zell_bitmap(const Zell_Slab *s) {
    return reinterpret_cast<std::atomic<uint64_t> *>(s->base + kSlabBytes - kBitmapBytes);
}

// Slab memory is taken from the heap in chunks of many slabs: fewer calls
// into the heap, and a thread that needs its first slab of a class (a
// forked child's thread among them) mostly finds one in the current chunk.
constexpr size_t kChunkBytes = 64 * kSlabBytes;
Zel_Spin zell_chunk_lock;
char *zell_chunk = nullptr;  // the chunk being cut (the first slab of each chunk starts at it)
size_t zell_chunk_used = kChunkBytes;

// The memory of a new slab, or null.
char *zell_slab_memory() {
    zell_chunk_lock.lock();
    if (zell_chunk_used == kChunkBytes) {
        // Not cleared: a slot is cleared when it is carved.
        auto *chunk = static_cast<char *>(zel_oe_heap_alloc_aligned(4096, kChunkBytes));
        if (chunk == nullptr) {
            zell_chunk_lock.unlock();
            return nullptr;
        }
        zell_chunk = chunk;
        zell_chunk_used = 0;
    }
    char *memory = zell_chunk + zell_chunk_used;
    zell_chunk_used += kSlabBytes;
    zell_chunk_lock.unlock();
    return memory;
}

// The record of threads that have none (while their thread-local state is
// being destroyed): used under its lock.
Zel_Mem_Thread zell_shared_record;
Zel_Spin zell_shared_lock;

// Free slots are linked through payload word 0; payload word 1 holds a mark
// derived from the slot's address while the slot is on its owner's list.
inline char *&zell_next(char *h) { return *reinterpret_cast<char **>(h + ZELC_MEM_HEADER_SIZE); }
inline uintptr_t &zell_listed(char *h) { return *reinterpret_cast<uintptr_t *>(h + ZELC_MEM_HEADER_SIZE + 8); }
inline uintptr_t zell_listed_mark(const char *h) { return (uintptr_t)h ^ (uintptr_t)0x5A1B0FEEDC0FFEE5ull; }
inline Zel_Mem_Header *zell_hdr(char *h) { return reinterpret_cast<Zel_Mem_Header *>(h); }

inline void zell_push(Zel_Slab_Cache &cache, char *h) {
    zell_next(h) = cache.head;
    zell_listed(h) = zell_listed_mark(h);
    cache.head = h;
    ++cache.count;
}

inline int zell_class_of(const Zell_Slab *s) { return (int)((s->stride - ZELC_MEM_HEADER_SIZE) / 16); }

// The slot header of address in slab s, or null when address is not at a slot.
inline char *zell_slot(const Zell_Slab *s, const void *address) {
    const uintptr_t start = (uintptr_t)s->base + ZELC_MEM_HEADER_SIZE;
    const uintptr_t p = (uintptr_t)address;
    if (p < start) return nullptr;
    const uint64_t off = p - start;
    const uint64_t idx = (uint64_t)(((unsigned __int128)off * s->reciprocal) >> 64);
    // Slots not yet carved were never issued (their memory is not cleared).
    if (idx >= s->carved.load(std::memory_order_acquire) || off != idx * s->stride) return nullptr;
    return reinterpret_cast<char *>(p - ZELC_MEM_HEADER_SIZE);
}

inline bool zell_released_words(uintptr_t w2) {
    return w2 == ZELC_MEM_FREED_MARK || zel_catmem_tag(w2) == kZelCatTagFreed;
}

// Takes onto the cache the slots other threads released in the record's
// slabs of class k.
void zell_take_remote(Zel_Mem_Thread *t, int k, Zel_Slab_Cache &cache) {
    auto *s = static_cast<Zell_Slab *>(t->slab_pending[k].exchange(nullptr, std::memory_order_acquire));
    while (s != nullptr) {
        Zell_Slab *next = s->next_pending;
        // Cleared before the bitmap is read: a release that sets a bit
        // after this queues the slab again.
        s->queued.exchange(0, std::memory_order_seq_cst);
        std::atomic<uint64_t> *bits = zell_bitmap(s);
        const size_t words = ((size_t)s->capacity + 63) / 64;
        for (size_t w = 0; w < words; ++w) {
            if (bits[w].load(std::memory_order_relaxed) == 0) continue;
            uint64_t m = bits[w].exchange(0, std::memory_order_acquire);
            while (m != 0) {
                const size_t idx = w * 64 + (size_t)__builtin_ctzll(m);
                m &= m - 1;
                char *h = s->base + idx * s->stride;
                // A slot that is on the list already, or was issued again,
                // was released by its owner at the same instant: it is
                // freed once.
                if (zell_listed(h) == zell_listed_mark(h)) continue;
                if (!zell_released_words(__atomic_load_n(&zell_hdr(h)->w2, __ATOMIC_RELAXED))) continue;
                memset(h + ZELC_MEM_HEADER_SIZE, 0, s->stride - ZELC_MEM_HEADER_SIZE);
                zell_push(cache, h);
            }
        }
        s = next;
    }
}

// Refills the cache of class k of record t: slots released by other
// threads, else up to kBatch slots carved from the record's slab (a new
// one when it is used up).  False when no slab could be had.
bool zell_refill(Zel_Mem_Thread *t, int k) {
    Zel_Slab_Cache &cache = t->slabs[k];
    if (t->slab_pending[k].load(std::memory_order_relaxed) != nullptr) {
        zell_take_remote(t, k, cache);
        if (cache.head != nullptr) return true;
    }
    auto *s = static_cast<Zell_Slab *>(cache.carving);
    if (s == nullptr || s->carved.load(std::memory_order_relaxed) >= s->capacity) {
        if (zell_slab_count.load(std::memory_order_relaxed) >= kMaxSlabs) return false;
        char *memory = zell_slab_memory();
        if (memory == nullptr) return false;
        // (Slab memory is never given back, so a description is had for
        // every slab a chunk can hold: the table has room for all.)
        const size_t index = zell_slab_count.fetch_add(1, std::memory_order_relaxed);
        if (index >= kMaxSlabs) return false;
        s = &zell_slab_table[index];
        s->base = memory;
        s->stride = (uint32_t)(16 * k + ZELC_MEM_HEADER_SIZE);
        s->capacity = (uint32_t)((kSlabBytes - kBitmapBytes) / s->stride);
        s->reciprocal = UINT64_MAX / s->stride + 1;
        s->carved.store(0, std::memory_order_relaxed);
        s->queued.store(0, std::memory_order_relaxed);
        s->owner = t;
        s->next_pending = nullptr;
        memset(memory + kSlabBytes - kBitmapBytes, 0, kBitmapBytes);
        if (!zel_mem_map_range(memory, kSlabBytes, (uintptr_t)s | 1)) {
            // The description and the slab's memory stay unused (the page
            // map could not grow: memory is exhausted).
            return false;
        }
        zel_mem_watermark_raise(memory + kSlabBytes - 1);
        cache.carving = s;
    }
    uint32_t carved = s->carved.load(std::memory_order_relaxed);
    for (int got = 0; got < kBatch && carved < s->capacity; ++got) {
        char *h = s->base + (size_t)carved++ * s->stride;
        zell_hdr(h)->w1 = 0;
        zell_hdr(h)->w2 = 0;
        memset(h + ZELC_MEM_HEADER_SIZE, 0, s->stride - ZELC_MEM_HEADER_SIZE);
        zell_push(cache, h);
    }
    s->carved.store(carved, std::memory_order_release);
    return true;
}

// A block from record t's cache of class k, header written.
inline char *zell_take(Zel_Mem_Thread *t, int k) {
    Zel_Slab_Cache &cache = t->slabs[k];
    if (cache.head == nullptr && !zell_refill(t, k)) return nullptr;
    char *h = cache.head;
    cache.head = zell_next(h);
    --cache.count;
    zell_next(h) = nullptr;  // the rest of a free slot is already zero
    zell_listed(h) = 0;
    return h;
}

}  // namespace

void *zel_mem_slab_alloc(size_t payload, uintptr_t w1, uintptr_t w2) {
    if (!zel_oe_heap_charge()) return nullptr;
    // A slot holds at least the link words of the free lists (a block of no
    // usable bytes, left by a reallocation to 0, takes the smallest class).
    const int k = payload == 0 ? 1 : (int)((payload + 15) / 16);
    Zel_Mem_Thread *t = zel_mem_thread();
    char *h;
    if (t != nullptr) {
        h = zell_take(t, k);
    } else {
        zell_shared_lock.lock();
        h = zell_take(&zell_shared_record, k);
        zell_shared_lock.unlock();
    }
    if (h == nullptr) return nullptr;
    Zel_Mem_Header *hd = zell_hdr(h);
    __atomic_store_n(&hd->w1, w1, __ATOMIC_RELAXED);
    // (The watermark was raised to the slab's end when it was made.)
    __atomic_store_n(&hd->w2, w2, __ATOMIC_RELEASE);
    return h + ZELC_MEM_HEADER_SIZE;
}

int zel_mem_slab_release(const void *address, Zel_Mem_Take take, uintptr_t *w1, uintptr_t *w2, bool *released) {
    *released = false;
    const uintptr_t v = zel_mem_map_lookup(address);
    if ((v & 1) == 0) return 0;
    auto *s = reinterpret_cast<Zell_Slab *>(v & ~(uintptr_t)1);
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
    Zel_Mem_Thread *t = zel_mem_thread_current;
    if (t != nullptr && s->owner == t) {
        // The owner's own slot: plain stores, cleared and back on its list.
        __atomic_store_n(&hd->w2, freed, __ATOMIC_RELAXED);
        *released = true;
        memset(h + ZELC_MEM_HEADER_SIZE, 0, s->stride - ZELC_MEM_HEADER_SIZE);
        zell_push(t->slabs[zell_class_of(s)], h);
        return 1;
    }
    uintptr_t expect = *w2;
    if (!__atomic_compare_exchange_n(&hd->w2, &expect, freed, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
        // Released (or reissued) by another thread meanwhile.
        *w2 = expect;
        *w1 = __atomic_load_n(&hd->w1, __ATOMIC_RELAXED);
        return 1;
    }
    *released = true;
    // Left to the owner, who clears it when it takes it.
    const size_t idx = (size_t)(h - s->base) / s->stride;
    zell_bitmap(s)[idx / 64].fetch_or((uint64_t)1 << (idx % 64), std::memory_order_release);
    if (s->queued.exchange(1, std::memory_order_seq_cst) == 0) {
        std::atomic<void *> &stack = s->owner->slab_pending[zell_class_of(s)];
        void *top = stack.load(std::memory_order_relaxed);
        do {
            s->next_pending = static_cast<Zell_Slab *>(top);
        } while (!stack.compare_exchange_weak(top, s, std::memory_order_release, std::memory_order_relaxed));
    }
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

// ---- fork ---------------------------------------------------------------------
// The shared record's lock and the chunk lock are taken before a fork
// (after the pooled types, before the registry's pages), so that a child
// never inherits one held.

namespace {

void zell_fork_prepare() {
    zell_shared_lock.lock();
    zell_chunk_lock.lock();
}
void zell_fork_release() {
    zell_chunk_lock.unlock();
    zell_shared_lock.unlock();
}

[[maybe_unused]] const bool zell_fork_ready =
    zel_oe_fork_handlers(ZEL_OE_FORK_RANK_SLABS, zell_fork_prepare, zell_fork_release, zell_fork_release) == 0;

}  // namespace
