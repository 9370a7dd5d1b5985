// Dates and times: calendar arithmetic, text forms, the three parsers, the
// current time and lengths of time in English.
#include "zel_date.h"

#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "numeric/zel_numeric_int.h"
#include "containers/zel_string_int.h"
#include "platform/zel_oe.h"
#include "platform/zel_oe_time.h"
#include "zel_error.h"
#include "zel_string.h"

namespace {

// Index 0 is January, so a month number is the index plus 1. Parsing compares against these exact
// spellings.
const char *const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// February is held at 28; code that needs a leap February tests for month 2 before using this
// table.
const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Century years count only when divisible by 400: 2000 and 2024 are leap years, 1900 is not.
bool zell_leap(long long y) { return y % 4 == 0 && !(y % 100 == 0 && y % 400 != 0); }

void zell_diag(const char *m) { Zel_Error_Print(ZELD_ERROR_DIAG, zel_date_package, m, nullptr, nullptr); }

// A small scanner for the parsers' formats, with the meaning the runtime's
// sscanf gives them: a blank in the format matches any run of white space,
// %d skips white space and reads an optional sign and digits (saturating
// instead of overflowing), %s skips white space and reads a word, which is
// measured rather than copied into a fixed buffer, and any other character
// must match itself.  Returns the number of fields converted.
struct zell_word {
    const char *p = nullptr;
    size_t n = 0;
};

// Each %d takes an int pointer and each %s a zell_word pointer. Scanning stops at the first
// mismatch and leaves later outputs untouched, so callers compare the count with the full number
// of fields. Text after the end of the format is ignored. A word points into the input and is
// valid only as long as that text is.
int zell_scan(const char *s, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int fields = 0;
    for (const char *f = fmt; *f != '\0'; ++f) {
        if (*f == ' ') {
            while (zel_ascii_space(static_cast<unsigned char>(*s))) ++s;
            continue;
        }
        if (*f == '%' && (f[1] == 'd' || f[1] == 's')) {
            ++f;
            while (zel_ascii_space(static_cast<unsigned char>(*s))) ++s;
            if (*f == 'd') {
                const char *q = s;
                bool neg = false;
                if (*q == '+' || *q == '-') neg = *q++ == '-';
                // A sign with no digit after it converts nothing.
                if (!zel_ascii_digit(static_cast<unsigned char>(*q))) break;
                long long v = 0;
                while (zel_ascii_digit(static_cast<unsigned char>(*q))) {
                    // Digits stop being added once the value reaches 10000000000, so it peaks at
                    // 99999999999, far inside long long yet beyond int. The remaining digits are
                    // still consumed, so scanning resumes after the number, and the value is then
                    // clamped to the int range.
                    if (v < 10000000000LL) v = v * 10 + (*q - '0');
                    ++q;
                }
                if (neg) v = -v;
                if (v > INT_MAX) v = INT_MAX;
                if (v < INT_MIN) v = INT_MIN;
                *va_arg(ap, int *) = static_cast<int>(v);
                s = q;
            } else {
                // White space is already skipped, so only the end of the text can make a word
                // empty.
                if (*s == '\0') break;
                zell_word *w = va_arg(ap, zell_word *);
                w->p = s;
                while (*s != '\0' && !zel_ascii_space(static_cast<unsigned char>(*s))) ++s;
                w->n = static_cast<size_t>(s - w->p);
            }
            ++fields;
            continue;
        }
        // The end of the input also fails here, because the format character is never zero inside
        // the loop; s therefore cannot run past the terminator.
        if (*s != *f) break;
        ++s;
    }
    va_end(ap);
    return fields;
}

// Month number 1-12 of a word, or 0.
int zell_month_of(const zell_word &w) {
    // The length test also guarantees that the three bytes compared below belong to the word. Case
    // counts: "Jan" gives 1, "jan" gives 0.
    if (w.n != 3) return 0;  // longer words (also those over 15) never match
    for (int i = 0; i < 12; ++i)
        if (memcmp(w.p, kMonths[i], 3) == 0) return i + 1;
    return 0;
}

bool zell_fits32(long long v) { return v >= INT_MIN && v <= INT_MAX; }

// The buffer must hold ZELC_DATE_STR_SIZE bytes, since that is the limit passed on. The time zone
// is set up only for local conversions.
int zell_format(int seconds, char *buffer, const char *fmt, bool local) {
    zel_oe_tm tmv;
    if (local) zel_oe_tzset();
    if ((local ? zel_oe_localtime(seconds, &tmv) : zel_oe_gmtime(seconds, &tmv)) != 0) return -1;
    return zel_oe_strftime_c(buffer, ZELC_DATE_STR_SIZE, fmt, &tmv) > 0 ? 1 : -1;
}

// Null outputs are skipped, and a failed conversion leaves all of them unchanged.
int zell_breakdown(int seconds, int *day, int *month, int *year, bool local) {
    zel_oe_tm tmv;
    if (local) zel_oe_tzset();
    if ((local ? zel_oe_localtime(seconds, &tmv) : zel_oe_gmtime(seconds, &tmv)) != 0) return -1;
    if (day != nullptr) *day = tmv.mday;
    // The broken-down month counts from 0, the returned one from 1.
    if (month != nullptr) *month = tmv.mon + 1;
    if (year != nullptr) *year = tmv.year;
    return 1;
}

// Formats the whole date once and cuts it at the blanks. For 0 seconds in UTC, "00:00:00 Thu Jan
// 01 1970" gives the time "00:00:00" and the date "Jan 01 1970"; the weekday is dropped. On
// failure both strings become empty.
int zell_strings(int seconds, char *date_string, char *time_string, bool local) {
    char full[ZELC_DATE_STR_SIZE];
    const int r = local ? Zel_Date_To_Str_Local(seconds, full) : Zel_Date_To_Str(seconds, full);
    if (r != 1) {
        if (date_string != nullptr) date_string[0] = '\0';
        if (time_string != nullptr) time_string[0] = '\0';
        return -1;
    }
    // time, weekday, month word, day, year
    char w[5][ZELC_DATE_STR_SIZE] = {};
    int k = 0;
    // The limit of five keeps k inside w. A word cannot outgrow its row, because each row is as
    // large as full itself.
    for (const char *p = full; *p != '\0' && k < 5;) {
        while (*p == ' ') ++p;
        size_t n = 0;
        while (p[n] != '\0' && p[n] != ' ') ++n;
        // Nothing but blanks was left before the terminator.
        if (n == 0) break;
        memcpy(w[k], p, n);
        w[k][n] = '\0';
        ++k;
        p += n;
    }
    if (time_string != nullptr) Zel_Copy_String_N(time_string, w[0], ZELC_DATE_TIME_STR_SIZE - 1);
    if (date_string != nullptr) snprintf(date_string, ZELC_DATE_DATE_STR_SIZE, "%s %s %s", w[2], w[3], w[4]);
    return 1;
}

// The value of a date and time already taken apart (month 1-12, calendar
// year), as Zel_Date_From_Strings computes it.
int zell_value(int day, int month, int year, long long h, long long m, long long s, int *seconds) {
    int base = 0;
    // The lower bound is tested first so that subtracting 1900 cannot overflow. The conversion
    // adds 1900 back to years below 1900: 2024 goes in as 124 and is counted as 2024.
    if (year < INT_MIN + 1900 || Zel_Date_To_Seconds_Convert(day, month, year - 1900, &base) != 1) return -1;
    // The sum is formed in 64 bits and checked before narrowing. Hours, minutes and seconds are
    // not limited here: a base of 86400 with 1:01:01 gives 90061.
    const long long v = static_cast<long long>(base) + h * 3600 + m * 60 + s;
    if (!zell_fits32(v)) return -1;
    if (seconds != nullptr) *seconds = static_cast<int>(v);
    return 1;
}

}  // namespace

