// The registry of the addresses the three allocators hold.
//
// Identification never reads memory the library does not hold: an address is
// looked up first among the live general and categorized blocks (an open-
// addressing hash set), then among the pages of the pool blocks (a hash map
// from page number to block), and only then are its header words read.
// Released addresses are kept in a small ring with the header words they had,
// so that a recent second release is still named "already deallocated"
// although the memory itself went back to the heap.

#include <string.h>

#include "memory/zel_mem_int.h"
#include "platform/zel_oe_heap.h"

namespace {

constexpr uintptr_t kPageShift = 12;

// Open addressing with linear probing; key 0 marks an empty slot.  Deletion
// shifts the following run back, so lookups never meet tombstones.  The set
// of live addresses keeps keys only (8-byte slots: half the cache lines).
struct Zell_Key_Slot {
    uintptr_t key;
};
struct Zell_Pair_Slot {
    uintptr_t key;
    uintptr_t value;
};

template <class Slot>
struct Zell_Table {
    static constexpr bool kPairs = sizeof(Slot) == sizeof(Zell_Pair_Slot);
    Slot *slots = nullptr;
    size_t mask = 0;  // capacity - 1 (capacity is a power of two), 0 when none
    unsigned shift = 64;
    size_t count = 0;

    // Fibonacci hashing: the top bits of the product.  Live addresses are
    // 16-aligned (their low bits say nothing); page numbers are dense.
    static constexpr unsigned kDrop = kPairs ? 0 : 4;
    size_t home(uintptr_t k) const { return (size_t)(((k >> kDrop) * 0x9E3779B97F4A7C15ull) >> shift) & mask; }

    bool grow_to(size_t cap) {
        auto *fresh = static_cast<Slot *>(zel_oe_heap_calloc(cap * sizeof(Slot)));
        if (fresh == nullptr) return false;
        const size_t old_cap = slots ? mask + 1 : 0;
        Slot *old = slots;
        slots = fresh;
        mask = cap - 1;
        shift = 64;
        for (size_t c = cap; c > 1; c >>= 1) --shift;
        for (size_t i = 0; i < old_cap; ++i)
            if (old[i].key != 0) place(old[i]);
        zel_oe_heap_free(old);
        return true;
    }
    // Room for n more keys at a load of at most one half.
    bool reserve(size_t n) {
        const size_t cap = slots ? mask + 1 : 0;
        if ((count + n) * 2 <= cap) return true;
        size_t want = cap ? cap : 1024;
        while ((count + n) * 2 > want) want *= 2;
        return grow_to(want);
    }
    void place(const Slot &e) {
        size_t i = home(e.key);
        while (slots[i].key != 0) i = (i + 1) & mask;
        slots[i] = e;
    }
    void insert(const Slot &e) {  // after reserve
        place(e);
        ++count;
    }
    Slot *find(uintptr_t k) const {
        if (slots == nullptr) return nullptr;
        size_t i = home(k);
        while (slots[i].key != 0) {
            if (slots[i].key == k) return &slots[i];
            i = (i + 1) & mask;
        }
        return nullptr;
    }
    bool erase(uintptr_t k) {
        Slot *s = find(k);
        if (s == nullptr) return false;
        erase_at(s);
        return true;
    }
    void erase_at(Slot *s) {
        size_t i = (size_t)(s - slots);
        size_t j = i;
        for (;;) {
            j = (j + 1) & mask;
            if (slots[j].key == 0) break;
            const size_t h = home(slots[j].key);
            // Move slot j back to i when its home does not lie in (i, j].
            const bool between = i <= j ? (h > i && h <= j) : (h > i || h <= j);
            if (!between) {
                slots[i] = slots[j];
                i = j;
            }
        }
        slots[i] = Slot{};
        --count;
    }
};

Zell_Table<Zell_Key_Slot> zell_live;    // live addresses
// The slot of the last successful live lookup (null when stale).
Zell_Key_Slot *zell_live_hit = nullptr;
Zell_Table<Zell_Pair_Slot> zell_pages;  // page number -> pool block
// The block of the last pool lookup: consecutive releases mostly hit the
// same block, and this saves the page lookup.
Zel_Poolmem_Block *zell_last_block = nullptr;

// Released addresses, newest last.
constexpr int kRing = 256;
struct Zell_Freed {
    uintptr_t address;
    uintptr_t w1, w2;
};
Zell_Freed zell_ring[kRing];
unsigned zell_ring_next = 0;

// Released pool blocks: their slot ranges read as released objects.
constexpr int kBlockRing = 32;
struct Zell_Freed_Block {
    uintptr_t start, end;  // slot area
    uintptr_t block;       // the block address, never dereferenced
    size_t stride;
};
Zell_Freed_Block zell_block_ring[kBlockRing];
unsigned zell_block_ring_next = 0;

uintptr_t zell_slots_start(const Zel_Poolmem_Block *b) { return (uintptr_t)b + zel_poolmem_slots_offset(); }

}  // namespace

