/* zel_mem_init.h - the library's own pooled object types and memory
 * categories, created by the memory start-up (zel_mem_init). */
#ifndef ZEL_MEM_INIT_H
#define ZEL_MEM_INIT_H

#include "zel_catmem.h"
#include "zel_defs.h"
#include "zel_poolmem.h"

ZEL_BEGIN_DECLS

/* Pooled object types of the linked lists. */
ZEL_API extern Zel_Poolmem_Desc *ZelI_Obtype_Ll_Cell;            /* "linked list cell" */
ZEL_API extern Zel_Poolmem_Desc *ZelI_Obtype_Ll_Desc;            /* "linked list desc." */
ZEL_API extern Zel_Poolmem_Desc *ZelI_Obtype_Short_Term_Ll_Cell; /* "linked list cell [short]" */
ZEL_API extern Zel_Poolmem_Desc *ZelI_Obtype_Short_Term_Ll_Desc; /* "linked list desc.[short]" */
ZEL_API extern Zel_Poolmem_Desc *ZelI_Obtype_Long_Term_Ll_Cell;  /* "linked list cell [long]" */
ZEL_API extern Zel_Poolmem_Desc *ZelI_Obtype_Long_Term_Ll_Desc;  /* "linked list desc.[long]" */

/* Memory categories. */
ZEL_API extern Zel_Catmem_Desc *ZelI_Obtype_Stringchar;       /* "string data", 1 */
ZEL_API extern Zel_Catmem_Desc *ZelI_Obtype_Stringchar_Const; /* "string data [const]", 1, constant */
ZEL_API extern Zel_Catmem_Desc *ZelI_Obtype_Double;           /* "double precision value", 8 */
ZEL_API extern Zel_Catmem_Desc *ZelI_Obtype_Int;              /* "integer value", 4 */
ZEL_API extern Zel_Catmem_Desc *ZelI_Obtype_ULong;            /* "unsigned long value", 8 */
ZEL_API extern Zel_Catmem_Desc *ZelI_Obtype_Dynarray;         /* "dynamic array", 24 */
ZEL_API extern Zel_Catmem_Desc *ZelI_Obtype_Dynarray_Elem;    /* "dynamic array memory", 1 */
ZEL_API extern Zel_Catmem_Desc *ZelI_Obtype_Pl_Desc;          /* "planked list desc.", 56 */
ZEL_API extern Zel_Catmem_Desc *ZelI_Obtype_Filebuf;          /* "file buffer", 16 */
ZEL_API extern Zel_Catmem_Desc *ZelI_Obtype_Filebuf_Memory;   /* "file buffer memory", 1 */
ZEL_API extern Zel_Catmem_Desc *ZelI_Obtype_Pointer;          /* "pointer value", 8 */
ZEL_API extern Zel_Catmem_Desc *ZelI_Obtype_Pstate_Memory;    /* "persistant state support", 1 */
ZEL_API extern Zel_Catmem_Desc *ZelI_Obtype_Catmem_Textline;  /* "textlist line", 256 */

/* Declared for client programs; the library never reads or writes it. */
ZEL_API extern void *ZelI_Obtype_Textline;

/* Element sizes of the library's categories on this platform. */
#define ZELC_CATMEM_DYNARRAY_SIZE 24
#define ZELC_CATMEM_PL_DESC_SIZE 56
#define ZELC_CATMEM_FILEBUF_SIZE 16
#define ZELC_CATMEM_TEXTLINE_SIZE 256

ZEL_END_DECLS

#endif /* ZEL_MEM_INIT_H */
