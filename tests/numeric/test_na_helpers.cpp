// Numeric helpers, random numbers and byte order.

#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>

#include "zel.h"

namespace {

// Checks the small arithmetic helpers at the inputs where plain C arithmetic would overflow,
// divide by zero or give no real number. Many of the helpers write the value through a pointer and
// return 1, or -1 when they refuse, and the tests read both because a refused call may still write
// a marker. The random number test depends on the order of its calls, as seed, mode flag and
// sequence belong to the whole process. The remaining tests stand alone.
TEST(NaHelpers, IntegerHelpersSaturateAtTheEdgesAndDivmaxRoundsUp) {
    EXPECT_EQ(Zel_Abs_Val_Int(-4), 4);
    // The positive counterpart, 2147483648, does not fit in an int, so the result stops at
    // INT32_MAX. INT32_MIN divided by -1 below meets the same limit.
    EXPECT_EQ(Zel_Abs_Val_Int(INT32_MIN), INT32_MAX);
    EXPECT_EQ(Zel_Sign_Int(0), 1);
    EXPECT_EQ(Zel_Sign_Int(-3), -1);
    EXPECT_EQ(Zel_Min_Int(3, -2), -2);
    EXPECT_EQ(Zel_Max_Int(3, -2), 3);
    // Read as signed, 0xFFFFFFFF would be -1 and win the minimum; the unsigned pair has to treat
    // it as the largest value.
    EXPECT_EQ(Zel_Min_Unsigned_Int(3u, 0xFFFFFFFFu), 3u);
    EXPECT_EQ(Zel_Max_Unsigned_Int(3u, 0xFFFFFFFFu), 0xFFFFFFFFu);
    int a = 1, b = 2;
    Zel_Swap_Int(&a, &b);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 1);
    // Quotients are rounded up, so 7 / 2 = 3.5 gives 4, while the exact 6 / 2 stays at 3. A zero
    // divisor gives 0 without dividing.
    EXPECT_EQ(Zel_Na_Int_Divmax(7, 2), 4);
    EXPECT_EQ(Zel_Na_Int_Divmax(6, 2), 3);
    EXPECT_EQ(Zel_Na_Int_Divmax(7, 0), 0);
    EXPECT_EQ(Zel_Na_Int_Divmax(INT32_MIN, -1), INT32_MAX);
    EXPECT_EQ(Zel_Min_Double(1.5, -1), -1);
    EXPECT_EQ(Zel_Max_Double(1.5, -1), 1.5);
}

TEST(NaHelpers, RoundingTakesHalvesUpAndModuloByZeroIsRefused) {
    // Halves go toward positive infinity and not away from zero: 2.5 becomes 3 but -2.5 becomes
    // -2.
    struct {
        double x, inf, sup, nearest;
    } cases[] = {{2.5, 2, 3, 3}, {-2.5, -3, -2, -2}, {2.4, 2, 3, 2}, {-2.6, -3, -2, -3}, {4, 4, 4, 4}};
    for (const auto &c : cases) {
        double v;
        Zel_Round_Double_Inf(c.x, &v);
        EXPECT_EQ(v, c.inf);
        Zel_Round_Double_Sup(c.x, &v);
        EXPECT_EQ(v, c.sup);
        Zel_Round_Double(c.x, &v);
        EXPECT_EQ(v, c.nearest) << c.x;
    }
    EXPECT_EQ(Zel_Double_Is_Int(3.0), 1);
    EXPECT_EQ(Zel_Double_Is_Int(3.5), 0);
    double r;
    EXPECT_EQ(Zel_Double_Modulo(7.5, 2.5, &r), 1);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(Zel_Double_Modulo(7, 0, &r), -1);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(Zel_Double_Modulo(7, 5, &r), 1);
    EXPECT_EQ(r, 2);
    Zel_Round_To_Mult(7, 5, &r);
    EXPECT_EQ(r, 10);
    // A value that is already a multiple stays where it is and does not move on to 15.
    Zel_Round_To_Mult(10, 5, &r);
    EXPECT_EQ(r, 10);
    Zel_Round_To_Mult(-7, 5, &r);
    EXPECT_EQ(r, 0);
}

