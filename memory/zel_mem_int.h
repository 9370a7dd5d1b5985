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

/* ---- Locking ----------------------------------------------------------- */

extern std::atomic<int> zel_mem_threads_flag;
/* Whether this operation must hold the allocation mutex (decided once per
 * operation, so lock and unlock always pair). */
static inline bool zel_mem_lock_needed(void) {
    return zel_mem_threads_flag.load(std::memory_order_relaxed) != 0 ||
           __atomic_load_n(&ZelE_Mem_Protect_Enable, __ATOMIC_RELAXED) != 0;
}
class Zel_Mem_Guard {
  public:
    Zel_Mem_Guard() : on_(zel_mem_lock_needed()) {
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

/* ---- Registry of the addresses the allocators hold ---------------------
 * All calls are made under the allocation mutex when locking applies. */

/* Live general and categorized addresses (the address handed out). */
bool zel_mem_live_reserve(void);                 /* room for one more; false on exhaustion */
void zel_mem_live_add(const void *address);      /* after a successful reserve */
bool zel_mem_live_remove(const void *address);   /* false when absent */
bool zel_mem_live_has(const void *address);

/* Pool blocks: maps every page of a block to it. */
bool zel_mem_pool_block_add(Zel_Poolmem_Block *block);  /* false on exhaustion */
void zel_mem_pool_block_remove(Zel_Poolmem_Block *block);
/* The slot byte offset of the first slot of a block. */
size_t zel_poolmem_slots_offset(void);

/* Recently released addresses (a bounded ring), with the header words they
 * had at release, so that a recent second release can still be named. */
void zel_mem_quarantine_add(const void *address, uintptr_t w1, uintptr_t w2);
void zel_mem_quarantine_block(const Zel_Poolmem_Block *block, uintptr_t start, uintptr_t end);

/* The header words of any address, as the allocators wrote them, without
 * reading memory the library does not hold: live blocks and pool slots are
 * read, recently released addresses answer from the ring, anything else
 * gives false with both words 0.  *block receives the pool block of a pool
 * slot (else null). */
bool zel_mem_probe(const void *address, uintptr_t *w1, uintptr_t *w2, Zel_Poolmem_Block **block,
                   bool pool_first = false);

/* ---- Accounting -------------------------------------------------------- */

/* Bytes obtained from the heap by the three allocators. */
extern std::atomic<int64_t> zel_mem_heap_bytes;
/* Changed only under the allocation mutex (when locking applies), so a
 * plain load and store suffice; the atomic keeps unlocked readers defined. */
static inline void zel_mem_heap_add(int64_t n) {
    zel_mem_heap_bytes.store(zel_mem_heap_bytes.load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
}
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

/* Zel_Define_Object without the public checks, for the start-up. */
int zel_poolmem_define(Zel_Poolmem_Desc **out, const char *name, unsigned size, int first, int grow);

#endif
