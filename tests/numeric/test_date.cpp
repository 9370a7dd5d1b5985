// Dates and times: calendar arithmetic, text forms, parsers, current time.
#include <gtest/gtest.h>
#include <locale.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>

#include "zel_date.h"
#include "zel_error.h"

namespace {

// Gives each test the UTC time zone and no current report, so a time zone or message left by an
// earlier test can't affect it.
class Date : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        // With no title set, LastDiag() and LastRecover() return an empty string until a new
        // report is made.
        ZelI_Error_Current_Title = nullptr;
    }
    // The first message of the last report when it was a diagnostic, else "".
    static std::string LastDiag() {
        // Checks the kind of report first, so a recoverable error can't pass for a diagnostic with
        // the same text.
        if (ZelI_Error_Current_Title != ZelI_Error_Diag_Title) return "";
        return ZelI_Error_Mesg_Apc[4];
    }
    static std::string LastRecover() {
        if (ZelI_Error_Current_Title != ZelI_Error_Recover_Title) return "";
        return ZelI_Error_Mesg_Apc[4];
    }
};

// Midnight of that day is 1797638400, and 13:40:05 adds 49205 seconds.
constexpr int kSample = 1797687605;  // 13:40:05 Sat Dec 19 2026 UTC

// The years 1900 and 2000 cover the century rule: only centuries divisible by 400 are leap years.
// Months outside 1 to 12 have 0 days. Weekdays are numbers, with Thursday as 4 and Saturday as 6.
TEST_F(Date, LeapYearsMonthLengthsAndWeekdaysFollowTheCalendar) {
    struct {
        int month, year, days;
    } m[] = {{2, 1900, 28}, {2, 2000, 29},  {2, 2023, 28}, {2, 2024, 29}, {4, 2023, 30},
             {1, 2023, 31}, {12, 2023, 31}, {0, 2023, 0},  {13, 2023, 0}};
    for (auto &c : m) EXPECT_EQ(Zel_Days_In_Month(c.month, c.year), c.days) << c.month << "/" << c.year;
    EXPECT_EQ(Zel_Days_In_Year(2000), 366);
    EXPECT_EQ(Zel_Days_In_Year(1900), 365);
    EXPECT_EQ(Zel_Days_In_Year(2024), 366);
    EXPECT_EQ(Zel_Days_In_Year(2023), 365);
    EXPECT_EQ(Zel_Date_To_Weekday(19, 12, 2026), 6);  // Saturday
    EXPECT_EQ(Zel_Date_To_Weekday(1, 1, 70), 4);      // Thursday, years since 1900
    EXPECT_EQ(Zel_Date_To_Weekday(29, 2, 2024), 4);
}

// The result must fit a signed 32-bit count of seconds since 1970. Midnight of 19 January 2038 is
// 2147472000 and fits, while the next midnight would be 2147558400, above the limit of 2147483647.
// A date before 1970 is refused too.
TEST_F(Date, DateToSecondsRefusesInvalidDatesAndDatesOutsideThe32BitRange) {
    struct {
        int d, m, y, result, secs;
    } cases[] = {
        {1, 1, 1970, 1, 0},           {1, 1, 70, 1, 0},
        {1, 3, 2000, 1, 951868800},   {19, 12, 2026, 1, 1797638400},
        {29, 2, 2024, 1, 1709164800}, {31, 12, 1999, 1, 946598400},
        {29, 2, 2023, -1, 0},         {31, 4, 2000, -1, 0},
        {0, 5, 2000, -1, 0},          {1, 13, 2000, -1, 0},
        {1, 1, 2039, -1, 0},          {19, 1, 2038, 1, 2147472000},
        {20, 1, 2038, -1, 0},         {31, 12, 1969, -1, 0},
    };
    for (auto &c : cases) {
        // A value no valid case produces, so the second check shows that a refused date leaves the
        // output alone.
        int s = -7;
        EXPECT_EQ(Zel_Date_To_Seconds_Convert(c.d, c.m, c.y, &s), c.result) << c.d << "." << c.m << "." << c.y;
        EXPECT_EQ(s, c.result == 1 ? c.secs : -7) << c.d << "." << c.m << "." << c.y;
    }
}

