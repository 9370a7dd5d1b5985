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

namespace zel {
class Lock;
class RecursiveLock;
}  // namespace zel

/* Ranks: a package whose code holds its lock while it takes another
 * package's lock has the lower rank. */
enum {
    ZEL_OE_FORK_RANK_ERROR = 10,  /* the guard of a report in progress */
    ZEL_OE_FORK_RANK_DUMP = 15,   /* starting and stopping the stack-dump thread */
    ZEL_OE_FORK_RANK_PORTS = 20,  /* the IPC port table */
    ZEL_OE_FORK_RANK_TIMER = 40,  /* the timer list */
    ZEL_OE_FORK_RANK_EVENT = 50,  /* the event queue */
    ZEL_OE_FORK_RANK_MEMORY = 70, /* the allocators' mutex and thread records */
    ZEL_OE_FORK_RANK_POOLS = 72,  /* the pooled types */
    ZEL_OE_FORK_RANK_SLABS = 74,  /* the slab classes */
    ZEL_OE_FORK_RANK_PAGES = 76,  /* the registry's shards and page map */
    ZEL_OE_FORK_RANK_FILES = 77,  /* the file table's entries (nothing is taken under it) */
    ZEL_OE_FORK_RANK_IPC = 78,    /* the IPC helper's gate and armed sockets (nothing is taken under them) */
    ZEL_OE_FORK_RANK_LISTS = 79,  /* the list indexes (nothing is taken under it) */
    ZEL_OE_FORK_RANK_FSTACK = 80, /* the function-stack blocks (nothing is taken under it) */
    ZEL_OE_FORK_RANK_TIME = 90    /* local-time conversions (nothing is taken under it) */
};

/* Registers the handlers of one package (any may be null); registering the
 * same prepare handler again does nothing.  0, or ZEL_OE_ENOSPC when the
 * table is full. */
int zel_oe_fork_handlers(int rank, void (*prepare)(void), void (*parent)(void), void (*child)(void));

/* Registers a lock of the wrapper (platform/zel_oe_sync.h) at a rank:
 * prepare takes it, parent releases it, child makes it free again (a
 * recursive lock stays held by the forking thread as often as that thread
 * held it before the fork).  Locks of one rank are taken in the order of
 * registration and released in reverse.  Registering the same lock again
 * does nothing.  0, or ZEL_OE_ENOSPC when the table is full. */
int zel_oe_fork_lock(int rank, zel::Lock *lock);
int zel_oe_fork_lock(int rank, zel::RecursiveLock *lock);
/* Registers a lock that is only made free in the child, never taken before
 * a fork: for a lock held while waiting for a thread that itself needs a
 * lock of the fork handlers (the state it guards must then be checked by
 * the package in the child, e.g. by process id). */
int zel_oe_fork_lock_child_only(zel::Lock *lock);

#endif
