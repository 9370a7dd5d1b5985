/* zel_oe_sigmask.h - the calling thread's signal mask as opaque bytes
 * (internal).  Jump markers keep the mask this way, so that their public
 * header needs nothing beyond ISO C. */
#ifndef ZEL_OE_SIGMASK_H
#define ZEL_OE_SIGMASK_H

#include <stddef.h>

/* Saves the calling thread's signal mask into store (size bytes).  1, or
 * -1 when store is too small or the mask cannot be read. */
int zel_oe_sigmask_save(void *store, size_t size);
/* Makes the mask saved in store the calling thread's mask.  Safe inside a
 * signal handler.  1, or -1 on failure. */
int zel_oe_sigmask_restore(const void *store);

#endif
