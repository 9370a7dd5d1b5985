/* zel_oe_mutex.h - the record behind the public mutex handle (internal, C++).
 *
 * A Zel_Mutex (zel_mutex.h) points at one of these: a recursive lock of the
 * library's wrapper.  The library's own locks that clients may also take
 * through a handle (the allocation mutex, the event queue, the timer list)
 * are static records of their packages, so that the package's code names
 * the lock itself for the thread-safety analysis. */
#ifndef ZEL_OE_MUTEX_H
#define ZEL_OE_MUTEX_H

#include "platform/zel_oe_sync.h"

struct Zel_Mutex_Rec {
    zel::RecursiveLock lock;
    bool is_static = false;  // a library record: never destroyed
};

/* A record from a fixed set of constant-initialised records, for a lock of
 * the library that must exist whatever the state of the heap.  Never null;
 * the set is sized for every lock the library makes so. */
Zel_Mutex_Rec *zel_oe_mutex_static(void);

/* Lock and unlock returning 0 or a ZEL_OE_E* code (ZEL_OE_EPERM when the
 * caller does not hold the mutex); destroy returns 0 after freeing,
 * ZEL_OE_EPERM for a library record and ZEL_OE_EBUSY for a mutex some thread
 * holds.  A null handle does nothing and returns 0. */
int zel_oe_mutex_lock_rc(Zel_Mutex_Rec *m);
int zel_oe_mutex_unlock_rc(Zel_Mutex_Rec *m);
int zel_oe_mutex_destroy_rc(Zel_Mutex_Rec *m);

/* For a record of zel_oe_mutex_static or zel_oe_mutex_create in a
 * package's fork handlers: as the wrapper's fork_prepare, fork_parent and
 * fork_child. */
void zel_oe_mutex_fork_prepare(Zel_Mutex_Rec *m);
void zel_oe_mutex_fork_parent(Zel_Mutex_Rec *m);
void zel_oe_mutex_fork_child(Zel_Mutex_Rec *m);

#endif
