/* zel_oe_fstack.h - per-thread function-stack blocks (internal). */
#ifndef ZEL_OE_FSTACK_H
#define ZEL_OE_FSTACK_H

#include "zel_fstack.h"

/* Calls fn for every registered thread block, under the block-list lock.
 * The blocks of other threads may change while they are read. */
void zel_oe_fstack_for_each(void (*fn)(const Zel_Fstack_Block *block, void *data), void *data);

/* Number of registered blocks. */
int zel_oe_fstack_block_count(void);

ZEL_BEGIN_DECLS
/* Block management; blocks are created on first use and freed when their
 * thread ends, so these only exist for explicit use. */
ZEL_API int zel_oe_fstack_initialize_core(void);   /* 1, or 0 when no block can be had */
ZEL_API void zel_oe_fstack_thread_start(void);
ZEL_API void zel_oe_fstack_thread_end(void);
ZEL_API int zel_oe_fstack_static_dll_uses(void);
ZEL_API extern int zeli_oe_fstack_static_dll;
ZEL_END_DECLS

#endif
