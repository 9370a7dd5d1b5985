/* zel_oe_time.h - clocks, sleeping and calendar breakdowns (internal).
 *
 * The wall clock feeds Zel_Current_Time; the monotonic clock measures
 * elapsed time (waits, the bell's one-second rule, timers).  Calendar
 * breakdowns are thread-safe (gmtime_r/localtime_r) and text forms are made
 * with strftime in the "C" locale whatever locale the client selected.
 */
#ifndef ZEL_OE_TIME_H
#define ZEL_OE_TIME_H

#include <stddef.h>
#include <stdint.h>

#include "zel_defs.h"

/* A broken-down calendar time, the fields of struct tm that the library
 * reads and writes (year counted from 1900, month 0-11, weekday 0 Sunday). */
typedef struct zel_oe_tm {
    int sec, min, hour, mday, mon, year, wday, yday, isdst;
} zel_oe_tm;

/* Wall-clock time: seconds since 1970-01-01 UTC, truncated to milliseconds. */
double zel_oe_wall_seconds(void);
/* Wall clock as 100-nanosecond intervals since 1601-01-01 UTC, truncated to
 * milliseconds. */
int64_t zel_oe_wall_ticks_1601(void);
/* Monotonic seconds since an arbitrary origin (never goes back). */
double zel_oe_monotonic_seconds(void);
/* Monotonic microseconds since an arbitrary origin. */
int64_t zel_oe_monotonic_micros(void);
/* Sleeps for the given seconds (<= 0 returns at once); a signal does not cut
 * the sleep short. */
void zel_oe_sleep(double seconds);

/* The runtime's time(): seconds since 1970, or a code. */
int64_t zel_oe_time_now(void);
/* Break a count of seconds since 1970 down, UTC or local: 0, or a code
 * (ZEL_OE_EOVERFLOW when the year does not fit). */
int zel_oe_gmtime(int64_t secs, zel_oe_tm *out);
int zel_oe_localtime(int64_t secs, zel_oe_tm *out);
/* Normalises a local broken-down time (mktime): 1 with the seconds and the
 * normalised fields: 0, or a code (ZEL_OE_EOVERFLOW). */
int zel_oe_mktime(zel_oe_tm *tmv, int64_t *secs);
/* strftime in the "C" locale: the length written, 0 when it did not fit. */
size_t zel_oe_strftime_c(char *buf, size_t size, const char *format, const zel_oe_tm *tmv);
/* Re-reads the time-zone setting (TZ). */
void zel_oe_tzset(void);

#endif /* ZEL_OE_TIME_H */
