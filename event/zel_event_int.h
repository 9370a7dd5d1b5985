/* zel_event_int.h - what the event packages (event queue, timers, mutexes)
 * share internally. */
#ifndef ZEL_EVENT_INT_H
#define ZEL_EVENT_INT_H

/* The package strings the event packages report under. */
inline constexpr char zel_event_package[] = "Zel (Quintara)";
inline constexpr char zel_event_package_short[] = "zel";   /* the event queue's diagnostics */
inline constexpr char zel_event_oe_package[] = "Zel / Oe"; /* the timer's platform start-up */

#endif
