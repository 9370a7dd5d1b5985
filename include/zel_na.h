/* zel_na.h - numeric routines: plane geometry on doubles.
 *
 * Points are separate x and y doubles; results are written through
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
