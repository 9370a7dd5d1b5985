/* zel_oe_fork.h - fork handlers of the library's packages (internal).
 *
 * A child made by fork has only the thread that forked; a lock that another
 * thread held at that moment would stay held in the child for ever.  Each
 * package that owns locks its threads take registers handlers here: before
 * the fork prepare takes the package's locks, afterwards parent releases
 * them and child releases or re-initialises them.  Prepare handlers run in
 * rising rank (the outer locks of the library first), parent and child
 * handlers in falling rank, whatever the order of registration. */
#ifndef ZEL_OE_FORK_H
#define ZEL_OE_FORK_H

#include "zel_mutex.h"

/* Ranks: a package whose code holds its lock while it takes another
 * package's lock has the lower rank. */
enum {
    ZEL_OE_FORK_RANK_ERROR = 10,  /* the guard of a report in progress */
    ZEL_OE_FORK_RANK_PORTS = 20,  /* the IPC port table */
    ZEL_OE_FORK_RANK_TIMER = 40,  /* the timer list */
    ZEL_OE_FORK_RANK_EVENT = 50,  /* the event queue */
    ZEL_OE_FORK_RANK_MEMORY = 70, /* the allocators' mutex and thread records */
    ZEL_OE_FORK_RANK_POOLS = 72,  /* the pooled types */
    ZEL_OE_FORK_RANK_SLABS = 74,  /* the slab classes */
    ZEL_OE_FORK_RANK_PAGES = 76,  /* the registry's shards and page map */
    ZEL_OE_FORK_RANK_IPC = 78,    /* the IPC helper's gate and armed sockets (nothing is taken under them) */
    ZEL_OE_FORK_RANK_FSTACK = 80, /* the function-stack blocks (nothing is taken under it) */
    ZEL_OE_FORK_RANK_TIME = 90    /* local-time conversions (nothing is taken under it) */
};

/* Registers the handlers of one package (any may be null); registering the
 * same prepare handler again does nothing.  0, or ZEL_OE_ENOSPC when the
 * table is full. */
int zel_oe_fork_handlers(int rank, void (*prepare)(void), void (*parent)(void), void (*child)(void));

/* For a mutex of zel_oe_mutex_static or zel_oe_mutex_create: prepare takes
 * it, parent releases it, child makes it free again, still held by the
 * forking thread as often as that thread held it before the fork. */
void zel_oe_mutex_fork_prepare(Zel_Mutex m);
void zel_oe_mutex_fork_parent(Zel_Mutex m);
void zel_oe_mutex_fork_child(Zel_Mutex m);

/* How often the holder holds a recursive mutex of the platform (the native
 * handle of a std::recursive_mutex): for a child handler, which makes the
 * mutex anew and takes it again that often less the hold of prepare. */
unsigned zel_oe_mutex_native_depth(void *native);

#endif
