/* zel_oe_timer.h - the one platform one-shot timer behind all timers
 * (internal).
 *
 * A timerfd on CLOCK_MONOTONIC and a thread blocked on it (and on a stop
 * signal).  Each time an armed period ends, the thread calls the expiry
 * procedure given to zel_oe_timer_start.  Arming and disarming never block,
 * so the timer package does both under its list mutex; the expiry
 * procedure takes that mutex and then asks zel_oe_timer_consume whether the
 * period it was woken for is still the armed one.
 */
#ifndef ZEL_OE_TIMER_H
#define ZEL_OE_TIMER_H

/* Shortest and longest period the platform timer accepts, in ms. */
int zel_oe_timer_min_period_ms(void);
int zel_oe_timer_max_period_ms(void);

/* Creates the timerfd and starts the timer thread, which calls expiry on
 * each ended period.  0 (also when already started), or a code. */
int zel_oe_timer_start(void (*expiry)(void));

/* Arms the one-shot timer for the given seconds from now (replacing any
 * armed period); seconds <= 0 disarms it.  0, or a code (ZEL_OE_EBADF
 * before the timer is started). */
int zel_oe_timer_arm(double seconds);

/* For the expiry procedure, under the caller's lock: 1 when the armed
 * period has really ended (and consumes that expiry), 0 when the timer was
 * re-armed or disarmed after the thread woke up. */
int zel_oe_timer_consume(void);

/* Stops and joins the timer thread and closes the timer (no-op when not
 * started).  The expiry procedure is not called after it returns. */
void zel_oe_timer_stop(void);

/* 1 when called on the timer thread. */
int zel_oe_timer_on_thread(void);

#endif