// ---- calendar arithmetic ------------------------------------------------------

int Zel_Days_In_Month(int month, int year) {
    // A month outside 1-12 gives 0 days, which also keeps the table index in range.
    if (month < 1 || month > 12) return 0;
    if (month == 2) return zell_leap(year) ? 29 : 28;
    return kDays[month - 1];
}

int Zel_Days_In_Year(int year) { return zell_leap(year) ? 366 : 365; }

// The weekday is taken from the structure after zel_oe_mktime has completed it. Day and month are
// passed on without a range check here, and a failed conversion gives -1.
int Zel_Date_To_Weekday(int day, int month, int year) {
    zel_oe_tm tmv = {};
    tmv.mday = day;
    tmv.mon = month - 1;
    tmv.year = year > 1900 ? year - 1900 : year;
    tmv.isdst = -1;
    zel_oe_tzset();
    if (zel_oe_mktime(&tmv, nullptr) != 0) return -1;
    return tmv.wday;
}

// Yields midnight at the start of the day, counted from 1970 without any time zone. Years below
// 1900 are taken as offsets from 1900, so 99 means 1999 and 124 means 2024.
int Zel_Date_To_Seconds_Convert(int day, int month, int year, int *seconds) {
    long long y = year;
    if (y < 1900) y += 1900;
    if (month < 1 || month > 12) return -1;
    const int mdays = month == 2 ? (zell_leap(y) ? 29 : 28) : kDays[month - 1];
    // The month length already allows for leap years, so 29 February passes in 2024 and fails in
    // 2023.
    if (day < 1 || day > mdays) return -1;
    if (y > 2038) return -1;
    // Dates before 1970 have no value here (the count would not go back), and
    // those after 2038-01-19 03:14:07 do not fit the 32-bit value.
    if (y < 1970) return -1;
    long long v = 0;
    // The constants are 366 and 365 days of 86400 seconds. For 1 March 1972, two ordinary years
    // give 63072000, then January and a leap February add 60 days, making 68256000.
    for (long long i = 1970; i < y; ++i) v += zell_leap(i) ? 31622400 : 31536000;
    for (int i = 1; i < month; ++i) v += 86400LL * (i == 2 ? (zell_leap(y) ? 29 : 28) : kDays[i - 1]);
    v += 86400LL * (day - 1);
    // The year test alone admits all of 2038; 19 January at 2147472000 still fits, while 20
    // January at 2147558400 is refused.
    if (!zell_fits32(v)) return -1;
    if (seconds != nullptr) *seconds = static_cast<int>(v);
    return 1;
}

