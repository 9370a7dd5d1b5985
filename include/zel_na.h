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
#define ZELD_NA_COMMAS 1    /* a comma between groups of three integer digits */
#define ZELD_NA_NO_MINUS 2  /* negative values written by magnitude */
#define ZELD_NA_PLUS 4      /* non-negative values written with '+' */

/* Statistics over a column of values (general memory). */
typedef struct Zel_Na_Format_State {
    int32_t int_digits;   /* largest leftmost-digit position with an integer digit */
    int32_t frac_digits;  /* largest significant fraction-digit count */
    double max_abs;       /* largest magnitude */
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
ZEL_API void Zel_Na_Format_Recommend_Based_On_Range(double low, double high, double step, int options,
                                                    int *int_width, int *frac_digits);
ZEL_API void Zel_Na_Format_State_Destroy(Zel_Na_Format_State *state);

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
ZEL_API void Zel_Na_Pt_Circle_Project(double px, double py, double cx, double cy, double radius, double *x,
                                      double *y);
/* 1 when P lies on the segment from point 1 to point 2, else 0. */
ZEL_API int Zel_Na_Point_In_Segment(double x1, double y1, double x2, double y2, double px, double py);
/* Crossing of the line through points 1, 2 and the line through points 3,
 * 4: 1, or -1 with both outputs 1e100 (parallel) or -1e100 (coinciding). */
ZEL_API int Zel_Na_Line_Intersect(double x1, double y1, double x2, double y2, double x3, double y3, double x4,
                                  double y4, double *x, double *y);
/* Common points of two segments: 1 with *count 1 or 2 and the points in
 * (ax, ay), (bx, by); -1 with *count 0 when they do not meet. */
ZEL_API int Zel_Na_Line_Segment_Intersect(double x1, double y1, double x2, double y2, double x3, double y3,
                                          double x4, double y4, int *count, double *ax, double *ay, double *bx,
                                          double *by);
/* Points where a segment meets the outline of the box with corners
 * (bx1, by1), (bx2, by2): 1 with *count 1 or 2, else -1 with *count 0. */
ZEL_API int Zel_Na_Line_Box_Intersect(double bx1, double by1, double bx2, double by2, double x1, double y1,
                                      double x2, double y2, double *fx, double *fy, double *sx, double *sy,
                                      int *count);
/* Where the line from the box centre through P meets the outline, on P's
 * side. */
ZEL_API void Zel_Na_Pt_Box_Central_Project(double x1, double y1, double x2, double y2, double px, double py,
                                           double *x, double *y);
/* The nearest point of the outline reached perpendicularly, or the nearest
 * corner. */
ZEL_API void Zel_Na_Pt_Box_Lateral_Project(double x1, double y1, double x2, double y2, double px, double py,
                                           double *x, double *y);

ZEL_END_DECLS

#endif /* ZEL_NA_H */
