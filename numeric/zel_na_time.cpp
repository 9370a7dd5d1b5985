// Time lengths written and read in the compact unit form, fixed-width time
// codes, and tidy marks for decimal and time axes.

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "zel_na.h"
#include "zel_string.h"
#include "platform/zel_oe_std.h"

namespace {

// Splits a length in seconds into whole units from the largest down, passing the remainder on, to
// print it as compact text or as a fixed-width code, and reads the compact text back by summing
// number and unit pairs. The axis code rounds both ends of a range outward to multiples of a step,
// chosen from a decimal power or a table of clock units. The level it reports for a time axis uses
// the formatter's numbering: 0 seconds, 1 minutes, 2 hours, 3 days, 4 weeks. No state is kept
// between calls.
constexpr double kWeek = 604800, kDay = 86400, kHour = 3600, kMinute = 60;

// Truncation toward zero into 64 bits; callers range-check first.
int64_t zell_trunc(double x) { return static_cast<int64_t>(x); }

// A format may use fewer than four counts, because printf ignores surplus arguments. Each
// conversion in it must be %lld to match the casts.
std::string zell_counts(const char *fmt, int64_t a, int64_t b = 0, int64_t c = 0, int64_t d = 0) {
    char buf[128];
    snprintf(buf, sizeof buf, fmt, static_cast<long long>(a), static_cast<long long>(b), static_cast<long long>(c),
             static_cast<long long>(d));
    return buf;
}

}  // namespace

// The destination must hold 128 bytes, the bound of the final copy. With level 3 and r = 5, v =
// 93784 splits into 1 day, 2 hours, 3 minutes and 4 seconds and gives "1d 2h 3m 4s".
void Zel_Na_Time_Str_Format(double v, double p, double r, int level, char *destination) try {
    if (destination == nullptr) return;
    // Counts are integers: a length beyond what they can hold has no form.
    if (isnan(v) || fabs(v) > 1e15) {
        strcpy(destination, "<out of range>");
        return;
    }
    // Level 5 takes v as a count of months, not seconds, so it must return before any division
    // into units.
    if (level == 5) {
        snprintf(destination, 32, "%lldmo", static_cast<long long>(zell_trunc(v)));
        return;
    }
    // A positive p can only raise the level, so the caller's level is a minimum. The comparisons
    // are strict: p = 90000 lifts level 0 to 3, but p = 86400 lifts it only to 2.
    if (p > 0) {
        if (p > kWeek)
            level = 4;
        else if (p > kDay)
            level = level > 3 ? level : 3;
        else if (p > kHour)
            level = level > 2 ? level : 2;
        else if (p > kMinute)
            level = level > 1 ? level : 1;
    }
    double rest = v;
    int64_t w = 0, d = 0, h = 0, m = 0;
    // Each step removes its unit from rest before the next smaller one divides it. A unit above
    // the level is skipped, so its time stays in the smaller counts: 90000 seconds at level 2 is
    // 25 hours.
    if (level >= 4) {
        w = zell_trunc(rest / kWeek);
        rest -= w * kWeek;
    }
    if (level >= 3) {
        d = zell_trunc(rest / kDay);
        rest -= d * kDay;
    }
    if (level >= 2) {
        h = zell_trunc(rest / kHour);
        rest -= h * kHour;
    }
    if (level >= 1) {
        m = zell_trunc(rest / kMinute);
        rest -= m * kMinute;
    }
    const double s = rest;
    std::string out;
    switch (level) {
        case 1: out = zell_counts("%lldm", m); break;
        case 2: out = (s == 0 && m == 0) ? zell_counts("%lldh", h) : zell_counts("%lldh %lldm", h, m); break;
        case 3:
            if (s == 0 && m == 0 && h == 0)
                out = zell_counts("%lldd", d);
            else if (m > 0 || s > 0)
                out = zell_counts("%lldd %lldh %lldm", d, h, m);
            else
                out = zell_counts("%lldd %lldh", d, h);
            break;
        case 4:
            // Trailing zero units are dropped, but zeros between printed units stay: 604800 gives
            // "1w" and 604860 gives "1w 0d 0h 1m". The seconds are appended after the switch.
            if (s == 0 && m == 0 && h == 0 && d == 0)
                out = zell_counts("%lldw", w);
            else if (m > 0 || s > 0)
                out = zell_counts("%lldw %lldd %lldh %lldm", w, d, h, m);
            else if (h > 0)
                out = zell_counts("%lldw %lldd %lldh", w, d, h);
            else
                out = zell_counts("%lldw %lldd", w, d);
            break;
        default:
            if (v == 0) out = "0s";
            break;
    }
    if (s > 0) {
        char secs[96];
        // With r above 3 the fraction of a second is cut off, not rounded. Otherwise the number of
        // decimals is chosen for a range of width r starting at s, in steps of r / 4.
        if (r > 3) {
            snprintf(secs, sizeof secs, "%lld", static_cast<long long>(zell_trunc(s)));
        } else {
            int width = 0, frac = 0;
            Zel_Na_Format_Recommend_Based_On_Range(s, s + r, r / 4, ZELD_NA_COMMAS, &width, &frac);
            Zel_Na_Double_To_String_Lim(s, width, frac, 2, 2, ZELD_NA_COMMAS, secs, sizeof secs);
        }
        out += ' ';
        out += secs;
        out += 's';
    }
    snprintf(destination, 128, "%s", out.c_str());
}
ZEL_OE_STD_CATCH_VOID

