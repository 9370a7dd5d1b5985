/* zel_oe_fstack.h - per-thread function-stack blocks (internal). */
#ifndef ZEL_OE_FSTACK_H
#define ZEL_OE_FSTACK_H

#include "zel_fstack.h"

/* Calls fn for every registered thread block, under the block-list lock.
 * The blocks of other threads may change while they are read. */
void zel_oe_fstack_for_each(void (*fn)(const Zel_Fstack_Block *block, void *data), void *data);

/* Number of registered blocks. */
int zel_oe_fstack_block_count(void);

/* Block management (zel_oe_fstack_initialize_core and friends) is declared
 * in zel_fstack.h. */

#endif