TEST_F(Date, LocalConversionsFollowTheTimeZoneAndUtcOnesDoNot) {
    int d = 0, m = 0, y = 0;
    EXPECT_EQ(Zel_Seconds_To_Date_Convert(0, &d, &m, &y), 1);
    EXPECT_EQ(d, 1);
    EXPECT_EQ(m, 1);
    // Years come back counted from 1900, so 1970 is 70 and, further down, 2026 is 126.
    EXPECT_EQ(y, 70);
    EXPECT_EQ(Zel_Seconds_To_Date_Convert(kSample, &d, &m, &y), 1);
    EXPECT_EQ(d * 10000 + m * 100 + y, 19 * 10000 + 12 * 100 + 126);
    int s = 0;
    EXPECT_EQ(Zel_Date_To_Local_Seconds_Convert(1, 1, 1970, &s), 1);
    // The local conversion gives one second past midnight, unlike the UTC one, which gives
    // midnight itself.
    EXPECT_EQ(s, 1);
    // Day 32 is carried into the next month here, where Zel_Date_To_Seconds_Convert would refuse a
    // day past the end of its month.
    EXPECT_EQ(Zel_Date_To_Local_Seconds_Convert(32, 1, 70, &s), 1);  // normalised to Feb 1
    EXPECT_EQ(s, 31 * 86400 + 1);
    // Five hours behind UTC, so local midnight falls at 05:00 UTC, or 18000 seconds, plus the one
    // second.
    setenv("TZ", "EST5", 1);
    EXPECT_EQ(Zel_Date_To_Local_Seconds_Convert(1, 1, 1970, &s), 1);
    EXPECT_EQ(s, 5 * 3600 + 1);
    // 03:00 UTC on 1 January 1970 is 22:00 on the previous day in this zone, so day, month and
    // year all change.
    EXPECT_EQ(Zel_Local_Seconds_To_Date_Convert(3 * 3600, &d, &m, &y), 1);
    EXPECT_EQ(d, 31);
    EXPECT_EQ(m, 12);
    EXPECT_EQ(y, 69);
    char buf[ZELC_DATE_STR_SIZE];
    EXPECT_EQ(Zel_Date_To_Str_Local(0, buf), 1);
    EXPECT_STREQ(buf, "19:00:00 Wed Dec 31 1969");
    EXPECT_EQ(Zel_Date_To_Str(0, buf), 1);
    EXPECT_STREQ(buf, "00:00:00 Thu Jan 01 1970");
}

TEST_F(Date, TextFormsHaveTheirFixedLayoutWithTwoDigitDays) {
    char buf[ZELC_DATE_STR_SIZE];
    char ds[ZELC_DATE_DATE_STR_SIZE], ts[ZELC_DATE_TIME_STR_SIZE];
    EXPECT_EQ(Zel_Date_To_Str(kSample, buf), 1);
    EXPECT_STREQ(buf, "13:40:05 Sat Dec 19 2026");
    EXPECT_EQ(Zel_Date_To_Str_No_Day(kSample, buf), 1);
    EXPECT_STREQ(buf, "13:40:05 Dec 19 2026");
    EXPECT_EQ(Zel_Date_To_Str_Local_No_Day(kSample, buf), 1);
    EXPECT_STREQ(buf, "13:40:05 Dec 19 2026");
    EXPECT_EQ(Zel_Date_To_File_Suffix(kSample, buf), 1);
    EXPECT_STREQ(buf, "12-19-2026_13.40.05");
    EXPECT_EQ(Zel_Date_Strings_From_Date(kSample, ds, ts), 1);
    EXPECT_STREQ(ds, "Dec 19 2026");
    EXPECT_STREQ(ts, "13:40:05");
    // Twenty days after 19 December is 8 January, which needs a leading zero and crosses into a
    // new year.
    EXPECT_EQ(Zel_Date_Strings_From_Date(kSample + 86400 * 20, ds, ts), 1);
    EXPECT_STREQ(ds, "Jan 08 2027");  // two-digit day
    EXPECT_EQ(Zel_Date_Strings_From_Date_Local(kSample, ds, ts), 1);
    EXPECT_STREQ(ds, "Dec 19 2026");
}

