// Histograms by average outcome, continuous value and exact value.

#include "zel_na_histo.h"

#include <math.h>
#include <stdio.h>

#include <string>

#include "core/zel_cfmt.h"
#include "platform/zel_oe.h"
#include "zel_array.h"
#include "zel_catmem.h"
#include "zel_genmem.h"
#include "zel_port.h"
#include "zel_string.h"
#include "zel_unimem.h"

namespace {

// Collects doubles up to a fixed capacity and then sorts them into bins. zel_na_histo_create
// reserves the value array, zel_na_histo_add_value fills it and keeps the running statistics, and
// zel_na_histo_complete builds the bins that the getters, the normalizer and the printer read.
// Until completion there are no bins, while the statistics are available from the first value on.
// This memory category is shared by all histograms and registered when the first one is created.
Zel_Catmem_Desc *zell_category = nullptr;

// Orders by value, with 1 when the first is larger. NaN would break the ordering, but
// zel_na_histo_add_value keeps it out.
int zell_greater_first(void *a, void *b) {
    const double x = *static_cast<double *>(a), y = *static_cast<double *>(b);
    return x > y ? 1 : (x == y ? 0 : -1);
}

const char *zell_method_name(int method) {
    switch (method) {
        case ZELD_NA_HISTO_AVERAGE: return "Average Outcome";
        case ZELD_NA_HISTO_CONTINUOUS: return "Continuous Value";
        case ZELD_NA_HISTO_EXACT: return "Exact Value";
        default: return "Unknown";
    }
}

// The new block is obtained before the old one is freed, so a failed allocation leaves the earlier
// bins in place. zel_na_histo_complete adds to the bins without clearing them first, so it depends
// on the block arriving zeroed.
Zel_Na_Histo_Bin *zell_new_bins(Zel_Na_Histo *h, int n) {
    auto *bins = static_cast<Zel_Na_Histo_Bin *>(Zel_Alloc_Memory(n * static_cast<int>(sizeof(Zel_Na_Histo_Bin))));
    if (bins == nullptr) return nullptr;
    if (h->bins != nullptr) Zel_Unimem_Free(h->bins);  // a second completion replaces the bins
    h->bins = bins;
    h->bin_count = n;
    return bins;
}

}  // namespace

Zel_Na_Histo *zel_na_histo_create(int capacity, int method) {
    if (capacity < 0) return nullptr;
    // A failed registration returns without a histogram, and a later call tries again as long as
    // the category is still null.
    if (zell_category == nullptr &&
        Zel_Catmem_Register("Zel/Na Histogram", static_cast<int>(sizeof(Zel_Na_Histo)),
                            reinterpret_cast<Zel_Catmem_Proc>(Zel_Vnop), &zell_category) != 1)
        return nullptr;
    auto *h = static_cast<Zel_Na_Histo *>(Zel_Catmem_Alloc(zell_category, 1));
    if (h == nullptr) return nullptr;
    h->method = method;
    h->capacity = capacity;
    h->values = nullptr;
    // A capacity of 0 is allowed: there is no value array and each added value is ignored.
    if (capacity > 0) {
        // Computed as size_t because the allocator takes an int: 268435456 values need 2147483648
        // bytes, one more than INT32_MAX, and are refused.
        const size_t bytes = static_cast<size_t>(capacity) * sizeof(double);
        if (bytes > static_cast<size_t>(INT32_MAX) ||
            (h->values = static_cast<double *>(Zel_Alloc_Memory(static_cast<int>(bytes)))) == nullptr) {
            // Without its value array the histogram could not take a value.
            Zel_Unimem_Free(h);
            return nullptr;
        }
    }
    h->count = 0;
    h->bin_count = 0;
    h->bins = nullptr;
    h->min = h->max = h->total = h->sum_squares = 0;
    return h;
}

void zel_na_histo_destroy(Zel_Na_Histo *h) {
    if (h == nullptr) return;
    if (h->values != nullptr) Zel_Unimem_Free(h->values);
    if (h->bins != nullptr) Zel_Unimem_Free(h->bins);
    h->values = nullptr;
    h->bins = nullptr;
    h->bin_count = 0;
}

int zel_na_histo_calc_method_get(const Zel_Na_Histo *h) { return h ? h->method : 0; }

// Values past the capacity are dropped without notice and leave the statistics untouched.
void zel_na_histo_add_value(Zel_Na_Histo *h, double v) {
    // NaN has no bin; it would make every later index undefined.
    if (h == nullptr || h->count >= h->capacity || isnan(v)) return;
    // The first value sets both limits; starting from the initial 0 would give 5 and 7 a minimum
    // of 0.
    if (h->count == 0) {
        h->min = h->max = v;
    } else {
        if (v > h->max) h->max = v;
        if (v < h->min) h->min = v;
    }
    h->total += v;
    h->sum_squares += v * v;
    h->values[h->count++] = v;
}

