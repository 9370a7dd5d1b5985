/* zel_na_histo.h - histograms: a bounded set of double values sorted into
 * bins by one of three methods, with the frequency and representative
 * outcome of each bin and the sample's minimum, maximum, mean and root mean
 * square.
 *
 * Order of calls: create; add values; complete; then query, normalise and
 * print; destroy (releases the values and bins), then release the record
 * itself with Zel_Unimem_Free. */
#ifndef ZEL_NA_HISTO_H
#define ZEL_NA_HISTO_H

#include "zel_defs.h"

ZEL_BEGIN_DECLS

#define ZELD_NA_HISTO_AVERAGE 0    /* "Average Outcome": equal-width bins, outcome the bin's mean */
#define ZELD_NA_HISTO_CONTINUOUS 1 /* "Continuous Value": equal-width bins, outcome the lower edge */
#define ZELD_NA_HISTO_EXACT 2      /* "Exact Value": one bin per distinct value, largest first */

typedef struct Zel_Na_Histo_Bin {
    double outcome;   /* the value that represents the bin */
    double frequency; /* values in the bin (a fraction after normalisation) */
    double sum;       /* their sum */
} Zel_Na_Histo_Bin;

/* A histogram (one unit of the category "Zel/Na Histogram"). */
typedef struct Zel_Na_Histo {
    int32_t method;
    int32_t capacity;       /* most values accepted */
    int32_t count;          /* values added */
    double *values;         /* the values in the order added (general memory) */
    int32_t bin_count;      /* bins made by completion; 0 before */
    Zel_Na_Histo_Bin *bins; /* null before completion */
    double min, max, total, sum_squares;
} Zel_Na_Histo;

/* A new histogram for at most capacity values, or null (no memory, or a
 * negative capacity). */
ZEL_API Zel_Na_Histo *zel_na_histo_create(int capacity, int method);
/* Releases the values and the bins (not the record). */
ZEL_API void zel_na_histo_destroy(Zel_Na_Histo *h);
/* The method; 0 for null. */
ZEL_API int zel_na_histo_calc_method_get(const Zel_Na_Histo *h);
/* Adds a value; past the capacity, and NaN, are dropped silently. */
ZEL_API void zel_na_histo_add_value(Zel_Na_Histo *h, double value);
/* Makes the bins (n bins for methods 0 and 1; method 2 makes its own);
 * 1, or -1 (no values, n below 1, no memory).  Completing again replaces
 * the bins. */
ZEL_API int zel_na_histo_complete(Zel_Na_Histo *h, int n);
/* Frequency of bin i; 0.0 outside the bins. */
ZEL_API double zel_na_histo_freq_get(const Zel_Na_Histo *h, int i);
/* Outcome of bin i; ZELD_DBL_UNDEFINED (2e100) outside the bins. */
ZEL_API double zel_na_histo_outcome_get(const Zel_Na_Histo *h, int i);
/* Sample parameters (2e100 for the four doubles without values). */
ZEL_API void zel_na_histo_params_get(const Zel_Na_Histo *h, double *min, double *max, int *bin_count, double *mean,
                                     double *rms, int *value_count);
/* Divides the frequencies by their sum. */
ZEL_API void zel_na_histo_normalize(Zel_Na_Histo *h);
/* Prints the method and the bins to standard output. */
ZEL_API void zel_na_histo_freqs_print(const Zel_Na_Histo *h);

ZEL_END_DECLS

#endif /* ZEL_NA_HISTO_H */
