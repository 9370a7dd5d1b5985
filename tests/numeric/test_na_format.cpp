// Number formatting for columns and the format-state recommendations.

#include <gtest/gtest.h>
#include <locale.h>

#include <string>

#include "zel.h"

namespace {

// Formats doubles into fixed columns and checks the exact text, blanks included, next to the
// returned flag. Table rows go through Format, which calls the unbounded formatter and hands back
// the text and the flag together. A flag of -1 marks a number whose integer part does not fit, or
// text cut by the bounded form. The later tests feed values into a format state and ask it for
// digit counts, or derive them from a range and its step. A state is created, updated, queried and
// then destroyed, and it remembers what it has seen until then.
struct FormatCase {
    double value;
    int int_width, precision, pad_mode, zero_mode, options;
    const char *text;
    int result;
};

// The formatter is given no buffer size, so the array must hold the longest text used here: 102
// characters and the terminator for -1e100. The flag is stored through the pointer, so callers
// read it in a statement after the call.
std::string Format(const FormatCase &c, int *result) {
    char buf[512];
    *result = Zel_Na_Double_To_String(c.value, c.int_width, c.precision, c.pad_mode, c.zero_mode, c.options, buf);
    return buf;
}

TEST(NaFormat, ValuesPadSignAndGroupAndOverflowingWidthsAreFlagged) {
    Zel_Open(0, nullptr);
    // For 1234.5 with width 6 and precision 3 the integer field is " 1,234" and the fraction "5
    // ", as zero_mode 0 turns trailing zeros into blanks; mode 1 keeps them and mode 2 drops them.
    // With width 0, the zero before the point goes too. Overflow changes the flag but never cuts
    // the digits, and the words for special values return 1 even when wider than the field.
    const FormatCase cases[] = {
        {1234.5, 6, 3, 0, 0, ZELD_NA_COMMAS, " 1,234.5  ", 1},
        {12.25, 4, 3, 0, 0, 0, "  12.25 ", 1},
        {100000, 3, 3, 0, 0, 0, "100000.0  ", -1},
        {0, 0, 2, 0, 1, 0, ".00", 1},
        {0, 0, 2, 0, 2, 0, ".0", 1},
        {0.25, 0, 2, 0, 1, 0, ".25", 1},
        {-0.25, 0, 2, 0, 1, 0, "-.25", 1},
        {-5, 0, 1, 0, 0, ZELD_NA_NO_MINUS, "5.0", -1},  // one integer digit, width 0
        {5, 0, 1, 0, 0, ZELD_NA_PLUS, "+5.0", -1},
        {5, 3, 1, 0, 0, ZELD_NA_PLUS, " +5.0", 1},
        {1234567.891, 9, 2, 0, 0, ZELD_NA_COMMAS, "1,234,567.89", 1},
        {1234567.891, 6, 2, 0, 0, ZELD_NA_COMMAS, "1,234,567.89", -1},
        {-1234.5, 0, 0, 0, 0, ZELD_NA_COMMAS, "-1,234", -1},
        {7, 4, 0, 2, 0, 0, "7", 1},
        {ZELD_DBL_INFINITY, 5, 2, 0, 0, 0, "Infinity", 1},
        {ZELD_DBL_NEG_INFINITY, 5, 2, 0, 0, 0, "-Infinity", 1},
        {ZELD_DBL_UNDEFINED, 5, 2, 0, 0, 0, "Undefined", 1},
        {ZELD_DBL_INVALID, 5, 2, 0, 0, 0, "Invalid", 1},
        {ZELD_DBL_END, 5, 2, 0, 0, 0, "Vector end", 1},
        {ZELD_DBL_UNSPECIFIED, 5, 2, 0, 0, 0, "Unspecified", 1},
    };
    for (const FormatCase &c : cases) {
        int result = 0;
        EXPECT_EQ(Format(c, &result), c.text) << c.value;
        EXPECT_EQ(result, c.result) << c.value;
    }
    // -1e100 has no word: it is written whole, 101 integer digits.
    int result = 0;
    const std::string disabled = Format({ZELD_DBL_DISABLED, 0, 0, 0, 0, 0, "", 0}, &result);
    EXPECT_EQ(disabled.size(), 102u);
    // Only the start is compared, because the double nearest to 1e100 is not an exact power of ten
    // and its later digits are not all zeros.
    EXPECT_EQ(disabled.substr(0, 3), "-10");
    EXPECT_EQ(result, -1);
}

// -0.0 is not a negative value: no minus sign, and the plus sign of zero.
TEST(NaFormat, NegativeZeroFormatsAsZero) {
    Zel_Open(0, nullptr);
    // The sign takes up padding but does not raise the overflow flag: "+0" in a width of 1 still
    // returns 1, and so does "+.00" in a width of 0.
    const FormatCase cases[] = {
        {-0.0, 1, 2, 0, 1, ZELD_NA_PLUS, "+0.00", 1},
        {-0.0, 1, 2, 0, 1, ZELD_NA_NO_MINUS, "0.00", 1},
        {-0.0, 1, 2, 0, 1, 0, "0.00", 1},
        {-0.0, 4, 1, 0, 1, ZELD_NA_PLUS | ZELD_NA_COMMAS, "  +0.0", 1},
        {-0.0, 0, 2, 0, 1, ZELD_NA_PLUS, "+.00", 1},
    };
    for (const FormatCase &c : cases) {
        int result = 0;
        // The value is the same in each row, so the width and the options identify a failing one.
        EXPECT_EQ(Format(c, &result), c.text) << c.int_width << " " << c.options;
        EXPECT_EQ(result, c.result) << c.int_width << " " << c.options;
    }
}

TEST(NaFormat, ZeroPaddingIsReportedAndSkipped) {
    Zel_Open(0, nullptr);
    // Diagnostics have to be on before the call, since the test looks for the message on stderr.
    ZelE_Error_Diag_Enable = 1;
    ::testing::internal::CaptureStderr();
    int result = 0;
    EXPECT_EQ(Format({5, 4, 1, 1, 1, 0, "", 0}, &result), "5.0");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Padding left with zeros is unimplemented"), std::string::npos);
    EXPECT_EQ(result, 1);
}

TEST(NaFormat, BoundedFormCutsAndSaysSo) {
    // Room for five characters and the terminator. The same number with the same width returns 1
    // in the unbounded table, so the -1 here comes from the cut alone.
    char small[6];
    EXPECT_EQ(Zel_Na_Double_To_String_Lim(1234567.891, 9, 2, 0, 0, ZELD_NA_COMMAS, small, sizeof small), -1);
    EXPECT_STREQ(small, "1,234");
    char big[64];
    EXPECT_EQ(Zel_Na_Double_To_String_Lim(12.25, 4, 3, 0, 0, 0, big, sizeof big), 1);
    EXPECT_STREQ(big, "  12.25 ");
}

TEST(NaFormat, CLocaleWhateverTheClientSets) {
    // German writes the comma and the point the other way round, which would show in the text if
    // the formatter followed the locale. The locale belongs to the whole process and is set back
    // before the comparison.
    if (setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "locale de_DE.UTF-8 is not installed";
    char buf[64];
    Zel_Na_Double_To_String(1234.5, 0, 2, 0, 1, ZELD_NA_COMMAS, buf);
    setlocale(LC_ALL, "C");
    EXPECT_STREQ(buf, "1,234.50");
}

TEST(NaFormat, StateRecommendsDigitsForTheValuesSeenAndTheWidthAsked) {
    Zel_Open(0, nullptr);
    Zel_Na_Format_State *s = Zel_Na_Format_State_Create();
    ASSERT_NE(s, nullptr);
    for (double v : {1000.0, 2.5, -0.125}) Zel_Na_Format_State_Update(s, v);
    EXPECT_EQ(s->int_digits, 3);  // 1000 comes out one short through the logarithms
    EXPECT_EQ(s->frac_digits, 10);
    EXPECT_EQ(s->max_abs, 1000);
    int id = -1, fd = -1;
    Zel_Na_Format_Recommend(s, 0, 0, 0, &id, &fd);
    EXPECT_EQ(id, 3);
    EXPECT_EQ(fd, 0);
    // The width asked is shared out between the two parts: 8 less 2 fraction digits leaves 6
    // integer digits. With no width asked, as above, the integer digits come from the state.
    Zel_Na_Format_Recommend(s, 8, 0, 2, &id, &fd);
    EXPECT_EQ(fd, 2);
    EXPECT_EQ(id, 6);
    Zel_Na_Format_State_Destroy(s);

    // A new state is needed because the old one would still hold 1000 as its maximum. Zero has no
    // logarithm, yet it must count as one integer digit.
    s = Zel_Na_Format_State_Create();
    Zel_Na_Format_State_Update(s, 0);
    EXPECT_EQ(s->int_digits, 1);
    EXPECT_EQ(s->frac_digits, 10);
    EXPECT_EQ(s->max_abs, 0);
    Zel_Na_Format_Recommend(s, 0, 0, 0, &id, &fd);
    EXPECT_EQ(id, 1);
    EXPECT_EQ(fd, 0);
    Zel_Na_Format_State_Destroy(s);
}

TEST(NaFormat, RangeRecommendationCountsSignCommasAndStepDigits) {
    // The width covers the longer end of the range with its sign and commas: -500 needs 4, or 3
    // without the minus, and 1,234,567 needs 9. The step gives the fraction digits, so 0.25 asks
    // for 2. A range that stays below 1 needs no integer column at all.
    struct {
        double low, high, step;
        int options, width, frac;
    } cases[] = {
        {-50, 250, 0.5, ZELD_NA_COMMAS, 3, 1},    {-500, 250, 0.5, 0, 4, 1},
        {0, 1234567, 1, ZELD_NA_COMMAS, 9, 0},    {1, 250, 0.25, ZELD_NA_PLUS, 4, 2},
        {-500, 250, 0.5, ZELD_NA_NO_MINUS, 3, 1}, {0.001, 0.5, 0.001, 0, 0, 3},
    };
    for (const auto &c : cases) {
        int w = -1, f = -1;
        Zel_Na_Format_Recommend_Based_On_Range(c.low, c.high, c.step, c.options, &w, &f);
        EXPECT_EQ(w, c.width) << c.low << ".." << c.high;
        EXPECT_EQ(f, c.frac) << c.low << ".." << c.high;
    }
}

}  // namespace