// Different spellings of one moment must all give kSample. A missing or empty time counts as
// midnight.
TEST_F(Date, ParsersReadBackTheirForms) {
    int s = 0;
    EXPECT_EQ(Zel_Date_From_Strings("Dec 19 2026", "13:40:05", &s), 1);
    EXPECT_EQ(s, kSample);
    EXPECT_EQ(Zel_Date_From_Single_String("13:40:05 Dec 19 2026", &s), 1);
    EXPECT_EQ(s, kSample);
    EXPECT_EQ(Zel_Date_From_Single_String("Dec 19 13:40:05 2026", &s), 1);
    EXPECT_EQ(s, kSample);
    // Two-digit years get their century from their value: 26 becomes 2026, while 99 below becomes
    // 1999.
    EXPECT_EQ(Zel_Date_From_Single_String("13:40:05 Dec 19 26", &s), 1);
    EXPECT_EQ(s, kSample);
    EXPECT_EQ(Zel_Date_From_File_Suffix("12-19-2026_13.40.05", &s), 1);
    EXPECT_EQ(s, kSample);
    EXPECT_EQ(Zel_Date_From_Strings("Dec 19 2026", nullptr, &s), 1);
    EXPECT_EQ(s, 1797638400);
    EXPECT_EQ(Zel_Date_From_Strings("Dec 19 2026", "", &s), 1);
    EXPECT_EQ(s, 1797638400);
    // This parser adds hours and minutes without limiting them, so 25:61:00 is 93660 seconds after
    // midnight. Zel_Date_From_Single_String refuses such values.
    EXPECT_EQ(Zel_Date_From_Strings("Dec 19 2026", "25:61:00", &s), 1);
    EXPECT_EQ(s, 1797638400 + 25 * 3600 + 61 * 60);
    EXPECT_EQ(Zel_Date_From_Single_String("01:02:03 Jan 1 99", &s), 1);
    EXPECT_EQ(s, 915148800 + 3723);                                      // 1999
    EXPECT_EQ(Zel_Date_From_Single_String("00:00:00 Jan 1 -5", &s), 1);  // -5 + 2000
    EXPECT_EQ(s, 788918400);
    // Round trip through every form for a spread of values.
    for (int v = 0; v < 2100000000; v += 86399 * 367 + 13) {
        char buf[ZELC_DATE_STR_SIZE], ds[ZELC_DATE_DATE_STR_SIZE], ts[ZELC_DATE_TIME_STR_SIZE];
        int back = -1;
        ASSERT_EQ(Zel_Date_Strings_From_Date(v, ds, ts), 1);
        ASSERT_EQ(Zel_Date_From_Strings(ds, ts, &back), 1);
        EXPECT_EQ(back, v);
        ASSERT_EQ(Zel_Date_To_File_Suffix(v, buf), 1);
        ASSERT_EQ(Zel_Date_From_File_Suffix(buf, &back), 1);
        EXPECT_EQ(back, v);
        ASSERT_EQ(Zel_Date_To_Str_No_Day(v, buf), 1);
        ASSERT_EQ(Zel_Date_From_Single_String(buf, &back), 1);
        EXPECT_EQ(back, v);
    }
}

