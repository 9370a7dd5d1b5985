/* zel_oe_sigmask.h - the calling thread's signal mask as opaque bytes
 * (internal).  Jump markers keep the mask this way, so that their public
 * header needs nothing beyond ISO C. */
#ifndef ZEL_OE_SIGMASK_H
#define ZEL_OE_SIGMASK_H

#include <stddef.h>

/* Saves the calling thread's signal mask into store (size bytes).  0, or a
 * code (ZEL_OE_EINVAL when store is too small). */
int zel_oe_sigmask_save(void *store, size_t size);
/* Makes the mask saved in store the calling thread's mask.  Safe inside a
 * signal handler.  0, or a code. */
int zel_oe_sigmask_restore(const void *store);

#endif
