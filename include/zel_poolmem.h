/* zel_poolmem.h - pooled object memory: many small objects of one size.
 *
 * An object type is defined once with its object size, the number of
 * objects in its first block and in each further block.  Objects come from
 * the type's free list (last in, first out) or from the unused tail of its
 * newest block; a block whose objects have all come back is released unless
 * it is the type's only block or the type forbids it.  With "mem_optimize"
 * off at start-up every object is a general block and the type keeps no
 * counts.
 */
#ifndef ZEL_POOLMEM_H
#define ZEL_POOLMEM_H

#include "zel_defs.h"
#include "zel_ll.h"

ZEL_BEGIN_DECLS

#define ZELC_POOLMEM_NAME_MAX 64
/* Objects are at least this large (a free object holds two links). */
#define ZELC_POOLMEM_MIN_OBJECT 16

struct Zel_Poolmem_Block;

/* An object type (allocated from the heap at definition, never released).
 * It begins with its name. */
typedef struct Zel_Poolmem_Desc {
    char name[ZELC_POOLMEM_NAME_MAX + 1];
    int32_t object_size;                     /* bytes per object */
    int32_t grow_count;                      /* objects in each later block */
    int64_t in_use;                          /* objects handed out */
    int64_t free_count;                      /* objects on the free list */
    struct Zel_Poolmem_Block *current_block; /* block whose tail is served next */
    void *free_head;                         /* header of the most recently returned object */
    int64_t allocations;
    int64_t deallocations;
    Zel_Ll source_list;
    Zel_Ll sink_list;
    struct Zel_Poolmem_Block *block_head; /* newest block */
    int32_t dont_clear;                   /* 1: reused objects are not zeroed */
    int32_t dont_dealloc;                 /* 1: empty blocks are kept */
    int32_t slot_stride;                  /* header + object, rounded to 16 */
    int32_t first_count;                  /* objects in the first block */
    uint64_t slot_reciprocal;             /* 2^64 / slot_stride + 1 */
} Zel_Poolmem_Desc;

/* A block of slots (one heap allocation, zero-filled). */
typedef struct Zel_Poolmem_Block {
    Zel_Poolmem_Desc *owner;
    int32_t capacity;               /* object slots */
    int32_t returned;               /* this block's objects on the free list */
    int32_t handed;                 /* slots taken from the unused tail */
    struct Zel_Poolmem_Block *next; /* next older block */
    struct Zel_Poolmem_Block *prev; /* next newer block */
    size_t bytes;                   /* size of the allocation */
} Zel_Poolmem_Block;

/* All object types in ascending name order. */
ZEL_API extern Zel_Ll ZelI_Obstate_List;

/* Defines the type "name": 1 and *out for a new type; -1 otherwise (for an
 * existing name *out is that type; for a null name, size 0, a first or grow
 * count below 1, or exhaustion *out is null).  Sizes below 16 are raised to
 * 16; names longer than 64 characters keep their last 64. */
ZEL_API int Zel_Define_Object(Zel_Poolmem_Desc **out, const char *name, unsigned size, int first, int grow);
/* Reused objects keep their contents; returns desc. */
ZEL_API Zel_Poolmem_Desc *Zel_Poolmem_Class_Option_Dont_Clear(Zel_Poolmem_Desc *desc);
/* Empty blocks are kept; returns desc. */
ZEL_API Zel_Poolmem_Desc *Zel_Poolmem_Class_Option_Dont_Dealloc(Zel_Poolmem_Desc *desc);
/* An object of the type (zeroed unless reused under Dont_Clear), or null.
 * Release it with Zel_Dealloc_Object, Zel_Poolmem_Dealloc or Zel_Unimem_Free. */
ZEL_API void *Zel_Alloc_Object(Zel_Poolmem_Desc *desc);
/* Returns an object of type desc: 1, or -1 (null, foreign, released, or of
 * another type: reported and refused). */
ZEL_API int Zel_Dealloc_Object(Zel_Poolmem_Desc *desc, void *object);
/* Returns an object through its own type: 1 or -1. */
ZEL_API int Zel_Poolmem_Dealloc(void *object);
/* A new object of the same type as object, its size in *size; null (and *size
 * 0) when object is not a live pooled object or none can be obtained. */
ZEL_API void *Zel_Poolmem_Alloc_Same_Type(void *object, int *size);
/* 1 and the type named "name", or -1 and *out null. */
ZEL_API int Zel_Poolmem_Name_To_Desc(const char *name, Zel_Poolmem_Desc **out);
/* The type's name. */
ZEL_API const char *Zel_Poolmem_Desc_To_Name(const Zel_Poolmem_Desc *desc);
/* Initialises textlist (its old lines are not released) and fills it with
 * the source listing of the type's allocations (Src) or releases (Snk), as
 * Zel_Memstats_Srclist_Desc_Get.  The caller owns the lines. */
ZEL_API void Zel_Poolmem_Src_Report(Zel_Poolmem_Desc *desc, Zel_Ll *textlist);
ZEL_API void Zel_Poolmem_Snk_Report(Zel_Poolmem_Desc *desc, Zel_Ll *textlist);
/* Initialises the textlist "list" (its old lines are not released) and
 * appends one statistics line per object type in name order whose kilobytes
 * reach threshold (none when "mem_optimize" is off); *listed and *unlisted
 * receive the kilobytes listed and left out.  detail 1: the long format. */
ZEL_API void Zel_Poolmem_Stats_List(Zel_Ll *list, int *listed, int *unlisted, int threshold, int detail);

ZEL_END_DECLS

#endif /* ZEL_POOLMEM_H */