int Zel_Seconds_To_Date_Convert(int seconds, int *day, int *month, int *year) {
    return zell_breakdown(seconds, day, month, year, false);
}

int Zel_Local_Seconds_To_Date_Convert(int seconds, int *day, int *month, int *year) {
    return zell_breakdown(seconds, day, month, year, true);
}

// Treats the date as local time and lets zel_oe_mktime turn it into a count of seconds.
int Zel_Date_To_Local_Seconds_Convert(int day, int month, int year, int *seconds) {
    zel_oe_tm tmv = {};
    tmv.mday = day;
    tmv.mon = month - 1;
    tmv.year = year >= 1900 ? year - 1900 : year;
    // The result therefore lies one second after local midnight, unlike that of
    // Zel_Date_To_Seconds_Convert, which is midnight exactly.
    tmv.sec = 1;
    // A negative value asks for daylight saving time to be worked out from the date.
    tmv.isdst = -1;
    zel_oe_tzset();
    int64_t v = 0;
    // The 64-bit result is range-checked before it is narrowed to int.
    if (zel_oe_mktime(&tmv, &v) != 0 || !zell_fits32(v)) return -1;
    if (seconds != nullptr) *seconds = static_cast<int>(v);
    return 1;
}

// ---- text forms -----------------------------------------------------------

int Zel_Date_To_Str(int seconds, char *buffer) { return zell_format(seconds, buffer, "%X %a %b %d %Y", false); }
// Without the weekday, this form can be read back by Zel_Date_From_Single_String; the form with
// the weekday cannot, as that parser expects the day number right after the first word.
int Zel_Date_To_Str_No_Day(int seconds, char *buffer) { return zell_format(seconds, buffer, "%X %b %d %Y", false); }
int Zel_Date_To_Str_Local(int seconds, char *buffer) { return zell_format(seconds, buffer, "%X %a %b %d %Y", true); }
int Zel_Date_To_Str_Local_No_Day(int seconds, char *buffer) {
    return zell_format(seconds, buffer, "%X %b %d %Y", true);
}
// Has no colons or blanks, and its field order is the one Zel_Date_From_File_Suffix reads: 0
// seconds gives "01-01-1970_00.00.00".
int Zel_Date_To_File_Suffix(int seconds, char *buffer) {
    return zell_format(seconds, buffer, "%m-%d-%Y_%H.%M.%S", false);
}