bool zel_mem_live_reserve(void) {
    zell_live_hit = nullptr;  // a growth moves the slots
    return zell_live.reserve(1);
}
void zel_mem_live_add(const void *address) { zell_live.insert({(uintptr_t)address}); }
bool zel_mem_live_remove(const void *address) {
    // Releases follow a probe of the same address: reuse its slot.
    if (zell_live_hit != nullptr && zell_live_hit->key == (uintptr_t)address) {
        zell_live.erase_at(zell_live_hit);
        zell_live_hit = nullptr;
        return true;
    }
    return zell_live.erase((uintptr_t)address);
}
bool zel_mem_live_has(const void *address) { return zell_live.find((uintptr_t)address) != nullptr; }

bool zel_mem_pool_block_add(Zel_Poolmem_Block *block) {
    const uintptr_t first = (uintptr_t)block >> kPageShift;
    const uintptr_t last = ((uintptr_t)block + block->bytes - 1) >> kPageShift;
    if (!zell_pages.reserve((size_t)(last - first + 1))) return false;
    for (uintptr_t p = first; p <= last; ++p) zell_pages.insert({p, (uintptr_t)block});
    return true;
}

void zel_mem_pool_block_remove(Zel_Poolmem_Block *block) {
    if (zell_last_block == block) zell_last_block = nullptr;
    const uintptr_t first = (uintptr_t)block >> kPageShift;
    const uintptr_t last = ((uintptr_t)block + block->bytes - 1) >> kPageShift;
    for (uintptr_t p = first; p <= last; ++p) zell_pages.erase(p);
}

void zel_mem_quarantine_add(const void *address, uintptr_t w1, uintptr_t w2) {
    zell_ring[zell_ring_next % kRing] = {(uintptr_t)address, w1, w2};
    ++zell_ring_next;
}

void zel_mem_quarantine_block(const Zel_Poolmem_Block *block, uintptr_t start, uintptr_t end) {
    zell_block_ring[zell_block_ring_next % kBlockRing] = {start, end, (uintptr_t)block,
                                                          (size_t)block->owner->slot_stride};
    ++zell_block_ring_next;
}

namespace {

bool zell_probe_live(uintptr_t a, uintptr_t *w1, uintptr_t *w2) {
    zell_live_hit = zell_live.find(a);
    if (zell_live_hit == nullptr) return false;
    const Zel_Mem_Header *h = zel_mem_header(reinterpret_cast<const void *>(a));
    *w1 = h->w1;
    *w2 = h->w2;
    return true;
}

// 1: a pool slot (words read), 0: not in a pool block, -1: inside a pool
// block but not at an object.
int zell_probe_pages(uintptr_t a, uintptr_t *w1, uintptr_t *w2, Zel_Poolmem_Block **block) {
    Zel_Poolmem_Block *b = zell_last_block;
    if (b == nullptr || a < (uintptr_t)b || a >= (uintptr_t)b + b->bytes) {
        const auto *s = zell_pages.find(a >> kPageShift);
        if (s == nullptr) return 0;
        b = reinterpret_cast<Zel_Poolmem_Block *>(s->value);
        zell_last_block = b;
    }
    const Zel_Poolmem_Desc *d = b->owner;
    const uintptr_t start = zell_slots_start(b);
    if (a < start + ZELC_MEM_HEADER_SIZE) return -1;
    const uint64_t off = a - start - ZELC_MEM_HEADER_SIZE;
    // off / stride by the stride's reciprocal (exact for every 64-bit off).
    const uint64_t idx = (uint64_t)(((unsigned __int128)off * d->slot_reciprocal) >> 64);
    if (idx >= (uint64_t)b->capacity || off != idx * (uint64_t)d->slot_stride) return -1;
    const Zel_Mem_Header *h = zel_mem_header(reinterpret_cast<const void *>(a));
    *w1 = h->w1;
    *w2 = h->w2;
    if (block) *block = b;
    return 1;
}

bool zell_probe_released(uintptr_t a, uintptr_t *w1, uintptr_t *w2) {
    // Newest release first: an address released, reissued and released
    // again answers with its last state.
    const unsigned n = zell_ring_next < (unsigned)kRing ? zell_ring_next : (unsigned)kRing;
    for (unsigned i = 1; i <= n; ++i) {
        const Zell_Freed &f = zell_ring[(zell_ring_next - i) % kRing];
        if (f.address == a) {
            *w1 = f.w1;
            *w2 = f.w2;
            return true;
        }
    }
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

bool zel_mem_probe(const void *address, uintptr_t *w1, uintptr_t *w2, Zel_Poolmem_Block **block, bool pool_first) {
    *w1 = *w2 = 0;
    if (block) *block = nullptr;
    const uintptr_t a = (uintptr_t)address;
    if (a == 0) return false;
    // Live blocks and pool slots never overlap, so the order of the two
    // lookups only decides which one a hot path pays for.
    if (pool_first) {
        const int r = zell_probe_pages(a, w1, w2, block);
        if (r != 0) return r > 0;
        if (zell_probe_live(a, w1, w2)) return true;
    } else {
        if (zell_probe_live(a, w1, w2)) return true;
        const int r = zell_probe_pages(a, w1, w2, block);
        if (r != 0) return r > 0;
    }
    return zell_probe_released(a, w1, w2);
}
