/* zel_oe_event.h - the event loop's wake-up signal and wait (internal). */
#ifndef ZEL_OE_EVENT_H
#define ZEL_OE_EVENT_H

/* Creates the wake-up signal (an auto-reset signal, initially clear).
 * Returns its descriptor, or a code. */
int zel_oe_event_init(void);

/* Sets the wake-up signal; setting a signal that is already set does
 * nothing.  Called under the event queue's mutex.  0, or a code when the
 * signal cannot be set. */
int zel_oe_event_loop_wakeup(void);

/* The same in two steps, so that the system call is made after the queue's
 * mutex is released: zel_oe_event_wakeup_claim, under the mutex, returns 1
 * when no wake-up is pending (and marks one pending), and the caller then
 * calls zel_oe_event_wakeup_write once the mutex is released; 0 when a
 * wake-up is already pending and nothing more is needed.  The write returns
 * 0, or a code when the signal cannot be set. */
int zel_oe_event_wakeup_claim(void);
int zel_oe_event_wakeup_write(void);

/* Waits until the wake-up signal is set (and clears it), input arrives on
 * native_fd (ignored when <= 0) or timeout seconds have passed (1e100 or
 * more: no limit; partial milliseconds are rounded up so that a short
 * timeout never turns into a busy wait).  1 when the wake-up signal ended
 * the wait, else 0.  A zero timeout without a native descriptor returns 0
 * at once and leaves a pending wake-up set for the next wait. */
int zel_oe_event_wait_next_event(double timeout, int native_fd);

/* The same wait, also ended by input on extra_fd (ignored when < 0);
 * *extra_ready is set to 1 when extra_fd has input, else 0. */
int zel_oe_event_wait_next_event_extra(double timeout, int native_fd, int extra_fd, int *extra_ready);

/* Seconds of processor time (user + system) used by the process so far. */
double zel_oe_process_cpu_seconds(void);

#endif
