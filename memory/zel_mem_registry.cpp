// The registry of the addresses the three allocators hold.
//
// Identification never reads memory the library does not hold: an address is
// looked up first among the pages of the pool blocks (a radix map from page
// number to block, read without a lock), then among the live general and
// categorized blocks (a hash set split into shards, each with its own lock),
// and only then are its header words read.  Released addresses are kept in
// small per-shard rings with the header words they had, so that a recent
// second release is still named "already deallocated" although the memory
// itself went back to the heap.
//
// With several threads each shard is taken with a spin lock for the few
// instructions of a lookup; a block is removed from its shard, marked and
// entered in the ring under that lock, so that of two releases of one
// address exactly one succeeds and the other names it.

#include <string.h>

#include <mutex>
#include <new>
#include <thread>

#include "memory/zel_mem_int.h"
#include "platform/zel_oe_fork.h"
#include "platform/zel_oe_heap.h"
#include "platform/zel_oe_mutex.h"
#include "platform/zel_oe_sync.h"

namespace {

constexpr uintptr_t kPageShift = 12;

// Open addressing with linear probing; key 0 marks an empty slot.  Deletion
// shifts the following run back, so lookups never meet tombstones.
struct Zell_Table {
    uintptr_t *slots = nullptr;
    size_t mask = 0;  // capacity - 1 (capacity is a power of two), 0 when none
    unsigned shift = 64;
    size_t count = 0;

    // Fibonacci hashing of the address without its low (alignment) bits;
    // the shard index takes the top bits, the slot the next ones.
    static uint64_t mix(uintptr_t k) { return (uint64_t)(k >> 4) * 0x9E3779B97F4A7C15ull; }
    size_t home(uintptr_t k) const { return (size_t)((mix(k) << 6) >> shift) & mask; }

