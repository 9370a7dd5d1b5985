/* zel_ll_int.h - list operations for the library's own packages. */
#ifndef ZEL_LL_INT_H
#define ZEL_LL_INT_H

#include "zel_ll.h"

/* Unlinks a cell of the list (count and ends fixed, cursor untouched). */
void zel_ll_extract_cell(Zel_Ll *list, Zel_Ll_Cell *cell);
/* A new cell of the kind the list's flags select, holding element, or null
 * (the pool reported it).  Not linked. */
Zel_Ll_Cell *zel_ll_cell_new(Zel_Ll *list, void *element);

/* Tells the ordered operations that the list's cells were relinked outside
 * this package's functions (their position index is rebuilt when next
 * needed).  Cheap when no list has an index. */
void zel_ll_index_drop(const Zel_Ll *list);

#endif
