/* zel_timer.h - one-shot timers and sleeping.
 *
 * A timer runs a procedure once, after a delay in seconds, on the thread
 * that runs the event loop (zel_event.h).  All timers share one platform
 * timer armed for the earliest; when it fires, every timer due within
 * 10 ms of it is delivered through the event queue in deadline order.
 *
 *     static void on_timeout(void) { Job *j = Zel_Timer_Code_Get(); ... }
 *     int id = Zel_Timer_Schedule(2.5, on_timeout, job);
 *     Zel_Timer_Cancel(id);   // if it is no longer wanted
 *
 * Order: timers fire in deadline order; a timer whose deadline equals or
 * follows a pending one's by less than 10 ms is kept 10 ms behind the armed
 * one (scheduled later, fires later), one that is due before the armed one
 * is armed in its place.  Delays below the resolution (20 ms) are lengthened
 * to it with a diagnostic.  Schedule, cancel and the handlers belong to the
 * loop's thread.
 */
#ifndef ZEL_TIMER_H
#define ZEL_TIMER_H

#include "zel_defs.h"

ZEL_BEGIN_DECLS

/* Timer resolution and longest single platform period, in milliseconds;
 * longer delays are served in several periods. */
#define ZELC_TIMER_RESOLUTION_MS 20
#define ZELC_TIMER_MAX_INTERVAL_MS 1000000
/* Timers due within this many seconds of the one that fires go with it. */
#define ZELC_TIMER_GROUP_SECS 0.01
/* An id that Zel_Timer_Cancel ignores. */
#define ZELC_TIMER_NO_ID (-3)

typedef void (*Zel_Timer_Handler)(void);

/* Code of the timer whose handler is running. */
ZEL_API extern void *ZelI_Timer_Code;

/* Schedules handler to run once after delay seconds with code published in
 * ZelI_Timer_Code.  Returns the timer's id (1, 2, ...). */
ZEL_API int Zel_Timer_Schedule(double delay, Zel_Timer_Handler handler, void *code);
/* Cancels a timer that has not run yet, also one that has expired and waits
 * in the event queue; an unknown id or ZELC_TIMER_NO_ID changes nothing.
 * Returns 1 when a timer was cancelled, else 0. */
ZEL_API int Zel_Timer_Cancel(int id);
/* ZelI_Timer_Code. */
ZEL_API void *Zel_Timer_Code_Get(void);
/* Blocks the calling thread for seconds (to the millisecond, truncated). */
ZEL_API void Zel_Sleep(double seconds);

/* Start-up and cleanup: cleanup stops and joins the timer thread and
 * releases the pending timers. */
ZEL_API void zel_timer_init(void);
ZEL_API void zel_timer_cleanup(void);

ZEL_END_DECLS

#endif /* ZEL_TIMER_H */