TEST(NaHelpers, UndefinedPowersLogsAndMagnitudesAreRefusedWithTheirMarkers) {
    double v;
    // A negative base has a real power only for whole exponents, so -8 to the 1/3 is refused while
    // -2 to the 3 is accepted. Zero to a negative power would be a division by zero. Both refusals
    // write 0, unlike the logarithm below, which writes ZELD_DBL_DISABLED.
    EXPECT_EQ(Zel_Pow(-8, 1.0 / 3, &v), -1);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(Zel_Pow(-2, 3, &v), 1);
    EXPECT_EQ(v, -8);
    EXPECT_EQ(Zel_Pow(-2, 2, &v), 1);
    EXPECT_EQ(v, 4);
    EXPECT_EQ(Zel_Pow(0, -1, &v), -1);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(Zel_Pow(0, 0, &v), 1);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(Zel_Pow(2, 10, &v), 1);
    EXPECT_EQ(v, 1024);
    EXPECT_EQ(Zel_Log10(0, &v), -1);
    EXPECT_EQ(v, ZELD_DBL_DISABLED);
    EXPECT_EQ(Zel_Log10(1000, &v), 1);
    EXPECT_DOUBLE_EQ(v, 3);
    EXPECT_EQ(Zel_Log_N(8, 2, &v), 1);
    EXPECT_DOUBLE_EQ(v, 3);
    // The logarithm of base 1 is 0 and would become the divisor.
    EXPECT_EQ(Zel_Log_N(8, 1, &v), -1);
    // The sign is ignored, so -250 has the order of 250. Note the edge at 0.01, which is expected
    // at -3, one below the -2 of 0.05.
    struct {
        double x;
        int mag;
    } mags[] = {{0.01, -3}, {0.05, -2}, {5, 0}, {100, 2}, {-250, 2}};
    for (const auto &m : mags) {
        int o = 99;
        EXPECT_EQ(Zel_Mag_Ord(m.x, &o), 1);
        EXPECT_EQ(o, m.mag) << m.x;
    }
    for (double bad : {0.0, double(INFINITY), double(NAN)}) {
        int o = 0;
        EXPECT_EQ(Zel_Mag_Ord(bad, &o), -1);
        EXPECT_EQ(o, ZELD_INT_DISABLED);
    }
}

TEST(NaHelpers, SignificantTruncationRoundsAndAlmostEqualIsRelative) {
    double v;
    int e;
    Zel_Na_Dbl_Signif_Truncate(3.14159, 3, &v, &e);
    EXPECT_DOUBLE_EQ(v, 3.14);
    EXPECT_EQ(e, 0);
    // Value and exponent belong together: 12.345 with exponent 3 stands for 12345.
    Zel_Na_Dbl_Signif_Truncate(12345.6, 2, &v, &e);
    EXPECT_DOUBLE_EQ(v, 12.345);
    EXPECT_EQ(e, 3);
    Zel_Na_Dbl_Signif_Truncate(-42.7, 2, &v, &e);
    EXPECT_DOUBLE_EQ(v, -43);
    EXPECT_EQ(e, 0);
    EXPECT_EQ(Zel_Na_Almost_Equal(100, 100.5, 0.01), 1);
    // The tolerance is a share of the values, so zero is not close to even the tiniest number. Two
    // zeros must still compare equal although there is nothing to take a share of.
    EXPECT_EQ(Zel_Na_Almost_Equal(0, 1e-300, 0.5), 0);
    EXPECT_EQ(Zel_Na_Almost_Equal(0, 0, 0.1), 1);
    EXPECT_EQ(Zel_Na_Infinite_Test(INFINITY), 1);
    EXPECT_EQ(Zel_Na_Infinite_Test(-INFINITY), -1);
    EXPECT_EQ(Zel_Na_Infinite_Test(1e308), 0);
    EXPECT_EQ(Zel_Na_Nan_Test(NAN), 1);
    EXPECT_EQ(Zel_Na_Nan_Test(1.0), 0);
    Zel_Na_Gamma(5, &v);
    EXPECT_NEAR(v, 24, 1e-9);
    Zel_Na_Gamma(-0.5, &v);
    EXPECT_NEAR(v, -2 * sqrt(M_PI), 1e-9);
}

