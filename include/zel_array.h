/* zel_array.h - sorting and binary search of plain arrays of fixed-size
 * elements. */
#ifndef ZEL_ARRAY_H
#define ZEL_ARRAY_H

#include "zel_defs.h"

ZEL_BEGIN_DECLS

/* Ordering comparator: 1 when a belongs before b, -1 after, 0 equal. */
typedef int (*Zel_Array_Cmp_Proc)(void *a, void *b);
/* Probe: 1 when the sought item lies after the element, -1 before, 0 found. */
typedef int (*Zel_Array_Probe_Proc)(void *element, void *user_data);

/* Sorts n elements of `size` bytes in place with the list sort's order
 * (not stable).  1, or -1 (array unchanged) when the scratch memory cannot
 * be obtained or an argument is invalid. */
ZEL_API int Zel_Array_Sort(void *array, int n, int size, Zel_Array_Cmp_Proc cmp);
/* Binary search: the index found, or -1.  A probe answering anything but
 * 1, 0 or -1 ends the search with -1. */
ZEL_API int Zel_Array_Search(void *array, int n, int size, Zel_Array_Probe_Proc probe, void *user_data);

ZEL_END_DECLS

#endif /* ZEL_ARRAY_H */
