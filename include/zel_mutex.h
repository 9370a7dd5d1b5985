/* zel_mutex.h - process-local recursive mutexes.
 *
 * The library's only locking primitive: the allocators, the event queue and
 * the timer list use it, and clients may too.  The thread that holds a mutex
 * may acquire it again and must release it as often as it acquired it.
 */
#ifndef ZEL_MUTEX_H
#define ZEL_MUTEX_H

#include "zel_defs.h"

ZEL_BEGIN_DECLS

/* Opaque handle of a recursive mutex. */
typedef struct Zel_Mutex_Rec *Zel_Mutex;

/* A new unlocked mutex, or null when memory is short.  Release it with
 * Zel_Mutex_Destroy. */
ZEL_API Zel_Mutex Zel_Mutex_Create(void);
/* Enters the mutex (recursively); a null handle does nothing.  Returns it. */
ZEL_API Zel_Mutex Zel_Mutex_Acquire(Zel_Mutex m);
/* Leaves the mutex once; a null handle does nothing.  Returns it. */
ZEL_API Zel_Mutex Zel_Mutex_Release(Zel_Mutex m);
/* Frees the mutex: 0 for a null handle, otherwise non-zero.  A mutex still
 * held by some thread is reported and not freed (the result is then 0). */
ZEL_API int Zel_Mutex_Destroy(Zel_Mutex m);

/* The platform layer the four calls forward to. */
ZEL_API Zel_Mutex zel_oe_mutex_create(void);
ZEL_API Zel_Mutex zel_oe_mutex_acquire(Zel_Mutex m);
ZEL_API Zel_Mutex zel_oe_mutex_release(Zel_Mutex m);
ZEL_API int zel_oe_mutex_destroy(Zel_Mutex m);

ZEL_END_DECLS

#endif /* ZEL_MUTEX_H */
