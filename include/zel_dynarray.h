/* zel_dynarray.h - dynamic arrays: one contiguous block of elements of a
 * memory category, reallocated when resized.  The storage is counted under
 * the element category in the memory statistics. */
#ifndef ZEL_DYNARRAY_H
#define ZEL_DYNARRAY_H

#include "zel_catmem.h"
#include "zel_defs.h"

ZEL_BEGIN_DECLS

/* A dynamic array (one element of the category "dynamic array"). */
typedef struct Zel_Dynarray {
    int32_t count;             /* elements in the array */
    Zel_Catmem_Desc *category; /* element category: its element size is the width */
    void *data;                /* count elements (the block may hold up to twice as many), or null when count is 0 */
} Zel_Dynarray;

/* A new empty array of elements of category; 1, or -1 with *out null. */
ZEL_API int Zel_Dynarray_Create(Zel_Dynarray **out, Zel_Catmem_Desc *category);
/* Resizes to new_count elements: the first min(old, new) are kept, added
 * elements are zero, or copies of the element *fill points to when fill is
 * not null.  new_count <= 0 releases the data.  1, or -1 with the array
 * unchanged. */
ZEL_API int Zel_Dynarray_Resize(Zel_Dynarray *array, int new_count, const void *fill);
/* Copies the element *value into every element; null does nothing. */
ZEL_API void Zel_Dynarray_Fill(Zel_Dynarray *array, const void *value);
/* Releases the data and the descriptor; null does nothing. */
ZEL_API void Zel_Dynarray_Destroy(Zel_Dynarray *array);

ZEL_END_DECLS

#endif /* ZEL_DYNARRAY_H */