    bool grow_to(size_t cap) {
        auto *fresh = static_cast<uintptr_t *>(zel_oe_heap_calloc(cap * sizeof(uintptr_t)));
        if (fresh == nullptr) return false;
        const size_t old_cap = slots ? mask + 1 : 0;
        uintptr_t *old = slots;
        slots = fresh;
        mask = cap - 1;
        shift = 64;
        for (size_t c = cap; c > 1; c >>= 1) --shift;
        for (size_t i = 0; i < old_cap; ++i)
            if (old[i] != 0) place(old[i]);
        zel_oe_heap_free(old);
        return true;
    }
    // Room for one more key: the table grows at a load of one half; when
    // growing fails it still takes keys up to seven eighths.
    bool reserve() {
        const size_t cap = slots ? mask + 1 : 0;
        if ((count + 1) * 2 <= cap) return true;
        if (grow_to(cap ? cap * 2 : 64)) return true;
        return (count + 1) * 8 <= cap * 7;
    }
    void place(uintptr_t k) {
        size_t i = home(k);
        while (slots[i] != 0) i = (i + 1) & mask;
        slots[i] = k;
    }
    uintptr_t *find(uintptr_t k) const {
        if (slots == nullptr) return nullptr;
        size_t i = home(k);
        while (slots[i] != 0) {
            if (slots[i] == k) return &slots[i];
            i = (i + 1) & mask;
        }
        return nullptr;
    }
    void erase_at(uintptr_t *s) {
        size_t i = (size_t)(s - slots);
        size_t j = i;
        for (;;) {
            j = (j + 1) & mask;
            if (slots[j] == 0) break;
            const size_t h = home(slots[j]);
            // Move slot j back to i when its home does not lie in (i, j].
            const bool between = i <= j ? (h > i && h <= j) : (h > i || h <= j);
            if (!between) {
                slots[i] = slots[j];
                i = j;
            }
        }
        slots[i] = 0;
        --count;
    }
};

// Released addresses of a shard, newest last.
constexpr int kRing = 128;
struct Zell_Freed {
    uintptr_t address;
    uintptr_t w1, w2;
};

constexpr int kShardBits = 6;
constexpr int kShards = 1 << kShardBits;

struct alignas(64) Zell_Shard {
    Zel_Spin lock;
    Zell_Table live;
    Zell_Freed ring[kRing];
    unsigned ring_next = 0;
};
Zell_Shard zell_shards[kShards];

inline Zell_Shard &zell_shard(uintptr_t a) { return zell_shards[Zell_Table::mix(a) >> (64 - kShardBits)]; }

// Holds a shard's lock when the allocators run with several threads.
class Zell_Shard_Lock {
public:
    explicit Zell_Shard_Lock(Zell_Shard &s) : s_(s), on_(zel_mem_mt()) {
        if (on_) s_.lock.lock();
    }
    ~Zell_Shard_Lock() {
        if (on_) s_.lock.unlock();
    }
    Zell_Shard_Lock(const Zell_Shard_Lock &) = delete;
    Zell_Shard_Lock &operator=(const Zell_Shard_Lock &) = delete;

private:
    Zell_Shard &s_;
    bool on_;
};

// ---- page map of the pool blocks ------------------------------------------
// Two levels over 48-bit addresses: 2^18 leaves of 2^18 pages each.  Leaves
// are made on demand and kept; entries are written under zell_map_mutex and
// read without a lock.
constexpr unsigned kLeafBits = ZELC_MEM_MAP_LEAF_BITS, kRootBits = ZELC_MEM_MAP_ROOT_BITS;
using Zell_Leaf = std::atomic<uintptr_t>;  // a pool block, or a slab with bit 0 set
std::atomic<Zell_Leaf *> *const zell_root = zel_mem_map_root;
zel::Lock zell_map_mutex;

// Released pool blocks: their slot ranges read as released objects.  With
// several threads the block's memory stays here until the entry is reused,
// so that a thread that found the block just before it was released still
// reads memory the library holds.
constexpr int kBlockRing = 32;
struct Zell_Freed_Block {
    uintptr_t start, end;  // slot area
    uintptr_t block;       // the block address, never dereferenced
    size_t stride;
    void *memory;  // retired block memory still to be freed, or null
};
Zell_Freed_Block zell_block_ring[kBlockRing] ZEL_GUARDED_BY(zell_map_mutex);
unsigned zell_block_ring_next ZEL_GUARDED_BY(zell_map_mutex) = 0;

Zell_Leaf *zell_leaf(uintptr_t page, bool make) {
    const uintptr_t r = page >> kLeafBits;
    if (r >= (1u << kRootBits)) return nullptr;
    Zell_Leaf *leaf = zell_root[r].load(std::memory_order_acquire);
    if (leaf == nullptr && make) {
        leaf = static_cast<Zell_Leaf *>(zel_oe_heap_calloc(sizeof(Zell_Leaf) << kLeafBits));
        if (leaf != nullptr) zell_root[r].store(leaf, std::memory_order_release);
    }
    return leaf;
}

}  // namespace

// ---- live general and categorized blocks --------------------------------------

bool zel_mem_live_add(const void *address) {
    const uintptr_t a = (uintptr_t)address;
    Zell_Shard &s = zell_shard(a);
    Zell_Shard_Lock lock(s);
    if (!s.live.reserve()) return false;
    s.live.place(a);
    ++s.live.count;
    return true;
}

void zel_mem_live_settle(const void *address, bool back) {
    Zell_Shard &s = zell_shard((uintptr_t)address);
    Zell_Shard_Lock lock(s);
    if (back)
        s.live.place((uintptr_t)address);
    else
        --s.live.count;
}

bool zel_mem_live_take(const void *address, Zel_Mem_Take take, bool ring, uintptr_t *w1, uintptr_t *w2) {
    const uintptr_t a = (uintptr_t)address;
    {
        Zell_Shard &s = zell_shard(a);
        Zell_Shard_Lock lock(s);
        uintptr_t *slot = s.live.find(a);
        if (slot != nullptr) {
            Zel_Mem_Header *h = zel_mem_header(address);
            *w1 = h->w1;
            *w2 = h->w2;
            uintptr_t freed = *w2;
            if (!take(*w1, *w2, &freed)) return false;
            s.live.erase_at(slot);
            h->w2 = freed;
            if (ring) {
                s.ring[s.ring_next % kRing] = {a, *w1, freed};
                ++s.ring_next;
            } else {
                ++s.live.count;  // the room stays the block's while it moves
            }
            return true;
        }
    }
    zel_mem_probe(address, w1, w2, nullptr);
    return false;
}

