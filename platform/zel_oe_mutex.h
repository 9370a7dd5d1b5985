/* zel_oe_mutex.h - recursive mutexes of the platform layer (internal). */
#ifndef ZEL_OE_MUTEX_H
#define ZEL_OE_MUTEX_H

#include "zel_mutex.h"

/* A mutex from a fixed set of statically initialised records: for the
 * library's own locks, which must exist whatever the state of the heap.
 * Never null; the set is sized for every lock the library creates. */
Zel_Mutex zel_oe_mutex_static(void);

/* Lock and unlock returning 0 or the platform error (EPERM when the caller
 * does not hold the mutex, EBUSY for destroy of a held mutex). */
int zel_oe_mutex_lock_rc(Zel_Mutex m);
int zel_oe_mutex_unlock_rc(Zel_Mutex m);
int zel_oe_mutex_destroy_rc(Zel_Mutex m);

#endif