// Month names are case-sensitive and must be the three-letter form, and an overlong word is just
// another unknown month. The single-string parser doesn't accept a leading weekday.
TEST_F(Date, ParsersRefuseBadTextWithItsMessageAndWriteNoResult) {
    struct Case {
        int which;  // 0 strings, 1 single, 2 suffix
        const char *a, *b, *message;
    } cases[] = {
        {0, "", nullptr, "Invalid format in date string"},
        {0, nullptr, nullptr, "Invalid format in date string"},
        {0, "Dec 19", nullptr, "Invalid format in date string"},
        {0, "dec 19 2026", nullptr, "Unrecognized month in date string"},
        {0, "December 19 2026", nullptr, "Unrecognized month in date string"},
        {0, "Decxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx 19 2026", nullptr,
         "Unrecognized month in date string"},
        {0, "Dec 19 2026", "13:40", "Invalid format in time string"},
        {1, "", nullptr, "Empty date string"},
        {1, nullptr, nullptr, "Empty date string"},
        {1, "24:00:00 Dec 19 2026", nullptr, "Invalid values in date string"},
        {1, "23:60:00 Dec 19 2026", nullptr, "Invalid values in date string"},
        {1, "Sat Dec 19 13:40:05 2026", nullptr, "Invalid format in date string"},
        {1, "13:40:05 Foo 19 2026", nullptr, "Unrecognized month in date string"},
        {2, "", nullptr, "Invalid format in date string"},
        {2, "12-19-2026", nullptr, "Invalid format in date string"},
        {2, "13-19-2026_13.40.05", nullptr, "Unrecognized month in date string"},
        {2, "0-19-2026_13.40.05", nullptr, "Unrecognized month in date string"},
    };
    for (const Case &c : cases) {
        // Cleared for each case, so a message left by the previous one can't satisfy the check.
        ZelI_Error_Current_Title = nullptr;
        int s = -7;
        const int r = c.which == 0   ? Zel_Date_From_Strings(c.a, c.b, &s)
                      : c.which == 1 ? Zel_Date_From_Single_String(c.a, &s)
                                     : Zel_Date_From_File_Suffix(c.a, &s);
        EXPECT_EQ(r, -1) << (c.a ? c.a : "(null)");
        EXPECT_EQ(s, -7);
        EXPECT_EQ(LastDiag(), c.message) << (c.a ? c.a : "(null)");
    }
    // Rejected dates fail without a message and write nothing.
    ZelI_Error_Current_Title = nullptr;
    int s = -7;
    EXPECT_EQ(Zel_Date_From_Strings("Feb 30 2026", nullptr, &s), -1);
    // 03:14:07 on that day is exactly 2147483647, so one second more must fail although the date
    // alone is valid.
    EXPECT_EQ(Zel_Date_From_Strings("Jan 19 2038", "03:14:08", &s), -1);  // past the 32-bit range
    EXPECT_EQ(Zel_Date_From_Strings("Jan 19 2038", "03:14:07", &s), 1);
    EXPECT_EQ(s, 2147483647);
    // The hour count alone is too large for a 32-bit int.
    EXPECT_EQ(Zel_Date_From_Strings("Jan 1 2026", "99999999999:0:0", &s), -1);
}

// The units follow from the cases: a year is 365 days and a month is 2629800 seconds, so 2633400
// is one month and one hour, while 29 days are still 4 weeks and 1 day. Units of zero are left
// out, and commas appear only from three units on.
TEST_F(Date, EnglishLengthsNameEachUnitInTheRightNumberAndRefuseNegatives) {
    struct {
        int len;
        const char *text;
    } cases[] = {
        {0, "less than a second"},
        {1, "1 second"},
        {2, "2 seconds"},
        {3661, "1 hour, 1 minute, and 1 second"},
        {90000, "1 day and 1 hour"},
        {31536000, "1 year"},
        {31622400, "1 year and 1 day"},
        {2633400, "1 month and 1 hour"},
        {2505600, "4 weeks and 1 day"},
        {2147483647, "68 years, 1 month, 4 days, 16 hours, 44 minutes, and 7 seconds"},
    };
    for (auto &c : cases) {
        char out[ZELC_DATE_ENGLISH_SIZE];
        EXPECT_EQ(Zel_Date_Time_Length_To_English_Convert(c.len, out), 1);
        EXPECT_STREQ(out, c.text) << c.len;
    }
    // Known content, so the comparison after the refused call shows that the buffer was not
    // written.
    char out[ZELC_DATE_ENGLISH_SIZE] = "untouched";
    EXPECT_EQ(Zel_Date_Time_Length_To_English_Convert(-1, out), -1);
    EXPECT_STREQ(out, "untouched");
    EXPECT_EQ(LastRecover(), "Time length specified is negative.");
}