double Zel_Na_Time_Str_Parse(const char *text) try {
    if (text == nullptr) return ZELD_DBL_UNDEFINED;
    const size_t len = strlen(text);
    std::string number(len + 1, '\0');  // the scan's copy can be as long as the text
    double sum = 0;
    int pairs = 0;
    const char *p = text;
    for (;;) {
        const int n = Zel_String_Scan_Until(p, number.data(), "wdhms");
        // Text after the last unit letter ends the loop without being checked, so "1h30" gives
        // 3600.
        if (n < 0 || p[n] == '\0') break;
        number[static_cast<size_t>(n)] = '\0';
        if (Zel_Str_Is_Double(number.c_str()) != 1) return ZELD_DBL_UNDEFINED;
        double value = 0;
        Zel_Str_To_Double(number.c_str(), &value);
        const char unit = p[n];
        int used = 1;
        switch (unit) {
            case 'w': value *= kWeek; break;
            case 'd': value *= kDay; break;
            case 'h': value *= kHour; break;
            case 'm':
                // Looking one character ahead stays inside the text, since p[n] is not the
                // terminator. Months must be told from minutes here, and both letters skipped, or
                // the "o" would start the next number.
                if (p[n + 1] == 'o')
                    used = 2;  // months: the count itself
                else
                    value *= kMinute;
                break;
            default: break;
        }
        sum += value;
        ++pairs;
        p += n + used;
    }
    return pairs > 0 ? sum : ZELD_DBL_UNDEFINED;
}
ZEL_OE_STD_CATCH(ZELD_DBL_UNDEFINED)