// ---- pool blocks ----------------------------------------------------------------

bool zel_mem_map_range(const void *start, size_t bytes, uintptr_t value) {
    const uintptr_t first = (uintptr_t)start >> kPageShift;
    const uintptr_t last = ((uintptr_t)start + bytes - 1) >> kPageShift;
    zel::LockGuard g(zell_map_mutex);
    for (uintptr_t p = first; p <= last; p += (uintptr_t)1 << kLeafBits)
        if (zell_leaf(p, true) == nullptr) return false;
    if (zell_leaf(last, true) == nullptr) return false;
    for (uintptr_t p = first; p <= last; ++p)
        zell_leaf(p, false)[p & ((1u << kLeafBits) - 1)].store(value, std::memory_order_release);
    return true;
}

bool zel_mem_pool_block_add(Zel_Poolmem_Block *block) {
    return zel_mem_map_range(block, block->bytes, (uintptr_t)block);
}

void zel_mem_pool_block_remove(Zel_Poolmem_Block *block) {
    const uintptr_t first = (uintptr_t)block >> kPageShift;
    const uintptr_t last = ((uintptr_t)block + block->bytes - 1) >> kPageShift;
    zel::LockGuard g(zell_map_mutex);
    for (uintptr_t p = first; p <= last; ++p)
        if (Zell_Leaf *leaf = zell_leaf(p, false))
            leaf[p & ((1u << kLeafBits) - 1)].store(0, std::memory_order_release);
}

std::atomic<std::atomic<uintptr_t> *> zel_mem_map_root[(size_t)1 << ZELC_MEM_MAP_ROOT_BITS];

void zel_mem_quarantine_block(const Zel_Poolmem_Block *block, uintptr_t start, uintptr_t end, void *retire) {
    void *drop = nullptr;
    {
        zel::LockGuard g(zell_map_mutex);
        Zell_Freed_Block &f = zell_block_ring[zell_block_ring_next % kBlockRing];
        drop = f.memory;
        f = {start, end, (uintptr_t)block, (size_t)block->owner->slot_stride, retire};
        ++zell_block_ring_next;
    }
    if (drop != nullptr) zel_oe_heap_free(drop);
}

namespace {

// 1: a pool slot (words read), 0: not in a pool block, -1: inside a pool
// block but not at an object.
int zell_probe_pages(uintptr_t a, uintptr_t *w1, uintptr_t *w2, Zel_Poolmem_Block **block) {
    const uintptr_t v = zel_mem_map_lookup(reinterpret_cast<const void *>(a));
    if (v == 0) return 0;
    if (v & 1) return zel_mem_slab_probe(v, reinterpret_cast<const void *>(a), w1, w2) ? 1 : -1;
    auto *b = reinterpret_cast<Zel_Poolmem_Block *>(v);
    if (!zel_poolmem_slot_in(b, reinterpret_cast<const void *>(a))) return -1;
    const Zel_Mem_Header *h = zel_mem_header(reinterpret_cast<const void *>(a));
    *w1 = __atomic_load_n(&h->w1, __ATOMIC_ACQUIRE);
    *w2 = __atomic_load_n(&h->w2, __ATOMIC_RELAXED);
    if (block) *block = b;
    return 1;
}

bool zell_probe_live(uintptr_t a, uintptr_t *w1, uintptr_t *w2) {
    Zell_Shard &s = zell_shard(a);
    Zell_Shard_Lock lock(s);
    if (s.live.find(a) != nullptr) {
        const Zel_Mem_Header *h = zel_mem_header(reinterpret_cast<const void *>(a));
        *w1 = h->w1;
        *w2 = h->w2;
        return true;
    }
    // Newest release first: an address released, reissued and released
    // again answers with its last state.
    const unsigned n = s.ring_next < (unsigned)kRing ? s.ring_next : (unsigned)kRing;
    for (unsigned i = 1; i <= n; ++i) {
        const Zell_Freed &f = s.ring[(s.ring_next - i) % kRing];
        if (f.address == a) {
            *w1 = f.w1;
            *w2 = f.w2;
            return true;
        }
    }
    return false;
}

bool zell_probe_released_block(uintptr_t a, uintptr_t *w1, uintptr_t *w2) {
    zel::LockGuard g(zell_map_mutex);
    const unsigned nb = zell_block_ring_next < (unsigned)kBlockRing ? zell_block_ring_next : (unsigned)kBlockRing;
    for (unsigned i = 1; i <= nb; ++i) {
        const Zell_Freed_Block &f = zell_block_ring[(zell_block_ring_next - i) % kBlockRing];
        if (a >= f.start + ZELC_MEM_HEADER_SIZE && a < f.end && (a - f.start) % f.stride == ZELC_MEM_HEADER_SIZE) {
            *w1 = ZELC_MEM_FREED_MARK;
            *w2 = f.block;
            return true;
        }
    }
    return false;
}

}  // namespace

