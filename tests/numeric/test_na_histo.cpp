// Histograms by the three methods.

#include <gtest/gtest.h>
#include <math.h>

#include <vector>

#include "zel.h"

namespace {

// Builds histograms from small lists of values and checks their bins, statistics and printed form.
// Make creates a histogram and adds the values, then a test calls zel_na_histo_complete to turn
// them into bins, and only after that do Freqs and Outcomes have anything to read. Each histogram
// from Make is also kept in made_, which TearDown uses to release it, so tests must not free one
// themselves. Normalizing changes the bins in place, so it affects whatever is read or printed
// later.
class Histo : public ::testing::Test {
protected:
    void SetUp() override { Zel_Open(0, nullptr); }
    // Two steps for each histogram: destroy needs the structure itself, so the block that holds it
    // is freed last.
    void TearDown() override {
        for (Zel_Na_Histo *h : made_) {
            zel_na_histo_destroy(h);
            Zel_Unimem_Free(h);
        }
    }
    // Values are added in the order given, which matters once the capacity is reached. The
    // histogram comes back without bins, and the caller chooses their number when completing it.
    Zel_Na_Histo *Make(int capacity, int method, const std::vector<double> &values) {
        Zel_Na_Histo *h = zel_na_histo_create(capacity, method);
        EXPECT_NE(h, nullptr);
        for (double v : values) zel_na_histo_add_value(h, v);
        made_.push_back(h);
        return h;
    }
    static std::vector<double> Freqs(const Zel_Na_Histo *h) {
        std::vector<double> f;
        for (int i = 0; i < h->bin_count; ++i) f.push_back(zel_na_histo_freq_get(h, i));
        return f;
    }
    static std::vector<double> Outcomes(const Zel_Na_Histo *h) {
        std::vector<double> o;
        for (int i = 0; i < h->bin_count; ++i) o.push_back(zel_na_histo_outcome_get(h, i));
        return o;
    }
    std::vector<Zel_Na_Histo *> made_;
};

TEST_F(Histo, EqualWidthBinsSplitTheRangeAndEqualValuesFillTheFirstBin) {
    const std::vector<double> zero_to_ten = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    Zel_Na_Histo *cont = Make(20, ZELD_NA_HISTO_CONTINUOUS, zero_to_ten);
    ASSERT_EQ(zel_na_histo_complete(cont, 5), 1);
    // The counts follow steps of 10 / 4 = 2.5: 0 to 2, then 3 and 4, then 5 to 7, then 8 and 9,
    // with 10 alone in the last bin. The outcomes of the continuous method move by 10 / 5 = 2
    // instead.
    EXPECT_EQ(Freqs(cont), (std::vector<double>{3, 2, 3, 2, 1}));
    EXPECT_EQ(Outcomes(cont), (std::vector<double>{0, 2, 4, 6, 8}));
    Zel_Na_Histo *avg = Make(20, ZELD_NA_HISTO_AVERAGE, zero_to_ten);
    ASSERT_EQ(zel_na_histo_complete(avg, 5), 1);
    EXPECT_EQ(Freqs(avg), (std::vector<double>{3, 2, 3, 2, 1}));
    // The averaging method reports the mean of the values in a bin, for example (3 + 4) / 2 = 3.5
    // for the second.
    EXPECT_EQ(Outcomes(avg), (std::vector<double>{1, 3.5, 6, 8.5, 10}));
    // Equal values leave a range of zero, which gives no usable bin width, so all three go to the
    // first bin.
    Zel_Na_Histo *same = Make(10, ZELD_NA_HISTO_AVERAGE, {7, 7, 7});
    ASSERT_EQ(zel_na_histo_complete(same, 4), 1);
    EXPECT_EQ(Freqs(same), (std::vector<double>{3, 0, 0, 0}));
    EXPECT_EQ(zel_na_histo_outcome_get(same, 0), 7);
    EXPECT_EQ(zel_na_histo_complete(same, 0), -1);
}

TEST_F(Histo, ExactValuesGetABinEachLargestFirstWithTheirStatistics) {
    Zel_Na_Histo *h = Make(10, ZELD_NA_HISTO_EXACT, {3, 1, 3, 2, 3});
    // The bin count passed is 0, because this method makes one bin for each distinct value. The
    // averaging method refuses the same 0.
    ASSERT_EQ(zel_na_histo_complete(h, 0), 1);
    EXPECT_EQ(Outcomes(h), (std::vector<double>{3, 2, 1}));
    EXPECT_EQ(Freqs(h), (std::vector<double>{3, 1, 1}));
    EXPECT_EQ(h->bins[0].sum, 9);
    EXPECT_EQ(h->bins[1].sum, 2);
    // Frequencies are divided by the 5 values, so 3 becomes 0.6. The number of values read back
    // below is still 5.
    zel_na_histo_normalize(h);
    EXPECT_DOUBLE_EQ(zel_na_histo_freq_get(h, 0), 0.6);
    EXPECT_DOUBLE_EQ(zel_na_histo_freq_get(h, 2), 0.2);
    double mn, mx, mean, rms;
    int bins, values;
    zel_na_histo_params_get(h, &mn, &mx, &bins, &mean, &rms, &values);
    EXPECT_EQ(mn, 1);
    EXPECT_EQ(mx, 3);
    EXPECT_DOUBLE_EQ(mean, 2.4);
    // The squares add up to 9 + 1 + 9 + 4 + 9 = 32, and 32 / 5 = 6.4 goes under the root.
    EXPECT_DOUBLE_EQ(rms, sqrt(6.4));
    EXPECT_EQ(bins, 3);
    EXPECT_EQ(values, 5);
    EXPECT_EQ(zel_na_histo_calc_method_get(h), ZELD_NA_HISTO_EXACT);
    EXPECT_EQ(zel_na_histo_calc_method_get(nullptr), 0);

    ::testing::internal::CaptureStdout();
    zel_na_histo_freqs_print(h);
    // Moves the text out of the stdio buffer before the capture is read.
    fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "HISTOGRAM CALCULATED USING Exact Value METHOD\n"
              "bin (0): outcome (3): frequency (0.6)\n"
              "bin (1): outcome (2): frequency (0.2)\n"
              "bin (2): outcome (1): frequency (0.2)\n");
}

