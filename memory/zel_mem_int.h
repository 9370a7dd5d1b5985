/* zel_mem_int.h - internals shared by the three allocators. */
#ifndef ZEL_MEM_INT_H
#define ZEL_MEM_INT_H

#include <stddef.h>
#include <stdint.h>

#include <atomic>

#include "zel_catmem.h"
#include "zel_env_globals.h"
#include "zel_genmem.h"
#include "zel_mutex.h"
#include "zel_poolmem.h"

/* The package strings the allocators report under. */
inline constexpr char zel_mem_package[] = "Zel (Quintara)";
inline constexpr char zel_mem_package_short[] = "zel"; /* misuse of the general and pooled allocators */
inline constexpr char zel_catmem_package[] = "zel_catmem";
inline constexpr char zel_poolmem_package[] = "zel_poolmem";

/* The two header words in front of every address the allocators hand out. */
struct Zel_Mem_Header {
    uintptr_t w1; /* at address - 16 */
    uintptr_t w2; /* at address - 8 */
};

static inline Zel_Mem_Header *zel_mem_header(const void *p) {
    return (Zel_Mem_Header *)((char *)p - ZELC_MEM_HEADER_SIZE);
}

/* Categorized word 2: tag in bits 60-63, count below. */
constexpr int kZelCatTagShift = 60;
constexpr uintptr_t kZelCatTagLive = 9, kZelCatTagFreed = 6, kZelCatTagConst = 5;
static inline uintptr_t zel_catmem_tag(uintptr_t w2) { return w2 >> kZelCatTagShift; }
static inline uintptr_t zel_catmem_count(uintptr_t w2) { return w2 & (((uintptr_t)1 << kZelCatTagShift) - 1); }

/* ---- Start-up --------------------------------------------------------- */

extern std::atomic<bool> zel_mem_ready_flag;
/* Runs zel_mem_init unless it has run (or is running on this thread). */
void zel_mem_ensure_slow(void);
static inline void zel_mem_ensure(void) {
    if (!zel_mem_ready_flag.load(std::memory_order_acquire)) zel_mem_ensure_slow();
}
/* The allocation scheme fixed at start-up: true for categories and pools. */
extern bool zel_mem_optimized_flag;
static inline bool zel_mem_optimized(void) { return zel_mem_optimized_flag; }

constexpr size_t kZelSlabMaxBytes = 1008;
constexpr int kZelSlabClasses = (int)(kZelSlabMaxBytes / 16);
typedef bool (*Zel_Mem_Take)(uintptr_t w1, uintptr_t w2, uintptr_t *new_w2);

/* ---- Threads ------------------------------------------------------------
 * The allocators run in one of two modes.  Single-threaded (no thread of
 * the library's own, "mem_protect" off): no lock is taken and every count
 * is kept in place.  Multi-threaded (from zel_mem_threads_started or
 * "mem_protect" on, for good): no process-wide lock on any allocation or
 * release; the registry's shards and each pooled type have short locks of
 * their own, each thread keeps a cache of free objects per pooled type and
 * its own counts, and the counts are merged when read. */

extern std::atomic<int> zel_mem_threads_flag;
static inline bool zel_mem_mt(void) {
    if (zel_mem_threads_flag.load(std::memory_order_relaxed) != 0) return true;
    if (__atomic_load_n(&ZelE_Mem_Protect_Enable, __ATOMIC_RELAXED) == 0) return false;
    zel_mem_threads_flag.store(1, std::memory_order_relaxed);
    return true;
}

/* A spin lock for a few instructions of work. */
void zel_mem_spin_wait(void);
struct Zel_Spin {
    std::atomic<bool> busy{false};
    void lock() {
        for (int n = 0; busy.exchange(true, std::memory_order_acquire); ++n) {
            while (busy.load(std::memory_order_relaxed)) {
#if defined(__x86_64__) || defined(__i386__)
                __builtin_ia32_pause();
#endif
                if (++n > 256) zel_mem_spin_wait();
            }
        }
    }
    void unlock() { busy.store(false, std::memory_order_release); }
};

/* Holds ZelI_Mem_Alloc_Mutex when several threads may run: used by the
 * rare paths (definitions, statistics, call-source tracking), never by an
 * allocation or a release. */
