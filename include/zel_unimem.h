/* zel_unimem.h - identification, release and copy of memory of any of the
 * three allocators. */
#ifndef ZEL_UNIMEM_H
#define ZEL_UNIMEM_H

#include "zel_defs.h"

ZEL_BEGIN_DECLS

/* Address kinds. */
#define ZELD_UNIMEM_GENERAL 0
#define ZELD_UNIMEM_CATEGORIZED 1
#define ZELD_UNIMEM_POOLED 2
#define ZELD_UNIMEM_CATEGORIZED_FREED 3
#define ZELD_UNIMEM_CATEGORIZED_CONST 4
#define ZELD_UNIMEM_UNKNOWN 5

/* The kind of an address (ZELD_UNIMEM_*); null and every address the library
 * does not hold answer ZELD_UNIMEM_UNKNOWN, a released categorized block
 * (while still recognised) ZELD_UNIMEM_CATEGORIZED_FREED. */
ZEL_API int Zel_Unimem_Identify(const void *address);
/* Releases the address through the allocator that issued it and returns
 * that allocator's result; released, constant and unknown addresses are
 * reported and give -1. */
ZEL_API int Zel_Unimem_Free(void *address);
/* A copy from the same allocator (the address itself for a constant block)
 * in *out, and 1; -1 and *out null for released or unknown addresses and
 * failed allocations.  The caller owns the copy. */
ZEL_API int Zel_Unimem_Copy_Create(const void *address, void **out);
/* Reports an exhausted allocation of request bytes (category 2). */
ZEL_API void Zel_Unimem_Alloc_Error_Print(int request);
/* Reports an exhausted reallocation of request bytes (category 2). */
ZEL_API void Zel_Unimem_Realloc_Error_Print(int request);

ZEL_END_DECLS

#endif /* ZEL_UNIMEM_H */
