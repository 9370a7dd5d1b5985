/* zel_genmem.h - the general memory allocator and the memory start-up.
 *
 * The library has three allocators: general memory (this header),
 * categorized memory (zel_catmem.h) and pooled objects (zel_poolmem.h).
 * Each puts a two-word header in front of every address it hands out and
 * recognises the addresses of the other two, so that a block given to the
 * wrong release, released twice, or never issued by the library is reported
 * in words and refused.  The allocators keep a registry of the addresses
 * they hold and never read memory they do not hold.
 *
 * Header words (pointer-sized, immediately before the address):
 *   general      word 1: size requested     word 2: ZELC_GENMEM_MARK
 *   pooled       word 1: ZELC_POOLMEM_MARK  word 2: the owning pool block
 *   categorized  word 1: the category       word 2: state tag in bits 60-63
 *                                             (9 live, 6 released, 5 constant),
 *                                             element count below
 *
 * With protection on ("mem_protect", Zel_Mem_Prot_Enable), or once the
 * library has started a thread of its own, the three allocators are
 * serialised by ZelI_Mem_Alloc_Mutex.
 */
#ifndef ZEL_GENMEM_H
#define ZEL_GENMEM_H

#include "zel_defs.h"
#include "zel_ll.h"
#include "zel_mutex.h"

ZEL_BEGIN_DECLS

/* Bytes of header in front of every block of the three allocators. */
#define ZELC_MEM_HEADER_SIZE 16
#define ZELC_GENMEM_MARK ((uintptr_t)0xFFC8547Au)
#define ZELC_POOLMEM_MARK ((uintptr_t)0xFFC87AE6u)
#define ZELC_MEM_FREED_MARK ((uintptr_t)0xFFFFFFFFu)

/* Bytes held by the general allocator, headers included. */
ZEL_API extern int64_t ZelI_Genmem_Total;
/* An 8-byte block taken at start-up, and the highest header address any of
 * the three allocators has obtained from the heap since. */
ZEL_API extern void *ZelI_Malloc_Base_Ptr;
ZEL_API extern void *ZelI_Malloc_High_Ptr;
/* The allocation mutex (recursive). */
ZEL_API extern Zel_Mutex ZelI_Mem_Alloc_Mutex;
/* Allocation and release call sources of general memory (Zel_Call_Src
 * records, zel_memstats.h), recorded while "mem_track" is on. */
ZEL_API extern Zel_Ll ZelI_Genmem_Src_List;
ZEL_API extern Zel_Ll ZelI_Genmem_Snk_List;

/* A zero-filled block of size bytes, or null (a size below 1 is refused and
 * reported; exhaustion is reported).  Release it with Zel_Dealloc_Memory or
 * Zel_Unimem_Free. */
ZEL_API void *Zel_Alloc_Memory(int size);
/* The block resized to size bytes (the added bytes are not cleared), or null
 * with the old block unchanged.  A null block allocates.  An address that is
 * not live general memory is reported and null returned. */
ZEL_API void *Zel_Realloc_Memory(void *block, int size);
/* Releases a general block: 1, or -1 (null, foreign, or already released
 * address: reported, nothing released). */
ZEL_API int Zel_Dealloc_Memory(void *block);

/* Switches allocation protection on (ZelE_Mem_Protect_Enable = 1). */
ZEL_API void Zel_Mem_Prot_Enable(void);
/* Bytes currently obtained from the heap by the three allocators. */
ZEL_API int64_t Zel_Memory_In_Use(void);

/* Initialises textlist (its old lines are not released) and fills it with
 * the source listing of general memory's allocations (Src) or releases
 * (Snk), as Zel_Memstats_Srclist_Desc_Get.  The caller owns the lines. */
ZEL_API void Zel_Genmem_Src_Report(Zel_Ll *textlist);
ZEL_API void Zel_Genmem_Snk_Report(Zel_Ll *textlist);

/* Copies length bytes from source to destination (overlap allowed); returns
 * the destination. */
ZEL_API void *Zel_Copy_Memory(const void *source, void *destination, int length);
/* Reverses length bytes in place; returns length / 2. */
ZEL_API int Zel_Invert_Memory(void *region, int length);
/* Opens a zero-filled gap of length bytes at "at" in the region of
 * region_size used bytes.  Mode 1: region_size already counts the gap (the
 * last length bytes fall off); other modes: the region has length spare
 * bytes after region_size.  Returns "at"; out-of-region requests change
 * nothing and return null. */
ZEL_API void *Zel_Memory_Insert(void *start, int region_size, void *at, int length, int mode);
/* Closes a gap of length bytes at "at" in a region of region_size bytes;
 * returns "at" (null, nothing moved, for out-of-region requests). */
ZEL_API void *Zel_Memory_Remove(void *start, int region_size, void *at, int length);

/* Memory start-up: the allocation mutex, the library's object types and
 * memory categories.  Runs once; the allocators also run it on first use. */
ZEL_API void zel_mem_init(void);
/* Start-up step 3: takes the 8-byte block ZelI_Malloc_Base_Ptr. */
ZEL_API void zel_mem_watermark_init(void);

ZEL_END_DECLS

#endif /* ZEL_GENMEM_H */
