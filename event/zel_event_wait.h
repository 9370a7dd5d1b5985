/* zel_event_wait.h - a package's descriptor in the event loop's wait (internal). */
#ifndef ZEL_EVENT_WAIT_H
#define ZEL_EVENT_WAIT_H

/* Lets one package take part in the loop's wait (zel_event_loop and
 * Zel_Event_Events_Process_Wait).  Before each wait that really waits,
 * begin() is called on the waiting thread: it returns a descriptor whose
 * input also ends the wait, or -1 to wait without one.  When it returned a
 * descriptor, end(ready) follows on the same thread once the wait is over,
 * ready 1 when that descriptor has input; end runs before the queued events
 * of that round.  Null procedures remove the hook.  Set once at start-up,
 * before the loop runs. */
void zel_event_wait_hook_set(int (*begin)(void), void (*end)(int ready));

#endif