void Zel_Na_Tsec_To_Tcode(double x, char *destination, int style) {
    if (destination == nullptr) return;
    // A negative length or NaN would break the fixed width.
    if (isnan(x) || x < 0 || x / kDay >= 100) {
        strcpy(destination, "<out of range>");
        return;
    }
    double rest = x;
    int64_t part[9];
    const double unit[9] = {kDay, kHour, kMinute, 1, 1e-3, 1e-6, 1e-9, 1e-12, 1e-15};
    for (int i = 0; i < 9; ++i) {
        part[i] = zell_trunc(rest / unit[i]);
        rest -= part[i] * unit[i];
    }
    // Femtoseconds round the picoseconds; then each carry runs once upward.
    if (part[8] > 500) ++part[7];
    const int64_t limit[8] = {0, 24, 60, 60, 1000, 1000, 1000, 1000};
    // Going from picoseconds up to hours lets a carry ripple: 999 ns and 1000 ps become 1000 ns
    // and 0 ps, and the next pass moves the 1000 ns on. Days have no limit, so the loop stops at
    // 1.
    for (int i = 7; i >= 1; --i) {
        if (part[i] >= limit[i]) {
            part[i] -= limit[i];
            ++part[i - 1];
        }
    }
    char p[8][16];
    for (int i = 0; i < 8; ++i)
        snprintf(p[i], sizeof p[i], i < 4 ? "%02lld" : "%03lld", static_cast<long long>(part[i]));
    if (style == 0)
        snprintf(destination, 64, "%sd %sh %sm %ss . %sms %sus %sns %sps", p[0], p[1], p[2], p[3], p[4], p[5], p[6],
                 p[7]);
    else if (style == 1)
        snprintf(destination, 64, "%s:%s:%s:%s %s:%s:%s:%s", p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
}

// Gives the largest multiple of a positive step not above a: 7.3 with step 2 gives 6, and -1 with
// step 5 gives -5. A zero step returns -1 with a itself in *out.
int Zel_Inf_Mult(double a, double step, double *out) {
    if (step == 0) {
        *out = a;
        return -1;
    }
    double r = step * floor(a / step);
    // The division and product are rounded, so r can land just above a; one step back keeps it a
    // lower bound.
    if (a < r) r -= step;
    *out = r;
    return 1;
}

int Zel_Sup_Mult(double a, double step, double *out) {
    if (step == 0) {
        *out = a;
        return -1;
    }
    double r = step * ceil(a / step);
    if (a > r) r += step;
    *out = r;
    return 1;
}

int Zel_Segment_Mark(double low, double high, double *first, double *last, double *step) {
    return Zel_Segment_Mark_Core(low, high, first, last, step, 0);
}

// A positive c caps the interval count aimed at before the bounds are rounded outward; 0 means no
// cap and aims at up to four. The range 0 to 359 or 360 is treated as a full circle in steps of
// 45, whatever c is.
int Zel_Segment_Mark_Core(double low, double high, double *first, double *last, double *step, int c) {
    const int n = c > 0 ? (c < 4 ? c : 4) : 4;
    if (low == 0 && (high == 359 || high == 360)) {
        *first = 0;
        *last = 360;
        *step = 45;
        return 1;
    }
    const double d = high - low;
    double s = 0;
    int m = 0;
    // A range too narrow to measure, or whose step would vanish, is marked
    // by its bounds.
    const bool measurable = isfinite(d) && d != 0 && !(fabs(low * 1e-15) > fabs(d));
    if (measurable && d > 0 && Zel_Mag_Ord(d, &m) == 1) s = pow(10.0, m);
    if (!measurable || (d > 0 && !(s > 0 && isfinite(s)))) {
        *first = low;
        *last = high == 0 ? 1 : high * 1.1;
        *step = (*last - *first) / n;
        return 1;
    }
    // Reversed bounds are swapped and split into n equal steps without rounding: 10 to 0 gives 0,
    // 10 and step 2.5 when n is 4.
    if (d < 0) {
        *first = high;
        *last = low;
        *step = (*last - *first) / n;
        return 1;
    }
    double tq = ceil(d / s);
    int t = tq > 1 ? (tq < 1e9 ? static_cast<int>(tq) : 1000000000) : 1;
    // Too many intervals: the step doubles until the count fits. With s = 10, t = 4 and c = 3, one
    // doubling gives s = 20 and t = 2.
    if (c > 0 && t > c) {
        const double span = t * s;
        while (t > c) {
            s *= 2;
            t = static_cast<int>(span / s);
            if (t == 0) {
                t = 1;
                s = span;
            }
        }
    } else if (t < n) {
        const int limit = c > 0 ? c : n;
        // Too few intervals: the step is halved only while the doubled count stays within the
        // limit. With c = 0, t = 2 and s = 10 become 4 and 5, while t = 3 stays because 6 exceeds
        // 4.
        while (t < n && 2 * t <= limit) {
            t *= 2;
            s /= 2;
        }
    }
    Zel_Inf_Mult(low, s, first);
    Zel_Sup_Mult(high, s, last);
    // Outward rounding can add an interval, so the step is recomputed from the final bounds. For 7
    // to 27 with s = 10 and c = 2 the bounds become 0 and 30, and the step 15.
    if (c == 1 || c == 2) s = (*last - *first) / c;
    if (*first == *last) {
        *last = *first + fabs(*first) / 10;
        s = fabs(*first) / (10 * n);
    }
    *step = s;
    return 1;
}

// Returns -1 with the outputs untouched unless high is greater than low; the negated test also
// rejects NaN.
int Zel_Segment_Time_Mark(double low, double high, double *first, double *last, double *step, int *level) {
    static const double kSteps[24] = {604800, 518400, 432000, 345600, 259200, 172800, 86400, 43200,
                                      28800,  21600,  14400,  7200,   3600,   1800,   1200,  900,
                                      600,    300,    60,     30,     20,     10,     5,     1};
    const double d = high - low;
    if (!(d > 0)) return -1;
    // The step should be at least a seventh of the range. Above a week it is a whole number of
    // weeks: 70 days gives 10 days, hence a step of 2 weeks.
    const double g = d / 7;
    if (g > kWeek) {
        double k = ceil(g / kWeek);
        if (k < 1) k = 1;
        *step = k * kWeek;
        *level = 4;
        Zel_Inf_Mult(low, *step, first);
        Zel_Sup_Mult(high, *step, last);
        return 1;
    }
    for (int i = 0; i < 24; ++i) {
        // The table falls, so the entry before the first one below g is the smallest that is at
        // least g. A range of 3600 gives g of about 514; 300 is the first below it, so the step is
        // 600. The last entry is the exception: for g above 1 and up to 5 the step is 1.
        if (!(kSteps[i] < g)) continue;
        const double s = i == 23 ? 1 : kSteps[i > 0 ? i - 1 : 0];
        *step = s;
        *level = s >= kWeek ? 4 : s >= kDay ? 3 : s >= kHour ? 2 : s >= kMinute ? 1 : 0;
        Zel_Inf_Mult(low, s, first);
        Zel_Sup_Mult(high, s, last);
        return 1;
    }
    *level = 0;
    // Here g is at most 1, a range of up to 7 seconds, so decimal marks take over and allow steps
    // below a second.
    return Zel_Segment_Mark(low, high, first, last, step);
}

// Each input equals its scaled value times the factor. The factor comes from a alone, or from b
// when a is 0, so b may scale to a very large or small number.
void Zel_Common_Factor(double a, double b, double *scaled_a, double *scaled_b, double *factor) {
    if (a == 0 && b == 0) {
        *scaled_a = *scaled_b = 0;
        *factor = 1;
        return;
    }
    int m = 0;
    double f = 1;
    if (Zel_Mag_Ord(a != 0 ? a : b, &m) == 1) f = pow(10.0, m);
    // Factors strictly between 0.001 and 10000 become 1, leaving such values as they are. A power
    // that underflowed to 0 or overflowed also becomes 1, since dividing by it would lose the
    // values.
    if ((f < 10000 && f > 0.001) || !(f > 0) || !isfinite(f)) f = 1;
    *factor = f;
    *scaled_a = a / f;
    *scaled_b = b / f;
}