int Zel_Date_Strings_From_Date(int seconds, char *date_string, char *time_string) {
    return zell_strings(seconds, date_string, time_string, false);
}

int Zel_Date_Strings_From_Date_Local(int seconds, char *date_string, char *time_string) {
    return zell_strings(seconds, date_string, time_string, true);
}

// The result is 1 in every case; a failed conversion shows only as empty strings.
int Zel_Date_Current_Date_Strings_Get(char *date_string, char *time_string) {
    int now = 0;
    Zel_Date_Current_Get(&now);
    zell_strings(now, date_string, time_string, false);
    return 1;
}

int Zel_Date_Current_Date_Strings_Get_Local(char *date_string, char *time_string) {
    int now = 0;
    Zel_Date_Current_Get(&now);
    zell_strings(now, date_string, time_string, true);
    return 1;
}

// ---- parsers --------------------------------------------------------------

int Zel_Date_From_Strings(const char *date_string, const char *time_string, int *seconds) {
    zell_word mw;
    int day = 0, year = 0;
    // Expects month word, day, year, as in "Jan 15 2024".
    if (date_string == nullptr || date_string[0] == '\0' || zell_scan(date_string, "%s %d %d", &mw, &day, &year) != 3) {
        zell_diag("Invalid format in date string");
        return -1;
    }
    const int month = zell_month_of(mw);
    if (month == 0) {
        zell_diag("Unrecognized month in date string");
        return -1;
    }
    int h = 0, m = 0, s = 0;
    // A null or empty time string is accepted and means midnight, as the three fields stay 0.
    if (time_string != nullptr && time_string[0] != '\0' && zell_scan(time_string, "%d:%d:%d", &h, &m, &s) != 3) {
        zell_diag("Invalid format in time string");
        return -1;
    }
    // The time fields are not limited to clock values on this path: "25:00:00" adds 90000 seconds
    // and so reaches into the next day.
    return zell_value(day, month, year, h, m, s, seconds);
}

int Zel_Date_From_Single_String(const char *text, int *seconds) {
    if (text == nullptr || text[0] == '\0') {
        zell_diag("Empty date string");
        return -1;
    }
    zell_word mw;
    int day = 0, h = 0, m = 0, s = 0, year = 0;
    // The first character picks the layout: a letter means "Jan 15 10:20:30 2024", anything else,
    // even a blank, means "10:20:30 Jan 15 2024".
    const int n = zel_ascii_letter(static_cast<unsigned char>(text[0]))
                      ? zell_scan(text, "%s %d %d:%d:%d %d", &mw, &day, &h, &m, &s, &year)
                      : zell_scan(text, "%d:%d:%d %s %d %d", &h, &m, &s, &mw, &day, &year);
    if (n != 6) {
        zell_diag("Invalid format in date string");
        return -1;
    }
    if (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59) {
        zell_diag("Invalid values in date string");
        return -1;
    }
    // Two-digit years pivot at 70: 70 becomes 1970 and 38 becomes 2038. A 69 becomes 2069, which
    // zell_value then refuses as beyond 2038.
    if (year < 100) year += (year >= 70) ? 1900 : 2000;
    const int month = zell_month_of(mw);
    if (month == 0) {
        zell_diag("Unrecognized month in date string");
        return -1;
    }
    return zell_value(day, month, year, h, m, s, seconds);
}

int Zel_Date_From_File_Suffix(const char *text, int *seconds) {
    int mon = 0, day = 0, year = 0, h = 0, m = 0, s = 0;
    if (text == nullptr || text[0] == '\0' ||
        zell_scan(text, "%d-%d-%d_%d.%d.%d", &mon, &day, &year, &h, &m, &s) != 6) {
        zell_diag("Invalid format in date string");
        return -1;
    }
    // The month gets its own diagnostic here; a bad day or year is caught in zell_value, which
    // returns -1 without printing.
    if (mon < 1 || mon > 12) {
        zell_diag("Unrecognized month in date string");
        return -1;
    }
    return zell_value(day, mon, year, h, m, s, seconds);
}

// ---- current time -----------------------------------------------------------