TEST_F(Histo, ValuesPastTheCapacityAreDroppedAndEmptyOrOutOfRangeQueriesAreUndefined) {
    Zel_Na_Histo *h = Make(2, ZELD_NA_HISTO_AVERAGE, {5, 6, 100});
    // The third value arrives when both places are taken, and it must not touch the maximum or the
    // total either.
    EXPECT_EQ(h->count, 2);
    EXPECT_EQ(h->max, 6);
    EXPECT_EQ(h->total, 11);

    Zel_Na_Histo *empty = Make(5, ZELD_NA_HISTO_AVERAGE, {});
    EXPECT_EQ(zel_na_histo_complete(empty, 3), -1);
    EXPECT_EQ(empty->bin_count, 0);
    // A missing bin has an undefined outcome but a frequency of plain 0, so frequencies can be
    // summed without a check.
    EXPECT_EQ(zel_na_histo_outcome_get(empty, 0), ZELD_DBL_UNDEFINED);
    EXPECT_EQ(zel_na_histo_freq_get(empty, 0), 0.0);
    double mn = 0, mx = 0, mean = 0, rms = 0;
    int bins = -1, values = -1;
    zel_na_histo_params_get(empty, &mn, &mx, &bins, &mean, &rms, &values);
    for (double v : {mn, mx, mean, rms}) EXPECT_EQ(v, ZELD_DBL_UNDEFINED);
    EXPECT_EQ(bins, 0);
    EXPECT_EQ(values, 0);

    ASSERT_EQ(zel_na_histo_complete(h, 2), 1);
    EXPECT_EQ(zel_na_histo_freq_get(h, -1), 0.0);
    // Two bins have the indexes 0 and 1, so 2 is the first one past the end.
    EXPECT_EQ(zel_na_histo_outcome_get(h, 2), ZELD_DBL_UNDEFINED);
    ASSERT_EQ(zel_na_histo_complete(h, 3), 1);  // completing again replaces the bins
    EXPECT_EQ(h->bin_count, 3);

    Zel_Na_Histo *unknown = Make(3, 9, {1});
    EXPECT_EQ(zel_na_histo_complete(unknown, 3), 1);
    // An unknown method completes with 1 yet makes no bins, so success alone does not mean that
    // there is a bin to read.
    EXPECT_EQ(unknown->bin_count, 0);
    EXPECT_EQ(zel_na_histo_create(-1, 0), nullptr);
}

TEST_F(Histo, ExtremeAndNanValuesStayInTheBins) {
    // The distance from -1e308 to 1e308 is already too large for a double, and infinity is added
    // on top, so a bin index worked out from the range could fall anywhere. The test asks only
    // that the four kept values are all counted in some bin.
    Zel_Na_Histo *h = Make(10, ZELD_NA_HISTO_CONTINUOUS, {-1e308, 1e308, 0, NAN, INFINITY});
    EXPECT_EQ(h->count, 4);  // NaN dropped
    ASSERT_EQ(zel_na_histo_complete(h, 4), 1);
    double total = 0;
    for (int i = 0; i < h->bin_count; ++i) total += zel_na_histo_freq_get(h, i);
    EXPECT_EQ(total, 4);
}

}  // namespace