TEST(NaHelpers, ConfidenceIntervalsUseTheTableRowOfTheCountAndRefuseOneSample) {
    double b[10];
    EXPECT_EQ(Zel_Na_Confidence_Intvls(1, 10, 4, &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &b[6], &b[7], &b[8], &b[9]),
              -1);
    EXPECT_EQ(Zel_Na_Confidence_Intvls(2, 10, 4, &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &b[6], &b[7], &b[8], &b[9]),
              1);
    // The ten outputs are pairs of lower and upper bounds. Each is the mean minus or plus factor *
    // sqrt(variance) / sqrt(count): here 12.706 * 2 / 1.414 is about 17.97, giving -7.97 and
    // 27.97. For the same pair the factor falls to 2.045 at 30 samples and 1.96 at 100.
    EXPECT_DOUBLE_EQ(b[4], 10 - 12.706 * 2 / sqrt(2.0));
    EXPECT_DOUBLE_EQ(b[5], 10 + 12.706 * 2 / sqrt(2.0));
    EXPECT_DOUBLE_EQ(b[0], 10 - 3.078 * 2 / sqrt(2.0));
    EXPECT_EQ(Zel_Na_Confidence_Intvls(30, 0, 1, &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &b[6], &b[7], &b[8], &b[9]),
              1);
    EXPECT_DOUBLE_EQ(b[5], 2.045 / sqrt(30.0));
    EXPECT_EQ(Zel_Na_Confidence_Intvls(100, 0, 1, &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &b[6], &b[7], &b[8], &b[9]),
              1);
    EXPECT_DOUBLE_EQ(b[5], 1.96 / 10);
    EXPECT_DOUBLE_EQ(b[9], 2.575 / 10);
}

TEST(NaHelpers, RandomNumbersFollowTheProcessSequence) {
    Zel_Set_Random_Seed(12345);
    const long r0 = random();
    // Seeding again rewinds the sequence, so the helper draws the very number that random() has
    // just given. The divisor is a little above the largest random() value, which keeps the result
    // below 1.
    Zel_Set_Random_Seed(12345);
    ZelE_Rand_Num_Ext_Res = 1;
    EXPECT_DOUBLE_EQ(Zel_Random_Number(), r0 / 2147483647.002);
    ZelE_Rand_Num_Ext_Res = 0;
    for (int i = 0; i < 10000; ++i) {
        const double x = Zel_Random_Number();
        ASSERT_GE(x, 0);
        // With the flag off, the largest value allowed is 65535/65536, so 1 is never reached.
        ASSERT_LE(x, 65535.0 / 65536.0);
        const int k = Zel_Random_Limit(7);
        ASSERT_GE(k, 0);
        ASSERT_LT(k, 7);
    }
}

TEST(NaHelpers, NetworkOrderIsBigEndianAndConvertsBack) {
    const int v = 0x01020304;
    int n = 0, h = 0;
    Zel_Htn_Int_Convert(&v, &n);
    // Looking at the bytes through unsigned char is allowed for any object and shows the order in
    // memory whatever the byte order of the machine.
    const unsigned char *b = reinterpret_cast<const unsigned char *>(&n);
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(b[3], 4);
    Zel_Nth_Int_Convert(&n, &h);
    EXPECT_EQ(h, v);
    Zel_Htn_Time_Convert(&v, &n);
    Zel_Nth_Time_Convert(&n, &h);
    EXPECT_EQ(h, v);
}

}  // namespace