// Seconds since 1601-01-01 UTC from the platform's count of 100-nanosecond
// intervals, as high word x 2^32 + low word.
double zel_os_seconds_since_1601(int64_t ticks) {
    // The unsigned type makes the shift below bring in zeros and not copies of the sign bit.
    const uint64_t t = static_cast<uint64_t>(ticks);
    const double high = static_cast<double>(static_cast<uint32_t>(t >> 32));
    const double low = static_cast<double>(static_cast<uint32_t>(t));
    // Multiplying by 65536 twice is the factor 2^32, and 1e-7 turns 100-nanosecond steps into
    // seconds: 10000000 ticks give 1.0.
    return (high * 65536.0 * 65536.0 + low) * 1e-7;
}

// Moves the starting point from 1601 to 1970 and keeps the fraction of a second, unlike
// Zel_Date_Current_Get, which works in whole seconds.
double zel_os_current_time(void) {
    return zel_os_seconds_since_1601(zel_oe_wall_ticks_1601()) - static_cast<double>(zel_oe_secs_1601_to_1970());
}

void Zel_Current_Time(double *now) {
    if (now != nullptr) *now = zel_os_current_time();
}

int Zel_Date_Current_Get(int *seconds) {
    const int64_t t = zel_oe_time_now();
    // A negative time counts as failure, and so does one too large for int; *seconds is then left
    // unchanged.
    if (t < 0 || !zell_fits32(t)) return -1;
    if (seconds != nullptr) *seconds = static_cast<int>(t);
    return 1;
}

int Zel_Time_String(char *buffer) {
    if (buffer == nullptr) return -1;
    zel_oe_local_time_string(buffer, ZELC_DATE_STR_SIZE);
    // An empty buffer is the only sign of failure looked at here.
    return buffer[0] != '\0' ? 1 : -1;
}

// ---- lengths of time --------------------------------------------------------

// One item "%d %s%s" of the English form.
void zel_date_time_length_to_english_quantity_of_unit_string_generate(int count, const char *unit, char *out,
                                                                      size_t size) {
    // The plural starts at 2: "1 day", "2 days".
    snprintf(out, size, "%d %s%s", count, unit, count >= 2 ? "s" : "");
}

// Takes as many of the largest unit as fit and passes the remainder to the next one. 90061 leaves
// 3661 after a day, 61 after an hour and 1 after a minute, giving "1 day, 1 hour, 1 minute, and 1
// second".
int Zel_Date_Time_Length_To_English_Convert(int length, char *text) {
    if (length < 0) {
        Zel_Error_Print(ZELD_ERROR_RECOVER, zel_date_package, "Time length specified is negative.", nullptr, nullptr);
        return -1;
    }
    // The units must stay in descending order, ending with 1 so that nothing remains. A year is
    // 365 days and a month is a twelfth of 365.25 days, so the months left after whole years never
    // exceed 11.
    static const struct {
        int secs;
        const char *word;
    } kUnits[] = {{31536000, "year"}, {2629800, "month"}, {604800, "week"}, {86400, "day"},
                  {3600, "hour"},     {60, "minute"},     {1, "second"}};
    // One slot for each unit. The largest int is 68 years, so each item fits easily in 24 bytes.
    char items[7][24];
    int count = 0;
    int r = length;
    for (const auto &u : kUnits) {
        const int q = r / u.secs;
        r %= u.secs;
        if (q > 0)
            zel_date_time_length_to_english_quantity_of_unit_string_generate(q, u.word, items[count++],
                                                                             sizeof items[0]);
    }
    char out[ZELC_DATE_ENGLISH_SIZE * 2];
    // Only a length of 0 leaves no items.
    if (count == 0) {
        snprintf(out, sizeof out, "less than a second");
    } else if (count == 1) {
        snprintf(out, sizeof out, "%s", items[0]);
    } else if (count == 2) {
        snprintf(out, sizeof out, "%s and %s", items[0], items[1]);
    } else {
        out[0] = '\0';
        size_t n = 0;
        // Every item but the last is followed by a comma, so lists of three or more have one
        // before "and"; n marks where the next piece is written.
        for (int i = 0; i < count - 1; ++i) n += snprintf(out + n, sizeof out - n, "%s, ", items[i]);
        snprintf(out + n, sizeof out - n, "and %s", items[count - 1]);
    }
    // The text is built in a larger local buffer, and the copy is limited to the size callers
    // provide for.
    Zel_Copy_String_N(text, out, ZELC_DATE_ENGLISH_SIZE - 1);
    return 1;
}