class Zel_Mem_Guard {
public:
    Zel_Mem_Guard() : on_(zel_mem_mt()) {
        if (on_) Zel_Mutex_Acquire(ZelI_Mem_Alloc_Mutex);
    }
    ~Zel_Mem_Guard() { release(); }
    void release() {
        if (on_) Zel_Mutex_Release(ZelI_Mem_Alloc_Mutex);
        on_ = false;
    }
    Zel_Mem_Guard(const Zel_Mem_Guard &) = delete;
    Zel_Mem_Guard &operator=(const Zel_Mem_Guard &) = delete;

private:
    bool on_;
};

/* Per-thread state.  Fields marked "owner" are written only by the thread
 * that owns the record (a relaxed load and store, no read-modify-write);
 * readers merging counts read them under the record list's lock. */
constexpr int kZelPoolCacheTypes = 64;
struct Zel_Pool_Cache {
    char *head = nullptr;             /* owner only: free objects (headers), linked through word 1 of the object */
    std::atomic<int64_t> count{0};    /* owner: objects in the cache (counted "in use" by the type) */
    std::atomic<int64_t> allocs{0};   /* owner: allocations not yet added to the type */
    std::atomic<int64_t> deallocs{0}; /* owner: releases not yet added to the type */
};
struct Zel_Slab_Cache {
    char *head = nullptr;    /* owner only: free slots (headers), linked through the payload */
    int32_t count = 0;       /* owner only */
    void *carving = nullptr; /* owner only: the record's slab of this class being carved */
};
struct Zel_Mem_Thread {
    Zel_Slab_Cache slabs[kZelSlabClasses + 1];
    /* Per class, the record's slabs in which other threads released slots
     * (a stack the owner takes whole), on lines of their own. */
    alignas(64) std::atomic<void *> slab_pending[kZelSlabClasses + 1] = {};
    alignas(64) std::atomic<int64_t> genmem{0}; /* owner: change of ZelI_Genmem_Total */
    std::atomic<int64_t> heap{0};               /* owner: change of the bytes held */
    Zel_Pool_Cache pools[kZelPoolCacheTypes];
    Zel_Mem_Thread *next = nullptr;
    bool live = true;
};
static inline void zel_mem_bump(std::atomic<int64_t> &a, int64_t n) {
    a.store(a.load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
}
extern thread_local constinit Zel_Mem_Thread *zel_mem_thread_current;
Zel_Mem_Thread *zel_mem_thread_slow(void);
/* This thread's record (made on first use), or null when none can be had
 * (the thread is ending, or memory is exhausted): then the shared path. */
static inline Zel_Mem_Thread *zel_mem_thread(void) {
    Zel_Mem_Thread *t = zel_mem_thread_current;
    return t != nullptr ? t : zel_mem_thread_slow();
}
/* The record list, for merging (records are never freed; an ended
 * thread's record is reused by a later thread). */
void zel_mem_threads_lock(void);
void zel_mem_threads_unlock(void);
Zel_Mem_Thread *zel_mem_threads_first(void);
/* Gives back an ending thread's cached objects (its free slab slots stay
 * in the record, for the thread that takes the record next). */
void zel_poolmem_thread_exit(Zel_Mem_Thread *t);

/* ---- Registry of the addresses the allocators hold ---------------------- */

/* Live general and categorized addresses (the address handed out). */
bool zel_mem_live_add(const void *address); /* false on exhaustion */
/* A Zel_Mem_Take decides on the header words of a live address whether it
 * is taken, and the word 2 it keeps then. */
/* Atomically: when address is live and take accepts its words, it leaves
 * the set, its word 2 becomes the new word (and with ring the released
 * ring keeps both words); true, and the caller owns the block.  Otherwise
 * false with the words that name it (as zel_mem_probe). */
bool zel_mem_live_take(const void *address, Zel_Mem_Take take, bool ring, uintptr_t *w1, uintptr_t *w2);
/* Without ring the address is moving: it leaves the set but keeps its room
 * there, and zel_mem_live_settle ends the move: back puts it in again (it
 * cannot fail), otherwise the room is given up. */
void zel_mem_live_settle(const void *address, bool back);

/* Pool blocks: maps every page of a block to it. */
bool zel_mem_pool_block_add(Zel_Poolmem_Block *block); /* false on exhaustion */
void zel_mem_pool_block_remove(Zel_Poolmem_Block *block);
/* The page map: value of the page holding address (a pool block, a slab
 * with bit 0 set, or 0), read without a lock; and the entry of a range. */
constexpr unsigned ZELC_MEM_MAP_LEAF_BITS = 18, ZELC_MEM_MAP_ROOT_BITS = 18; /* over 4 KB pages */
extern std::atomic<std::atomic<uintptr_t> *> zel_mem_map_root[(size_t)1 << ZELC_MEM_MAP_ROOT_BITS];
static inline uintptr_t zel_mem_map_lookup(const void *address) {
    const uintptr_t page = (uintptr_t)address >> 12;
    const uintptr_t r = page >> ZELC_MEM_MAP_LEAF_BITS;
    if (r >= ((uintptr_t)1 << ZELC_MEM_MAP_ROOT_BITS)) return 0;
    std::atomic<uintptr_t> *leaf = zel_mem_map_root[r].load(std::memory_order_acquire);
    if (leaf == nullptr) return 0;
    return leaf[page & (((uintptr_t)1 << ZELC_MEM_MAP_LEAF_BITS) - 1)].load(std::memory_order_acquire);
}
bool zel_mem_map_range(const void *start, size_t bytes, uintptr_t value);
/* The pool block holding address, or null (no lock). */
static inline Zel_Poolmem_Block *zel_mem_pool_block_of(const void *address) {
    const uintptr_t v = zel_mem_map_lookup(address);
    return (v & 1) ? nullptr : reinterpret_cast<Zel_Poolmem_Block *>(v);
}

/* ---- Slabs: general and categorized blocks of up to kZelSlabMaxBytes ----
 * Carved from 64 KB slabs by size class (16-byte steps).  Each slab belongs
 * to the thread record that made it: only that record's thread carves it,
 * allocates from it and releases into it with plain stores; another thread
 * releases a slot with one atomic exchange and leaves it for the owner.
 * Slabs are kept for the life of the process, so a released block's header
 * stays readable: the header words are the block's state (live, released). */
/* A zero-filled block of payload bytes with header words w1 and w2, or
 * null on exhaustion (free slots are kept zero). */
void *zel_mem_slab_alloc(size_t payload, uintptr_t w1, uintptr_t w2);
/* When address is a slot of a slab: 1 and, if take accepts its words, the
 * block is released (word 2 becomes the new word) and *released true; its
 * words in w1 and w2 either way.  0 when address is in no slab. */
int zel_mem_slab_release(const void *address, Zel_Mem_Take take, uintptr_t *w1, uintptr_t *w2, bool *released);
/* The words of a slab slot (v the page map value): false when address is
 * not at a slot. */
bool zel_mem_slab_probe(uintptr_t v, const void *address, uintptr_t *w1, uintptr_t *w2);
/* The payload size a slab block can hold (its class). */
size_t zel_mem_slab_room(const void *address);
/* The slot byte offset of the first slot of a block. */
size_t zel_poolmem_slots_offset(void);
/* Whether a is the object address of a slot of block b. */
static inline bool zel_poolmem_slot_in(const Zel_Poolmem_Block *b, const void *a) {
    if (b == nullptr) return false;
    const uintptr_t start = (uintptr_t)b + zel_poolmem_slots_offset() + ZELC_MEM_HEADER_SIZE;
    const uintptr_t p = (uintptr_t)a;
    if (p < start) return false;
    const uint64_t off = p - start;
    const Zel_Poolmem_Desc *d = b->owner;
    // off / stride by the stride's reciprocal (exact for every 64-bit off).
    const uint64_t idx = (uint64_t)(((unsigned __int128)off * d->slot_reciprocal) >> 64);
    return idx < (uint64_t)b->capacity && off == idx * (uint64_t)d->slot_stride;
}
/* A released pool block's slot range reads as released objects from now
 * on; retire, when not null, is the block's memory, freed when the entry
 * is reused (else the caller frees it at once). */
void zel_mem_quarantine_block(const Zel_Poolmem_Block *block, uintptr_t start, uintptr_t end, void *retire);

/* The header words of any address, as the allocators wrote them, without
 * reading memory the library does not hold: pool slots and live blocks are
 * read, recently released addresses answer from the rings, anything else
 * gives false with both words 0.  *block receives the pool block of a pool
 * slot (else null). */
bool zel_mem_probe(const void *address, uintptr_t *w1, uintptr_t *w2, Zel_Poolmem_Block **block);

/* ---- Naming a misused address -------------------------------------------
 * The one namer of an address a release or reallocation refused, from its
 * header words (as zel_mem_probe or a failed release gives them): the
 * general allocator (asker_pooled false) names a released block "already
 * deallocated", the pooled allocator (asker_pooled true) a released object
 * "deallocated"; each names the other allocators' live blocks. */
const char *zel_mem_foreign_name(uintptr_t w1, uintptr_t w2, bool asker_pooled);
/* Reports a refused address (category 4, package "zel"): message, then
 * "Address is <name>.". */
void zel_mem_report_foreign(const char *message, const char *name);

/* ---- Accounting -------------------------------------------------------- */

/* Bytes obtained from the heap by the three allocators, as counted by the
 * thread that started the memory package (the main thread).  That thread
 * keeps this figure and ZelI_Genmem_Total in place (it is their only
 * writer); other threads count in their records, and an ended thread's
 * counts join zel_mem_exited_*; the merged figures add them all. */
/* A count with a cache line of its own (nothing another thread reads on
 * its own allocations may share the line of a count written on every one). */
struct alignas(64) Zel_Mem_Line_Count {
    std::atomic<int64_t> value{0};
};
extern Zel_Mem_Line_Count zel_mem_heap_bytes;
extern thread_local constinit bool zel_mem_main_thread;
void zel_mem_count_other(bool heap, int64_t n);
static inline void zel_mem_heap_add(int64_t n) {
    if (zel_mem_main_thread || !zel_mem_mt())
        zel_mem_heap_bytes.value.store(zel_mem_heap_bytes.value.load(std::memory_order_relaxed) + n,
                                       std::memory_order_relaxed);
    else if (Zel_Mem_Thread *t = zel_mem_thread_current)
        zel_mem_bump(t->heap, n);
    else
        zel_mem_count_other(true, n);
}
static inline void zel_mem_genmem_add(int64_t n) {
    if (zel_mem_main_thread || !zel_mem_mt())
        __atomic_store_n(&ZelI_Genmem_Total, __atomic_load_n(&ZelI_Genmem_Total, __ATOMIC_RELAXED) + n,
                         __ATOMIC_RELAXED);
    else if (Zel_Mem_Thread *t = zel_mem_thread_current)
        zel_mem_bump(t->genmem, n);
    else
        zel_mem_count_other(false, n);
}
/* Adds n to a count other threads may change too. */
static inline void zel_mem_count(int64_t *c, int64_t n) {
    if (zel_mem_mt())
        __atomic_fetch_add(c, n, __ATOMIC_RELAXED);
    else
        *c += n;
}
/* The merged figures. */
int64_t zel_mem_genmem_total(void);
int64_t zel_mem_heap_total(void);
/* Raises ZelI_Malloc_High_Ptr to p when higher. */
void zel_mem_watermark_raise(const void *p);

/* ---- Call-source tracking ---------------------------------------------- */

/* Records count against the current stack in list, unless tracking is
 * suspended or "mem_track_object" names other memory than name. */
void zel_memstats_track(Zel_Ll *list, const char *name, int64_t count);
/* The name of general memory for "mem_track_object": "general". */
const char *zel_memstats_general_name(void);
/* The allocators' hook: with "mem_track" off it costs one load and one
 * predictable branch. */
static inline void zel_mem_track(Zel_Ll *list, const char *name, int64_t count) {
    if (__builtin_expect(__atomic_load_n(&ZelE_Mem_Src_Track, __ATOMIC_RELAXED) == 1, 0))
        zel_memstats_track(list, name, count);
}
/* The same for general memory (its name asked only when tracking). */
static inline void zel_mem_track_general(Zel_Ll *list, int64_t count) {
    if (__builtin_expect(__atomic_load_n(&ZelE_Mem_Src_Track, __ATOMIC_RELAXED) == 1, 0))
        zel_memstats_track(list, zel_memstats_general_name(), count);
}

/* Zel_Define_Object without the public checks, for the start-up. */
int zel_poolmem_define(Zel_Poolmem_Desc **out, const char *name, unsigned size, int first, int grow);

#endif
