// Clocks, sleeping and calendar breakdowns on POSIX.
#include "platform/zel_oe.h"
#include "platform/zel_oe_time.h"

#include <errno.h>
#include <locale.h>
#include <time.h>

#include "platform/zel_oe_fork.h"
#include "platform/zel_oe_sync.h"

namespace {

// The C library's time-zone lock is not made free in a forked child: a
// child forked while a thread of the library converted to local time would
// wait for ever on its first conversion.  Every conversion of the library
// that takes that lock runs under this mutex, which is taken before a fork.
// (The lock stands for the C library's own, so no data is marked guarded.)
zel::Lock zell_tz_mutex;

[[maybe_unused]] const bool zell_tz_fork_ready = zel_oe_fork_lock(ZEL_OE_FORK_RANK_TIME, &zell_tz_mutex) == 0;

locale_t zell_c_locale() {
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return loc;
}

void zell_to_tm(const zel_oe_tm *in, struct tm *out) {
    *out = {};
    out->tm_sec = in->sec;
    out->tm_min = in->min;
    out->tm_hour = in->hour;
    out->tm_mday = in->mday;
    out->tm_mon = in->mon;
    out->tm_year = in->year;
    out->tm_wday = in->wday;
    out->tm_yday = in->yday;
    out->tm_isdst = in->isdst;
}

void zell_from_tm(const struct tm *in, zel_oe_tm *out) {
    out->sec = in->tm_sec;
    out->min = in->tm_min;
    out->hour = in->tm_hour;
    out->mday = in->tm_mday;
    out->mon = in->tm_mon;
    out->year = in->tm_year;
    out->wday = in->tm_wday;
    out->yday = in->tm_yday;
    out->isdst = in->tm_isdst;
}

// 1601-01-01 to 1970-01-01 in seconds.
constexpr int64_t kSecs1601To1970 = 11644473600LL;

}  // namespace

int64_t zel_oe_wall_ticks_1601(void) {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    const int64_t ms = static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    return (ms + kSecs1601To1970 * 1000) * 10000;
}

double zel_oe_wall_seconds(void) {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    const int64_t ms = static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    return static_cast<double>(ms) / 1000.0;
}

double zel_oe_monotonic_seconds(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

int64_t zel_oe_monotonic_micros(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void zel_oe_sleep(double seconds) {
    if (!(seconds > 0)) return;
    if (seconds > 1e9) seconds = 1e9;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const double end = static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9 + seconds;
    struct timespec until;
    until.tv_sec = static_cast<time_t>(end);
    until.tv_nsec = static_cast<long>((end - static_cast<double>(until.tv_sec)) * 1e9);
    if (until.tv_nsec >= 1000000000L) until.tv_nsec = 999999999L;
    if (until.tv_nsec < 0) until.tv_nsec = 0;
    // An absolute deadline: a signal that interrupts the wait resumes it
    // without drifting.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

int64_t zel_oe_time_now(void) {
    const time_t t = time(nullptr);
    return t == static_cast<time_t>(-1) ? zel_oe_error_last() : static_cast<int64_t>(t);
}

int zel_oe_gmtime(int64_t secs, zel_oe_tm *out) {
    const time_t t = static_cast<time_t>(secs);
    struct tm tmv;
    if (out == nullptr || gmtime_r(&t, &tmv) == nullptr) return out == nullptr ? ZEL_OE_EINVAL : ZEL_OE_EOVERFLOW;
    zell_from_tm(&tmv, out);
    return 0;
}

int zel_oe_localtime(int64_t secs, zel_oe_tm *out) {
    const time_t t = static_cast<time_t>(secs);
    struct tm tmv;
    if (out == nullptr) return ZEL_OE_EINVAL;
    {
        zel::LockGuard g(zell_tz_mutex);
        if (localtime_r(&t, &tmv) == nullptr) return ZEL_OE_EOVERFLOW;
    }
    zell_from_tm(&tmv, out);
    return 0;
}

int zel_oe_mktime(zel_oe_tm *tmv, int64_t *secs) {
    if (tmv == nullptr) return ZEL_OE_EINVAL;
    struct tm t;
    zell_to_tm(tmv, &t);
    // mktime answers -1 both for failure and for 1969-12-31 23:59:59; a
    // sentinel in tm_wday tells the two apart.
    t.tm_wday = -1;
    time_t r;
    {
        zel::LockGuard g(zell_tz_mutex);
        r = mktime(&t);
    }
    if (r == static_cast<time_t>(-1) && t.tm_wday == -1) return ZEL_OE_EOVERFLOW;
    zell_from_tm(&t, tmv);
    if (secs != nullptr) *secs = static_cast<int64_t>(r);
    return 0;
}

size_t zel_oe_strftime_c(char *buf, size_t size, const char *format, const zel_oe_tm *tmv) {
    if (buf == nullptr || size == 0) return 0;
    struct tm t;
    zell_to_tm(tmv, &t);
    size_t n;
    {
        zel::LockGuard g(zell_tz_mutex);
        n = strftime_l(buf, size, format, &t, zell_c_locale());
    }
    if (n == 0) buf[0] = '\0';
    return n;
}

void zel_oe_tzset(void) {
    zel::LockGuard g(zell_tz_mutex);
    tzset();
}
