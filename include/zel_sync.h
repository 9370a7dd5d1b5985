/* zel_sync.h - periodic sync events.
 *
 * A sync event is a procedure that the event loop runs on its thread each
 * time its period has elapsed; the loop also sleeps no longer than until
 * the next one is due.  At most one sync event runs per call of
 * Zel_Sync_Events_Process.  Firing times are measured on the monotonic
 * clock, so setting the wall clock neither stalls nor rushes them.
 */
#ifndef ZEL_SYNC_H
#define ZEL_SYNC_H

#include "zel_catmem.h"
#include "zel_defs.h"

ZEL_BEGIN_DECLS

typedef void (*Zel_Sync_Proc)(void *data);

/* A sync event (memory category "zel_sync_event"). */
typedef struct Zel_Sync_Event {
    Zel_Sync_Proc proc;
    void *data;
    double period; /* seconds */
    double next;   /* next firing time, monotonic seconds */
} Zel_Sync_Event;

/* The category of sync events, created on first use (null before). */
ZEL_API extern Zel_Catmem_Desc *Zel_Sync_Obtype;

/* Registers proc(data) to run every period seconds, first after one
 * period.  Returns the event (owned by the package until deregistered), or
 * null when memory is short. */
ZEL_API Zel_Sync_Event *Zel_Sync_Event_Register(Zel_Sync_Proc proc, void *data, double period);
/* Removes and releases the event: 1, or -1 (nothing released) when it is
 * not registered. */
ZEL_API int Zel_Sync_Event_Deregister(Zel_Sync_Event *event);
/* Next firing time = now + period: 1, or -1 when it is not registered. */
ZEL_API int Zel_Sync_Event_Timer_Reset(Zel_Sync_Event *event);
/* Runs the earliest event when it is due (re-placed before it runs).
 * Returns the seconds until the next one is due, 0 when one is overdue, or
 * 1e100 when there is none. */
ZEL_API double Zel_Sync_Events_Process(void);

ZEL_END_DECLS

#endif /* ZEL_SYNC_H */