// Returns -1 without values, for a bin count below 1 where one is needed, or when sorting or
// allocation fails. The exact method ignores n, since the data decide its bin count.
int zel_na_histo_complete(Zel_Na_Histo *h, int n) {
    if (h == nullptr || h->count == 0) return -1;
    // An unknown method counts as done but creates no bins.
    if (h->method < 0 || h->method > 2) return 1;
    if (h->method != ZELD_NA_HISTO_EXACT) {
        if (n < 1) return -1;
        Zel_Na_Histo_Bin *bins = zell_new_bins(h, n);
        if (bins == nullptr) return -1;
        const double width = (h->max - h->min) / n;
        // Halved operands keep the span finite for the widest ranges.
        const double span = h->max / 2 - h->min / 2;
        for (int i = 0; i < h->count; ++i) {
            const double v = h->values[i];
            int c = 0;
            // With all values equal the span is zero and would divide by zero, so everything goes
            // into bin 0.
            if (h->max != h->min) {
                // Maps the range onto 0 to n - 1: with limits 0 and 10 and n = 5, the value 7
                // gives 4 * 0.7 = 2.8 and lands in bin 2, while 10 gives 4, the last bin. The
                // clamps on the next line keep rounding from pushing the index out of range.
                const double pos = (n - 1) * ((v / 2 - h->min / 2) / span);
                c = pos >= n - 1 ? n - 1 : (pos > 0 ? static_cast<int>(pos) : 0);
            }
            bins[c].frequency += 1;
            bins[c].sum += v;
            // The average is recomputed with each value, so after the last one it is the mean of
            // the bin: 3 and 5 give 4. Bins that receive no value are not given an outcome here.
            bins[c].outcome = h->method == ZELD_NA_HISTO_AVERAGE ? bins[c].sum / bins[c].frequency : c * width + h->min;
        }
        return 1;
    }
    // Sorts the stored values in place to bring equal ones together, which both loops below depend
    // on. The order in which they were added is lost.
    if (Zel_Array_Sort(h->values, h->count, static_cast<int>(sizeof(double)), zell_greater_first) != 1) return -1;
    int distinct = 1;
    for (int i = 1; i < h->count; ++i)
        if (h->values[i] != h->values[i - 1]) ++distinct;
    Zel_Na_Histo_Bin *bins = zell_new_bins(h, distinct);
    if (bins == nullptr) return -1;
    // Starts at -1 so that the first value opens bin 0. Sorted values 2, 2, 5 give bin 0 with
    // frequency 2 and sum 4, and bin 1 with frequency 1 and sum 5. The test matches the one that
    // counted distinct values, so b stays within the bins.
    int b = -1;
    for (int i = 0; i < h->count; ++i) {
        const double v = h->values[i];
        if (i == 0 || v != h->values[i - 1]) {
            ++b;
            bins[b].outcome = v;
            bins[b].frequency = 1;
        } else {
            bins[b].frequency += 1;
        }
        bins[b].sum += v;
    }
    return 1;
}

double zel_na_histo_freq_get(const Zel_Na_Histo *h, int i) {
    if (h == nullptr || h->bins == nullptr || i < 0 || i >= h->bin_count) return 0.0;
    return h->bins[i].frequency;
}

double zel_na_histo_outcome_get(const Zel_Na_Histo *h, int i) {
    // A bad index gives ZELD_DBL_UNDEFINED here rather than the 0.0 used for frequencies, since 0
    // can be a real outcome.
    if (h == nullptr || h->bins == nullptr || i < 0 || i >= h->bin_count) return ZELD_DBL_UNDEFINED;
    return h->bins[i].outcome;
}

void zel_na_histo_params_get(const Zel_Na_Histo *h, double *min, double *max, int *bin_count, double *mean, double *rms,
                             int *value_count) {
    // The statistics come from the added values, not from the bins, so normalizing does not change
    // them. Null output pointers are skipped.
    const bool any = h != nullptr && h->count > 0;
    if (min) *min = any ? h->min : ZELD_DBL_UNDEFINED;
    if (max) *max = any ? h->max : ZELD_DBL_UNDEFINED;
    if (mean) *mean = any ? h->total / h->count : ZELD_DBL_UNDEFINED;
    // Root of the mean square: 3 and 4 give the square root of 25 / 2, about 3.54.
    if (rms) *rms = any ? sqrt(h->sum_squares / h->count) : ZELD_DBL_UNDEFINED;
    if (bin_count) *bin_count = h ? h->bin_count : 0;
    if (value_count) *value_count = h ? h->count : 0;
}

void zel_na_histo_normalize(Zel_Na_Histo *h) {
    if (h == nullptr || h->bins == nullptr) return;
    double total = 0;
    for (int i = 0; i < h->bin_count; ++i) total += h->bins[i].frequency;
    if (total == 0) return;
    // Turns counts into shares that add up to 1: 1 and 3 become 0.25 and 0.75. Completing the
    // histogram again brings back counts.
    for (int i = 0; i < h->bin_count; ++i) h->bins[i].frequency /= total;
}

void zel_na_histo_freqs_print(const Zel_Na_Histo *h) {
    if (h == nullptr) return;
    std::string out = std::string("HISTOGRAM CALCULATED USING ") + zell_method_name(h->method) + " METHOD\n";
    char line[256];
    // Before completion just the heading is printed.
    for (int i = 0; i < h->bin_count && h->bins != nullptr; ++i) {
        snprintf(line, sizeof line, "bin (%d): outcome (%s): frequency (%s)\n", i,
                 zel_c_format_g(h->bins[i].outcome).c_str(), zel_c_format_g(h->bins[i].frequency).c_str());
        out += line;
    }
    // The text is gathered first and handed over in a single write.
    zel_oe_stdout_write(out.data(), out.size());
}
