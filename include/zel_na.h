/* zel_na.h - numeric routines: number formatting for columns, and plane
 * geometry on doubles.
 *
 * Geometry: points are separate x and y doubles; results are written through
 * pointers.  Where no crossing exists the outputs hold ZELD_DBL_INFINITY
 * (1e100), and ZELD_DBL_DISABLED (-1e100) where two lines coincide.  Every
 * case distinction (vertical, parallel, coinciding, equal distances) is an
 * exact comparison; only the point-on-segment test has a tolerance.  Boxes
 * for the projections are given by the lower-left and upper-right corners;
 * their edges in tie order are bottom, right, top, left.
 */
#ifndef ZEL_NA_H
#define ZEL_NA_H

#include "zel_defs.h"

ZEL_BEGIN_DECLS

/* ---- number formatting ----------------------------------------------------
 * Numbers are written in the "C" form whatever locale the client set. */

/* Option bits of Zel_Na_Double_To_String and the range recommendation. */
#define ZELD_NA_COMMAS 1   /* a comma between groups of three integer digits */
#define ZELD_NA_NO_MINUS 2 /* negative values written by magnitude */
#define ZELD_NA_PLUS 4     /* non-negative values written with '+' */

/* Statistics over a column of values (general memory). */
typedef struct Zel_Na_Format_State {
    int32_t int_digits;  /* largest leftmost-digit position with an integer digit */
    int32_t frac_digits; /* largest significant fraction-digit count */
    double max_abs;      /* largest magnitude */
} Zel_Na_Format_State;

/* Writes value with precision fraction digits, its integer part padded to
 * int_width (pad_mode 0: blanks in front; 1: zeros, not provided: reported;
 * others: nothing), trailing fraction zeros turned into blanks (zero_mode
 * 0), kept (1) or removed (others).  Special values are written as their
 * words.  Returns 1, or -1 when the value has more integer digits than
 * int_width (the text is still written whole) or memory ran out (nothing
 * written).  destination must hold the whole text: prefer the _Lim form. */
ZEL_API int Zel_Na_Double_To_String(double value, int int_width, int precision, int pad_mode, int zero_mode,
                                    int options, char *destination);
/* As Zel_Na_Double_To_String into a buffer of size bytes; a text that does
 * not fit is cut (and terminated) and the result is -1. */
ZEL_API int Zel_Na_Double_To_String_Lim(double value, int int_width, int precision, int pad_mode, int zero_mode,
                                        int options, char *destination, int size);
/* A new zeroed state, or null.  Release it with Zel_Na_Format_State_Destroy. */
ZEL_API Zel_Na_Format_State *Zel_Na_Format_State_Create(void);
/* Folds a value into the state. */
ZEL_API void Zel_Na_Format_State_Update(Zel_Na_Format_State *state, double value);
/* Recommended integer and fraction digits for the values seen. */
ZEL_API void Zel_Na_Format_Recommend(const Zel_Na_Format_State *state, int min_width, int min_int_digits,
                                     int min_frac_digits, int *int_digits, int *frac_digits);
/* Recommended integer-part width (digits, commas, sign) and fraction digits
 * for values from low to high in steps of step. */
ZEL_API void Zel_Na_Format_Recommend_Based_On_Range(double low, double high, double step, int options, int *int_width,
                                                    int *frac_digits);
ZEL_API void Zel_Na_Format_State_Destroy(Zel_Na_Format_State *state);

/* ---- time lengths and axis marks ------------------------------------------
 * Lengths are seconds.  Unit levels: 0 seconds, 1 minutes, 2 hours, 3 days,
 * 4 weeks, 5 months (the value is then a month count). */

/* Writes a length in units up to the level (raised by span when span > 0),
 * e.g. "2w 3d 4h 5m 6.5s"; seconds with fraction digits chosen for the
 * resolution.  destination must hold 128 bytes; a length too large to count
 * in weeks (or not a number) is written "<out of range>". */
ZEL_API void Zel_Na_Time_Str_Format(double length, double span, double resolution, int level, char *destination);
/* The length in seconds of a text of number-and-unit pairs ("1d 2h",
 * "1.5m", "3mo"), or ZELD_DBL_UNDEFINED when it is not one. */
ZEL_API double Zel_Na_Time_Str_Parse(const char *text);
/* A fixed-width time code from days down to picoseconds: style 0
 * "00d 01h 01m 01s . 500ms 000us 000ns 000ps", style 1
 * "00:01:01:01 500:000:000:000"; "<out of range>" past 99 days or for a
 * negative value.  destination must hold 64 bytes. */