TEST_F(Date, CurrentTimeIsNowToTheMillisecondAndTimeStringHasTheCForm) {
    struct timespec before, after;
    clock_gettime(CLOCK_REALTIME, &before);
    double now = 0;
    Zel_Current_Time(&now);
    clock_gettime(CLOCK_REALTIME, &after);
    // Only whole seconds of the surrounding clock readings are used, so the bounds are loose: the
    // result may lie anywhere from the second of the first reading to the end of the second of the
    // last.
    EXPECT_GE(now, static_cast<double>(before.tv_sec) - 0.001);
    EXPECT_LE(now, static_cast<double>(after.tv_sec) + 1.0);
    // A time in whole milliseconds is nearly an integer when multiplied by 1000. The tolerance
    // allows for the rounding of a double.
    EXPECT_LT(fabs(now * 1000 - round(now * 1000)), 0.01) << "millisecond resolution";
    int secs = 0;
    EXPECT_EQ(Zel_Date_Current_Get(&secs), 1);
    EXPECT_NEAR(secs, now, 2.0);
    char buf[ZELC_DATE_STR_SIZE];
    EXPECT_EQ(Zel_Time_String(buf), 1);
    // "HH:MM:SS Www Mmm DD YYYY" and the same as strftime gives in the C locale.
    ASSERT_EQ(strlen(buf), 24u);
    const time_t t = time(nullptr);
    struct tm tmv;
    localtime_r(&t, &tmv);
    char expect[64];
    strftime(expect, sizeof expect, "%a %b %d %Y", &tmv);
    // Skips the eight characters of the time and a space. Only the date is compared, because the
    // clock may have moved on between the two calls.
    EXPECT_STREQ(buf + 9, expect);
    char ds[ZELC_DATE_DATE_STR_SIZE], ts[ZELC_DATE_TIME_STR_SIZE];
    EXPECT_EQ(Zel_Date_Current_Date_Strings_Get(ds, ts), 1);
    EXPECT_EQ(strlen(ds), 11u);
    EXPECT_EQ(strlen(ts), 8u);
    EXPECT_EQ(Zel_Date_Current_Date_Strings_Get_Local(ds, ts), 1);
}

TEST_F(Date, GermanLocaleKeepsEnglishForms) {
    // A failed setlocale changes nothing, so skipping here needs no restore.
    if (setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "locale de_DE.UTF-8 is not installed";
    char buf[ZELC_DATE_STR_SIZE];
    EXPECT_EQ(Zel_Date_To_Str(kSample, buf), 1);
    EXPECT_STREQ(buf, "13:40:05 Sat Dec 19 2026");
    EXPECT_EQ(Zel_Time_String(buf), 1);
    EXPECT_EQ(strlen(buf), 24u);
    int s = 0;
    EXPECT_EQ(Zel_Date_From_Single_String("Dec 19 13:40:05 2026", &s), 1);
    EXPECT_EQ(s, kSample);
    // The locale belongs to the whole process, and the strftime comparison in the test above needs
    // English names.
    setlocale(LC_ALL, "C");
}

}  // namespace

#include <signal.h>
#include <sys/time.h>

#include "platform/zel_oe_time.h"

namespace {

// Does nothing, but must be installed: by default SIGALRM would end the process instead of
// interrupting the sleep.
void OnAlarm(int) {}

// An alarm every 20 ms interrupts a sleep of 150 ms about seven times. A sleep that returned at
// the first signal would be too short, and one that started over with the full time after each
// signal would never finish.
TEST(Clock, SleepLastsThroughSignals) {
    struct sigaction sa = {};
    sa.sa_handler = OnAlarm;  // no SA_RESTART: the sleep sees EINTR
    sigaction(SIGALRM, &sa, nullptr);
    struct itimerval it = {};
    it.it_value.tv_usec = 20000;
    it.it_interval.tv_usec = 20000;
    setitimer(ITIMER_REAL, &it, nullptr);
    const double t0 = zel_oe_monotonic_seconds();
    const int64_t u0 = zel_oe_monotonic_micros();
    zel_oe_sleep(0.15);
    const double took = zel_oe_monotonic_seconds() - t0;
    // A zero interval and value disarm the timer, so no further alarms arrive during the calls
    // below.
    it = {};
    setitimer(ITIMER_REAL, &it, nullptr);
    EXPECT_GE(took, 0.15);
    // Generous, so that a busy machine doesn't fail the test.
    EXPECT_LT(took, 2.0);
    // The microsecond clock must show at least the same 0.15 seconds, which ties its unit to that
    // of the seconds clock.
    EXPECT_GE(zel_oe_monotonic_micros() - u0, 150000);
    zel_oe_sleep(-1);  // returns at once
    zel_oe_sleep(0);
    const double w = zel_oe_wall_seconds();
    EXPECT_NEAR(w, static_cast<double>(time(nullptr)), 2.0);
}

}  // namespace
