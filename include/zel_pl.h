/* zel_pl.h - planked lists: an array split into fixed-size planks held in a
 * linked list.  It grows by whole zero-filled planks on demand and never
 * moves an element once placed, so element addresses stay valid. */
#ifndef ZEL_PL_H
#define ZEL_PL_H

#include "zel_catmem.h"
#include "zel_defs.h"
#include "zel_ll.h"

ZEL_BEGIN_DECLS

/* A planked list (one element of the category "planked list desc."). */
typedef struct Zel_Pl {
    Zel_Ll planks;             /* the planks, in order */
    int32_t per_plank;         /* elements per plank */
    Zel_Catmem_Desc *category; /* element category */
} Zel_Pl;

/* A new empty planked list; 1, or -1 with *out null (also for a plank size
 * below 1). */
ZEL_API int Zel_Pl_Create(Zel_Pl **out, Zel_Catmem_Desc *category, int per_plank);
/* Address of element index, adding planks until it exists; null for a
 * negative index or when memory is short. */
ZEL_API void *Zel_Pl_Position_N(Zel_Pl *pl, int index);
/* Releases every plank and the descriptor; null does nothing. */
ZEL_API void Zel_Pl_Destroy(Zel_Pl *pl);

ZEL_END_DECLS

#endif /* ZEL_PL_H */