ZEL_API void Zel_Na_Tsec_To_Tcode(double seconds, char *destination, int style);
/* Decimal axis marks for low .. high (at most 4 intervals); returns 1. */
ZEL_API int Zel_Segment_Mark(double low, double high, double *first, double *last, double *step);
/* The same for at most intervals intervals (0: the default). */
ZEL_API int Zel_Segment_Mark_Core(double low, double high, double *first, double *last, double *step, int intervals);
/* Time axis marks and the unit level to label them; -1 when high <= low
 * (outputs unset). */
ZEL_API int Zel_Segment_Time_Mark(double low, double high, double *first, double *last, double *step, int *level);
/* A common power-of-ten factor for two bounds (1 when it lies between
 * 0.001 and 10000) and the scaled bounds. */
ZEL_API void Zel_Common_Factor(double a, double b, double *scaled_a, double *scaled_b, double *factor);
/* The greatest multiple of step not above a / the least not below it;
 * -1 (out = a) when step is 0. */
ZEL_API int Zel_Inf_Mult(double a, double step, double *out);
ZEL_API int Zel_Sup_Mult(double a, double step, double *out);

/* ---- numeric helpers ------------------------------------------------------
 * Results carried by doubles are written through the last argument;
 * functions return 1, or -1 on a domain error, unless stated. */

/* |a| (INT32_MIN gives INT32_MAX). */
ZEL_API int Zel_Abs_Val_Int(int a);
/* -1 when a < 0, else 1. */
ZEL_API int Zel_Sign_Int(int a);
ZEL_API int Zel_Min_Int(int a, int b);
ZEL_API int Zel_Max_Int(int a, int b);
ZEL_API unsigned Zel_Min_Unsigned_Int(unsigned a, unsigned b);
ZEL_API unsigned Zel_Max_Unsigned_Int(unsigned a, unsigned b);
ZEL_API void Zel_Swap_Int(int *p, int *q);
/* a / b rounded up for positive operands; 0 for b = 0, and INT32_MAX for
 * the one quotient that does not fit. */
ZEL_API int Zel_Na_Int_Divmax(int a, int b);
ZEL_API double Zel_Min_Double(double a, double b);
ZEL_API double Zel_Max_Double(double a, double b);
ZEL_API int Zel_Abs_Val(double x, double *out);
/* 1.0 when x >= 0, else -1.0. */
ZEL_API double Zel_Sign(double x);
ZEL_API int Zel_Round_Double_Inf(double x, double *out);
ZEL_API int Zel_Round_Double_Sup(double x, double *out);
/* The nearer of floor(x) and ceil(x); halfway values go to the ceiling. */
ZEL_API int Zel_Round_Double(double x, double *out);
/* 1 when x is a whole number, else 0. */
ZEL_API int Zel_Double_Is_Int(double x);
/* 0 when x / y is whole, else fmod(x, y); -1 (out 0) for y = 0. */
ZEL_API int Zel_Double_Modulo(double x, double y, double *out);
/* x moved up to the next multiple of m (x itself when it is one). */
ZEL_API int Zel_Round_To_Mult(double x, double m, double *out);
/* base to the power; -1 (out 0) for 0 to a negative power and a negative
 * base to a fractional power. */
ZEL_API int Zel_Pow(double base, double power, double *out);
/* log10(x) for x > 0; -1 and ZELD_DBL_DISABLED otherwise. */
ZEL_API int Zel_Log10(double x, double *out);
/* log10(x) / log10(base) for x > 0 and a base that has a logarithm (> 0,
 * not 1); -1 and ZELD_DBL_DISABLED otherwise. */
ZEL_API int Zel_Log_N(double x, double base, double *out);
/* Order of magnitude: floor(log10|x|) except that exact negative powers
 * count one lower (0.01 gives -3); -1 and ZELD_INT_DISABLED for 0, an
 * infinite value or NaN. */
ZEL_API int Zel_Mag_Ord(double x, int *out);
/* x cut to digits significant digits: the value, and the power of ten it
 * was scaled down by. */
ZEL_API int Zel_Na_Dbl_Signif_Truncate(double x, int digits, double *value, int *exponent);
/* 1 when a and b differ relatively by less than tolerance (two zeros are
 * almost equal), else 0. */
