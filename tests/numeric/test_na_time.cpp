// Time lengths, time codes and axis marks.

#include <gtest/gtest.h>
#include <math.h>

#include <string>

#include "zel.h"

namespace {

// Turns lengths of time into text and back, and picks round marks for decimal and time axes. Fmt
// wraps the formatter, and one test feeds its text to the parser to show that the two agree.
// Levels name units from seconds at 0 up to months at 5, both in the formatter and in the level
// the time marks return. Out-of-range lengths give a fixed text, unreadable ones give
// ZELD_DBL_UNDEFINED, and a refused range leaves the mark outputs as they were.
std::string Fmt(double v, double span, double r, int level) {
    char buf[128];
    Zel_Na_Time_Str_Format(v, span, r, level, buf);
    return buf;
}

TEST(NaTime, LengthsAreWrittenDownToTheLevelAskedAndNanIsOutOfRange) {
    Zel_Open(0, nullptr);
    // The level is the largest unit used: 3725 s at level 1 is 62m 5s, with no hours split off.
    // Zero units at the end are dropped, but one in the middle stays, so 608400 = 604800 + 3600
    // reads 1w 0d 1h. At level 5 the value counts months, not seconds, and 3.9 is cut to 3. The
    // row with a span of 10000 is written in hours although it asks for level 0.
    struct {
        double v, span, r;
        int level;
        const char *text;
    } cases[] = {
        {90061, 0, 5, 3, "1d 1h 1m 1s"},  {90061, 0, 5, 0, " 90061s"}, {7200, 10000, 5, 0, "2h"},
        {3725, 0, 5, 1, "62m 5s"},        {0, 0, 5, 0, "0s"},          {604800, 0, 5, 4, "1w"},
        {691200, 0, 5, 4, "1w 1d"},       {30, 0, 5, 1, "0m 30s"},     {12.25, 0, 0.5, 0, " 12.25s"},
        {12.5, 0, 0.5, 0, " 12.5s"},      {3.9, 0, 5, 5, "3mo"},       {608400, 0, 5, 4, "1w 0d 1h"},
        {NAN, 0, 5, 3, "<out of range>"},
    };
    for (const auto &c : cases) EXPECT_EQ(Fmt(c.v, c.span, c.r, c.level), c.text) << c.v << " level " << c.level;
}

TEST(NaTime, ParserReadsEveryUnitAndRefusesBareOrUnknownUnits) {
    // Parts with a unit are added up, and months stand as a bare count, matching the formatter.
    // Text after a readable part is ignored, as in "1h trailing", but a number without a unit
    // makes the result undefined.
    struct {
        const char *text;
        double seconds;
    } cases[] = {{"1d 2h", 93600},
                 {"1.5m", 90},
                 {"3mo", 3},
                 {"10", ZELD_DBL_UNDEFINED},
                 {"5x d", ZELD_DBL_UNDEFINED},
                 {"", ZELD_DBL_UNDEFINED},
                 {"2w 3d 4h 5m 6.5s", 2 * 604800 + 3 * 86400 + 4 * 3600 + 5 * 60 + 6.5},
                 {"1h trailing", 3600}};
    // The comparison with == works for the undefined marker because it is an ordinary number; a
    // NaN would not equal itself.
    for (const auto &c : cases) EXPECT_EQ(Zel_Na_Time_Str_Parse(c.text), c.seconds) << c.text;
    EXPECT_EQ(Zel_Na_Time_Str_Parse(nullptr), ZELD_DBL_UNDEFINED);
    // Written and read back.
    EXPECT_EQ(Zel_Na_Time_Str_Parse(Fmt(90061, 0, 5, 3).c_str()), 90061);
}

TEST(NaTime, TimeCodesSpellEveryUnitAndRefuseNegativeOrLongLengths) {
    char buf[64];
    Zel_Na_Tsec_To_Tcode(3661.5, buf, 0);
    EXPECT_STREQ(buf, "00d 01h 01m 01s . 500ms 000us 000ns 000ps");
    Zel_Na_Tsec_To_Tcode(3661.5, buf, 1);
    EXPECT_STREQ(buf, "00:01:01:01 500:000:000:000");
    // One picosecond is the smallest unit written and must not be lost in the division into units.
    Zel_Na_Tsec_To_Tcode(1e-12, buf, 1);
    EXPECT_STREQ(buf, "00:00:00:00 000:000:000:001");
    // The day field has two digits, so 100 days is the first whole number of days that does not
    // fit.
    Zel_Na_Tsec_To_Tcode(100 * 86400.0, buf, 0);
    EXPECT_STREQ(buf, "<out of range>");
    Zel_Na_Tsec_To_Tcode(-5, buf, 0);
    EXPECT_STREQ(buf, "<out of range>");
}

TEST(NaTime, MultiplesRoundTowardTheirSideAndAZeroBaseIsRefused) {
    double v;
    // Rounding goes toward negative infinity and not toward zero, hence -10 and not -5.
    EXPECT_EQ(Zel_Inf_Mult(-7, 5, &v), 1);
    EXPECT_EQ(v, -10);
    EXPECT_EQ(Zel_Sup_Mult(7, 5, &v), 1);
    EXPECT_EQ(v, 10);
    // No multiple exists for a base of 0, so the value itself is passed through with the -1.
    EXPECT_EQ(Zel_Inf_Mult(7, 0, &v), -1);
    EXPECT_EQ(v, 7);
}

TEST(NaTime, DecimalMarksCoverTheRangeWithRoundStepsAndDegenerateRangesEnd) {
    // Column c fixes the number of steps when it is not 0: 3..97 with c = 3 becomes 0..120 in
    // three steps of 40. An empty range is widened to high * 1.1 and cut in four, so 5..5 ends at
    // 5.5 with step 0.125. The 1e20 row takes the same path, because adding 1000 is lost at that
    // size. Swapped ends are put in order.
    struct {
        double low, high;
        int c;
        double first, last, step;
    } cases[] = {
        {0, 7, 0, 0, 7, 1},      {0, 100, 0, 0, 100, 25},
        {3, 97, 3, 0, 120, 40},  {0, 50, 2, 0, 60, 30},
        {0, 360, 0, 0, 360, 45}, {5, 5, 0, 5, 5.5, 0.125},
        {0, 0, 0, 0, 1, 0.25},   {1e20, 1e20 + 1000, 0, 1e20, (1e20 + 1000) * 1.1, ((1e20 + 1000) * 1.1 - 1e20) / 4},
        {10, 2, 0, 2, 10, 2},
    };
    for (const auto &c : cases) {
        double first, last, step;
        EXPECT_EQ(Zel_Segment_Mark_Core(c.low, c.high, &first, &last, &step, c.c), 1);
        EXPECT_DOUBLE_EQ(first, c.first) << c.low << ".." << c.high;
        EXPECT_DOUBLE_EQ(last, c.last) << c.low << ".." << c.high;
        EXPECT_DOUBLE_EQ(step, c.step) << c.low << ".." << c.high;
    }
    // Ranges that would make the step vanish or overflow still end and write.
    for (double high : {1e-320, double(INFINITY), double(NAN), 1e308}) {
        double first = -1, last = -1, step = -1;
        EXPECT_EQ(Zel_Segment_Mark(0, high, &first, &last, &step), 1);
        EXPECT_NE(step, -1);
    }
}

TEST(NaTime, TimeMarksStepInCalendarUnitsAndAnEmptyRangeIsRefused) {
    // Steps are whole clock or calendar amounts: a day is marked each 14400 s, which is 4 hours at
    // level 2, and 70 days each two weeks at level 4.
    struct {
        double low, high, first, last, step;
        int level;
    } cases[] = {
        {0, 86400, 0, 86400, 14400, 2},
        {0, 20, 0, 20, 1, 0},
        {0, 50, 0, 50, 10, 0},
        {0, 70 * 86400.0, 0, 70 * 86400.0, 2 * 604800.0, 4},
        {0, 5, 0, 5, 1, 0},  // below one second per mark: the decimal marks
    };
    for (const auto &c : cases) {
        double first, last, step;
        int level = -1;
        EXPECT_EQ(Zel_Segment_Time_Mark(c.low, c.high, &first, &last, &step, &level), 1);
        EXPECT_DOUBLE_EQ(first, c.first) << c.high;
        EXPECT_DOUBLE_EQ(last, c.last) << c.high;
        EXPECT_DOUBLE_EQ(step, c.step) << c.high;
        EXPECT_EQ(level, c.level) << c.high;
    }
    // The value 7 shows that the refused call writes nothing.
    double first = 7, last = 7, step = 7;
    int level = 7;
    EXPECT_EQ(Zel_Segment_Time_Mark(5, 5, &first, &last, &step, &level), -1);
    EXPECT_EQ(first, 7);
    EXPECT_EQ(level, 7);
}

TEST(NaTime, CommonFactorIsAPowerOfTenDividingBothValues) {
    double a, b, f;
    Zel_Common_Factor(0, 0, &a, &b, &f);
    EXPECT_EQ(f, 1);
    Zel_Common_Factor(250000, 500000, &a, &b, &f);
    EXPECT_EQ(f, 100000);
    EXPECT_DOUBLE_EQ(a, 2.5);
    EXPECT_DOUBLE_EQ(b, 5);
    // Numbers of this size keep the factor 1, even though 100 would divide both.
    Zel_Common_Factor(250, 500, &a, &b, &f);
    EXPECT_EQ(f, 1);
    Zel_Common_Factor(0, 2e-5, &a, &b, &f);
    EXPECT_DOUBLE_EQ(f, 1e-5);
    EXPECT_DOUBLE_EQ(b, 2);
}

}  // namespace
