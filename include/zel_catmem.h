/* zel_catmem.h - categorized memory: arrays of elements of a named category.
 *
 * A category ("string data", "integer value" ...) is registered once and
 * counts the elements and blocks it holds.  A constant category's blocks
 * are never released (shared string constants).  With "mem_optimize" off at
 * start-up every request is served by the general allocator and the
 * categories keep no counts.
 */
#ifndef ZEL_CATMEM_H
#define ZEL_CATMEM_H

#include "zel_defs.h"
#include "zel_ll.h"

ZEL_BEGIN_DECLS

#define ZELC_CATMEM_NAME_MAX 48
/* Most elements one block may hold. */
#define ZELC_CATMEM_MAX_COUNT ((int32_t)((1u << 28) - 1u))
/* Flag bit of a constant category. */
#define ZELD_CATMEM_CONSTANT 1u

/* A category descriptor (allocated with Zel_Alloc_Memory, never released). */
typedef struct Zel_Catmem_Desc {
    int32_t element_size;  /* bytes per element */
    int64_t live_elements; /* elements in blocks currently allocated */
    char name[ZELC_CATMEM_NAME_MAX + 1];
    int64_t allocations;   /* blocks allocated so far */
    int64_t deallocations; /* blocks released so far */
    Zel_Ll source_list;    /* allocation call sources */
    Zel_Ll sink_list;      /* release call sources */
    uint32_t flags;        /* ZELD_CATMEM_CONSTANT */
} Zel_Catmem_Desc;

/* Accepted by registration and never called. */
typedef void (*Zel_Catmem_Proc)(void);

/* All categories in ascending name order. */
ZEL_API extern Zel_Ll ZelI_Catmem_Desc_List;

/* Registers (or finds) the category "name" of element_size-byte elements:
 * 1 and *out (for an existing category of that name: that category, as
 * first registered, whatever the constant flag and for an element size not
 * above its own), or -1 (null name, size below 1, or an existing category
 * with a smaller element size than asked for: reported).  Names
 * longer than 48 characters are reported and keep their last 48. */
ZEL_API int Zel_Catmem_Register(const char *name, int element_size, Zel_Catmem_Proc proc, Zel_Catmem_Desc **out);
/* As Zel_Catmem_Register for a constant category. */
ZEL_API int Zel_Catmem_Register_Const(const char *name, int element_size, Zel_Catmem_Proc proc, Zel_Catmem_Desc **out);
/* Registration with an explicit constant flag. */
ZEL_API int Zel_Catmem_Register_Core(const char *name, int element_size, Zel_Catmem_Proc proc, Zel_Catmem_Desc **out,
                                     int constant);
/* A zero-filled block of count elements, or null (count below 1, more than
 * ZELC_CATMEM_MAX_COUNT, or exhaustion: reported).  Release it with
 * Zel_Catmem_Dealloc or Zel_Unimem_Free. */
ZEL_API void *Zel_Catmem_Alloc(Zel_Catmem_Desc *desc, int count);
/* Releases a categorized block: 1, or -1 (reported and refused: null,
 * foreign, released or constant). */
ZEL_API int Zel_Catmem_Dealloc(void *block);
/* 1 and the category named exactly "name", or -1 and *out null. */
ZEL_API int Zel_Catmem_Name_To_Desc(const char *name, Zel_Catmem_Desc **out);
/* Initialises textlist (its old lines are not released) and fills it with
 * the source listing of the category's allocations (Src) or releases (Snk),
 * as Zel_Memstats_Srclist_Desc_Get.  The caller owns the lines. */
ZEL_API void Zel_Catmem_Src_Report(Zel_Catmem_Desc *desc, Zel_Ll *textlist);
ZEL_API void Zel_Catmem_Snk_Report(Zel_Catmem_Desc *desc, Zel_Ll *textlist);
/* Initialises the textlist "list" (its old lines are not released) and
 * appends one statistics line per category in name order whose kilobytes
 * reach threshold; *listed and *unlisted receive the kilobytes of the
 * categories listed and left out.  detail 1 gives the long line format. */
ZEL_API void Zel_Catmem_Stats_List(Zel_Ll *list, int *listed, int *unlisted, int threshold, int detail);

ZEL_END_DECLS

#endif /* ZEL_CATMEM_H */