ZEL_API int Zel_Na_Almost_Equal(double a, double b, double tolerance);
/* 1 above the largest finite double, -1 below its negative, else 0. */
ZEL_API int Zel_Na_Infinite_Test(double x);
/* 1 for a NaN, else 0. */
ZEL_API int Zel_Na_Nan_Test(double x);
/* The gamma function. */
ZEL_API int Zel_Na_Gamma(double x, double *out);
/* Lower and upper bounds of the mean at 80, 90, 95, 98 and 99 % (ten
 * outputs in that order); -1 for n <= 1. */
ZEL_API int Zel_Na_Confidence_Intvls(int n, double mean, double variance, double *lo80, double *hi80, double *lo90,
                                     double *hi90, double *lo95, double *hi95, double *lo98, double *hi98, double *lo99,
                                     double *hi99);
/* A double in [0, 1) from the process's random() sequence: 31 bits with
 * the attribute rand_num_ext_res on, else 16. */
ZEL_API double Zel_Random_Number(void);
/* limit x Zel_Random_Number() truncated: an int in [0, limit). */
ZEL_API int Zel_Random_Limit(int limit);
/* Seeds the sequence (srandom). */
ZEL_API void Zel_Set_Random_Seed(int seed);
/* The 32-bit value of *source stored in network (big-endian) or host order. */
ZEL_API void Zel_Htn_Int_Convert(const int *source, int *destination);
ZEL_API void Zel_Htn_Time_Convert(const int *source, int *destination);
ZEL_API void Zel_Nth_Int_Convert(const int *source, int *destination);
ZEL_API void Zel_Nth_Time_Convert(const int *source, int *destination);

/* ---- plane geometry ------------------------------------------------------- */

/* Distance between two points. */
ZEL_API void Zel_Na_Pt_Distance(double x1, double y1, double x2, double y2, double *distance);
ZEL_API void Zel_Na_3d_Pt_Distance(double x1, double y1, double z1, double x2, double y2, double z2, double *distance);
/* (dx, dy) = foot of the perpendicular from P to the line through points 1
 * and 2, minus P.  1 when the foot lies on the segment (ends included). */
ZEL_API int Zel_Na_Pt_Line_Normal(double px, double py, double x1, double y1, double x2, double y2, double *dx,
                                  double *dy);
/* Unit normal of the direction from point 1 to point 2, turned a quarter
 * turn clockwise; (1, 0) for a single point. */
ZEL_API void Zel_Na_Normal_Vect(double x1, double y1, double x2, double y2, double *nx, double *ny);
/* The point of the circle nearest P (P at the centre: the point to the
 * right of it). */
ZEL_API void Zel_Na_Pt_Circle_Project(double px, double py, double cx, double cy, double radius, double *x, double *y);
/* 1 when P lies on the segment from point 1 to point 2, else 0. */
ZEL_API int Zel_Na_Point_In_Segment(double x1, double y1, double x2, double y2, double px, double py);
/* Crossing of the line through points 1, 2 and the line through points 3,
 * 4: 1, or -1 with both outputs 1e100 (parallel) or -1e100 (coinciding). */
ZEL_API int Zel_Na_Line_Intersect(double x1, double y1, double x2, double y2, double x3, double y3, double x4,
                                  double y4, double *x, double *y);
/* Common points of two segments: 1 with *count 1 or 2 and the points in
 * (ax, ay), (bx, by); -1 with *count 0 when they do not meet. */
ZEL_API int Zel_Na_Line_Segment_Intersect(double x1, double y1, double x2, double y2, double x3, double y3, double x4,
                                          double y4, int *count, double *ax, double *ay, double *bx, double *by);
/* Points where a segment meets the outline of the box with corners
 * (bx1, by1), (bx2, by2): 1 with *count 1 or 2, else -1 with *count 0. */
ZEL_API int Zel_Na_Line_Box_Intersect(double bx1, double by1, double bx2, double by2, double x1, double y1, double x2,
                                      double y2, double *fx, double *fy, double *sx, double *sy, int *count);
/* Where the line from the box centre through P meets the outline, on P's
 * side. */
ZEL_API void Zel_Na_Pt_Box_Central_Project(double x1, double y1, double x2, double y2, double px, double py, double *x,
                                           double *y);
/* The nearest point of the outline reached perpendicularly, or the nearest
 * corner. */
ZEL_API void Zel_Na_Pt_Box_Lateral_Project(double x1, double y1, double x2, double y2, double px, double py, double *x,
                                           double *y);

ZEL_END_DECLS

#endif /* ZEL_NA_H */