bool zel_mem_probe(const void *address, uintptr_t *w1, uintptr_t *w2, Zel_Poolmem_Block **block) {
    *w1 = *w2 = 0;
    if (block) *block = nullptr;
    const uintptr_t a = (uintptr_t)address;
    if (a == 0) return false;
    // Live blocks and pool slots never overlap: the order only decides
    // which lookup is paid first.
    const int r = zell_probe_pages(a, w1, w2, block);
    if (r != 0) return r > 0;
    if (zell_probe_live(a, w1, w2)) return true;
    return zell_probe_released_block(a, w1, w2);
}

// ---- the allocators' threads ----------------------------------------------------

namespace {

zel::Lock zell_threads_mutex;
Zel_Mem_Thread *zell_threads ZEL_GUARDED_BY(zell_threads_mutex) = nullptr;  // every record ever made
thread_local bool zell_thread_gone = false;
// The counts of ended threads (and of threads that had no record).
std::atomic<int64_t> zell_exited_genmem{0}, zell_exited_heap{0};

struct Zell_Thread_Owner {
    Zel_Mem_Thread *rec = nullptr;
    ~Zell_Thread_Owner() {
        if (rec == nullptr) return;
        // Cached objects go back to their types and the counts join the
        // figures of the threads that have ended; free slab slots stay with
        // the record.
        zel_poolmem_thread_exit(rec);
        zel::LockGuard g(zell_threads_mutex);
        zell_exited_genmem.fetch_add(rec->genmem.load(std::memory_order_relaxed), std::memory_order_relaxed);
        zell_exited_heap.fetch_add(rec->heap.load(std::memory_order_relaxed), std::memory_order_relaxed);
        rec->genmem.store(0, std::memory_order_relaxed);
        rec->heap.store(0, std::memory_order_relaxed);
        rec->live = false;
        rec = nullptr;
        zel_mem_thread_current = nullptr;
        zell_thread_gone = true;
    }
};
thread_local Zell_Thread_Owner zell_owner;

}  // namespace

thread_local constinit Zel_Mem_Thread *zel_mem_thread_current = nullptr;

Zel_Mem_Thread *zel_mem_thread_slow(void) {
    // After the thread's records were given back (its thread-local
    // destructors run), allocations go the shared way.
    if (zell_thread_gone) return nullptr;
    zel::LockGuard g(zell_threads_mutex);
    Zel_Mem_Thread *rec = nullptr;
    for (Zel_Mem_Thread *t = zell_threads; t != nullptr; t = t->next)
        if (!t->live) {
            rec = t;
            break;
        }
    if (rec == nullptr) {
        rec = new (std::nothrow) Zel_Mem_Thread();
        if (rec == nullptr) return nullptr;
        rec->next = zell_threads;
        zell_threads = rec;
    }
    rec->live = true;
    zell_owner.rec = rec;
    zel_mem_thread_current = rec;
    return rec;
}

thread_local constinit bool zel_mem_main_thread = false;

