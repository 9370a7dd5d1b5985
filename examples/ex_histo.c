/* ex_histo - histograms and number formatting: a sample binned two ways,
 * a column of numbers formatted to a common width, a length of time in
 * words and the marks of a plot axis. */
#include <stdio.h>

#include "zel.h"

int main(int argc, char **argv) {
    static const double sample[] = {1.5, 2.0, 2.0, 3.5, 4.0, 4.0, 4.0, 5.5, 7.0, 9.5};
    static const double column[] = {3.25, -1200.5, 42.0, 1234567.125};
    const int n = (int)(sizeof sample / sizeof sample[0]);
    double min, max, mean, rms, first, last, step;
    int bins, count, i, int_digits, frac_digits;
    char text[128];
    Zel_Na_Histo *h;
    Zel_Na_Format_State *state;

    Zel_Open(argc, argv);
    Zel_Client_Program("ex_histo");

    /* Four equal-width bins, each represented by the mean of its values. */
    h = zel_na_histo_create(n, ZELD_NA_HISTO_AVERAGE);
    for (i = 0; h != NULL && i < n; ++i) zel_na_histo_add_value(h, sample[i]);
    if (h == NULL || zel_na_histo_complete(h, 4) != 1) return 1;
    zel_na_histo_params_get(h, &min, &max, &bins, &mean, &rms, &count);
    printf("%d values from %g to %g, mean %g\n", count, min, max, mean);
    zel_na_histo_freqs_print(h);
    zel_na_histo_destroy(h);

    /* One bin per distinct value (largest first), normalised to frequencies
     * that sum to 1. */
    h = zel_na_histo_create(n, ZELD_NA_HISTO_EXACT);
    for (i = 0; h != NULL && i < n; ++i) zel_na_histo_add_value(h, sample[i]);
    if (h == NULL || zel_na_histo_complete(h, 1) != 1) return 1;
    zel_na_histo_normalize(h);
    zel_na_histo_params_get(h, &min, &max, &bins, &mean, &rms, &count);
    for (i = 0; i < bins; ++i)
        printf("value %g: %.0f%%\n", zel_na_histo_outcome_get(h, i), 100 * zel_na_histo_freq_get(h, i));
    zel_na_histo_destroy(h);

    /* A column: the widths recommended for all values, then each value. */
    state = Zel_Na_Format_State_Create();
    for (i = 0; i < 4; ++i) Zel_Na_Format_State_Update(state, column[i]);
    Zel_Na_Format_Recommend(state, 0, 1, 0, &int_digits, &frac_digits);
    Zel_Na_Format_State_Destroy(state);
    for (i = 0; i < 4; ++i) {
        /* room for the commas; three fraction digits, trailing zeros as blanks */
        Zel_Na_Double_To_String_Lim(column[i], int_digits + 3, frac_digits > 3 ? frac_digits : 3, 0, 0, ZELD_NA_COMMAS,
                                    text, (int)sizeof text);
        printf("column: [%s]\n", text);
    }

    /* A length of time in words, and where an axis from 0 to 97 is marked. */
    Zel_Na_Time_Str_Format(200000.5, 0, 0.1, 4, text);
    printf("200000.5 s is %s\n", text);
    if (Zel_Segment_Mark(0, 97, &first, &last, &step) == 1)
        printf("axis 0..97: marks from %g to %g every %g\n", first, last, step);
    Zel_End_Program();
}
