/* zel_oe_heap.h - the runtime heap under the three allocators (internal).
 *
 * Every heap call of the memory package goes through these functions, so
 * that tests can make allocations fail on demand. */
#ifndef ZEL_OE_HEAP_H
#define ZEL_OE_HEAP_H

#include <stddef.h>
#include <stdint.h>

/* size zero-filled bytes, or null. */
void *zel_oe_heap_calloc(size_t size);
/* size bytes, not cleared, or null (the same fault hook). */
void *zel_oe_heap_alloc(size_t size);
/* size zero-filled bytes aligned to align (a power of two, at least the
 * pointer size), or null.  Released with zel_oe_heap_free. */
void *zel_oe_heap_calloc_aligned(size_t align, size_t size);
/* size bytes aligned to align, not cleared, or null (the same fault hook).
 * Released with zel_oe_heap_free. */
void *zel_oe_heap_alloc_aligned(size_t align, size_t size);
/* The block resized (new bytes not cleared), or null with the block kept. */
void *zel_oe_heap_realloc(void *block, size_t size);
/* Returns a block to the heap; null does nothing. */
void zel_oe_heap_free(void *block);
/* Tells the system that a large block is about to be filled at once (a
 * file image read into memory): the whole 2 MiB pages inside it may then be
 * backed by huge pages, which saves most of the page faults of filling it.
 * Only a hint: nothing happens for a block below 4 MiB or where the system
 * offers no huge pages. */
void zel_oe_heap_hint_large(void *block, size_t size);

/* Counts one allocation the allocators serve from memory they already
 * hold: false when the fault hook refuses it (as it would a heap call). */
bool zel_oe_heap_charge(void);

/* Fault injection: after `successes` more successful allocations (calloc,
 * aligned calloc, realloc), every later one fails until the hook is reset
 * with a negative value.  Thread-safe. */
void zel_oe_heap_fail_after(int64_t successes);
/* The same for one allocation: the one after `successes` more successful
 * ones fails, and the hook then disarms itself (later ones succeed). */
void zel_oe_heap_fail_once_after(int64_t successes);
/* Allocations refused by the hook so far. */
int64_t zel_oe_heap_failures(void);

#endif