void zel_mem_count_other(bool heap, int64_t n) {
    if (Zel_Mem_Thread *t = zel_mem_thread()) {
        zel_mem_bump(heap ? t->heap : t->genmem, n);
        return;
    }
    (heap ? zell_exited_heap : zell_exited_genmem).fetch_add(n, std::memory_order_relaxed);
}

// A walk of the records between these calls is outside the analysis: the
// lock's name is not known where they are called.
void zel_mem_threads_lock(void) ZEL_NO_THREAD_SAFETY_ANALYSIS { zell_threads_mutex.lock(); }
void zel_mem_threads_unlock(void) ZEL_NO_THREAD_SAFETY_ANALYSIS { zell_threads_mutex.unlock(); }
Zel_Mem_Thread *zel_mem_threads_first(void) ZEL_NO_THREAD_SAFETY_ANALYSIS { return zell_threads; }

int64_t zel_mem_genmem_total(void) {
    zel::LockGuard g(zell_threads_mutex);
    int64_t n =
        __atomic_load_n(&ZelI_Genmem_Total, __ATOMIC_RELAXED) + zell_exited_genmem.load(std::memory_order_relaxed);
    for (Zel_Mem_Thread *t = zell_threads; t != nullptr; t = t->next) n += t->genmem.load(std::memory_order_relaxed);
    return n;
}

int64_t zel_mem_heap_total(void) {
    zel::LockGuard g(zell_threads_mutex);
    int64_t n =
        zel_mem_heap_bytes.value.load(std::memory_order_relaxed) + zell_exited_heap.load(std::memory_order_relaxed);
    for (Zel_Mem_Thread *t = zell_threads; t != nullptr; t = t->next) n += t->heap.load(std::memory_order_relaxed);
    return n;
}

void zel_mem_spin_wait(void) { std::this_thread::yield(); }

// ---- fork ---------------------------------------------------------------------
// Before a fork the allocators' locks are taken, outer ones first (the
// allocation mutex, the thread records; then, after the pooled types and
// the slab classes have theirs, the shards and the page map), so that a
// child never inherits one held by a thread that is not there.

namespace {

Zel_Mutex zell_fork_guard = nullptr;  // the allocation mutex as prepare found it

// Fork handlers return holding what they took: outside the analysis.
void zell_fork_outer_prepare() ZEL_NO_THREAD_SAFETY_ANALYSIS {
    zell_fork_guard = ZelI_Mem_Alloc_Mutex;
    zel_oe_mutex_fork_prepare(zell_fork_guard);
    zell_threads_mutex.fork_prepare();
}
void zell_fork_outer_parent() ZEL_NO_THREAD_SAFETY_ANALYSIS {
    zell_threads_mutex.fork_parent();
    zel_oe_mutex_fork_parent(zell_fork_guard);
}
void zell_fork_outer_child() ZEL_NO_THREAD_SAFETY_ANALYSIS {
    zell_threads_mutex.fork_child();
    zel_oe_mutex_fork_child(zell_fork_guard);
}

void zell_fork_inner_prepare() ZEL_NO_THREAD_SAFETY_ANALYSIS {
    for (Zell_Shard &s : zell_shards) s.lock.lock();
    zell_map_mutex.fork_prepare();
}
void zell_fork_inner_parent() ZEL_NO_THREAD_SAFETY_ANALYSIS {
    zell_map_mutex.fork_parent();
    for (Zell_Shard &s : zell_shards) s.lock.unlock();
}
void zell_fork_inner_child() ZEL_NO_THREAD_SAFETY_ANALYSIS {
    zell_map_mutex.fork_child();
    for (Zell_Shard &s : zell_shards) s.lock.unlock();
}

[[maybe_unused]] const bool zell_fork_ready =
    zel_oe_fork_handlers(ZEL_OE_FORK_RANK_MEMORY, zell_fork_outer_prepare, zell_fork_outer_parent,
                         zell_fork_outer_child) == 0 &&
    zel_oe_fork_handlers(ZEL_OE_FORK_RANK_PAGES, zell_fork_inner_prepare, zell_fork_inner_parent,
                         zell_fork_inner_child) == 0;

}  // namespace
