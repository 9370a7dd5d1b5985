// Plane geometry on doubles.  Case distinctions compare exactly, as the
// results of the family's programs depend on them.

#include <math.h>

#include "zel_na.h"
#include "zel_string.h"

// Works out distances, projections and intersections for points, lines, circles and boxes given as
// plain doubles, and writes the results through pointers without a null check.
// Zel_Na_Line_Intersect solves for infinite lines; Zel_Na_Line_Segment_Intersect keeps its answer
// only where Zel_Na_Point_In_Segment accepts it, and Zel_Na_Line_Box_Intersect repeats that for
// the four edges. The two box projections share zell_edges and zell_within_edge, which need x1 <=
// x2 and y1 <= y2. No state is kept between calls, but the order in which edges and points are
// tried decides ties.
void Zel_Na_Pt_Distance(double x1, double y1, double x2, double y2, double *distance) {
    *distance = sqrt((x1 - x2) * (x1 - x2) + (y1 - y2) * (y1 - y2));
}

void Zel_Na_3d_Pt_Distance(double x1, double y1, double z1, double x2, double y2, double z2, double *distance) {
    *distance = sqrt((x1 - x2) * (x1 - x2) + (y1 - y2) * (y1 - y2) + (z1 - z2) * (z1 - z2));
}

// Writes the offset from the point to the foot of its perpendicular on the infinite line, and
// returns 1 if that foot lies between the two given points. For (1,2) and the line (0,0)-(2,2) the
// foot is (1.5,1.5), so the offset is (0.5,-0.5) and the result 1.
int Zel_Na_Pt_Line_Normal(double px, double py, double x1, double y1, double x2, double y2, double *dx, double *dy) {
    const double ddx = x2 - x1, ddy = y2 - y1;
    double fx, fy;
    // Two equal points give no direction, so the point itself is the foot. Vertical and horizontal
    // lines also get branches of their own, because the general formula divides by ddx and by the
    // slope.
    if (ddx == 0 && ddy == 0) {
        fx = x2;
        fy = y2;
    } else if (ddx == 0) {
        fx = x2;
        fy = py;
    } else if (ddy == 0) {
        fx = px;
        fy = y2;
    } else {
        const double m = ddy / ddx;
        const double b = y2 - m * x2;
        // Meets y = m*x + b with the perpendicular through the point, whose slope is -1/m.
        fx = (px / m + py - b) / (1 / m + m);
        fy = m * fx + b;
    }
    *dx = fx - px;
    *dy = fy - py;
    // The vectors from the foot to the two ends point in opposite directions when it lies between
    // them, which makes their dot product negative; it is zero at an end.
    return (fx - x2) * (fx - x1) + (fy - y2) * (fy - y1) <= 0 ? 1 : 0;
}

// Turns the direction by a quarter and scales it to length 1: (0,0) to (0,2) gives (1,0). Swapping
// the two points reverses the normal.
void Zel_Na_Normal_Vect(double x1, double y1, double x2, double y2, double *nx, double *ny) {
    const double dx = x2 - x1, dy = y2 - y1;
    if (dx == 0 && dy == 0) {
        *nx = 1;
        *ny = 0;
        return;
    }
    const double l = sqrt(dx * dx + dy * dy);
    *nx = dy / l;
    *ny = -dx / l;
}

void Zel_Na_Pt_Circle_Project(double px, double py, double cx, double cy, double radius, double *x, double *y) {
    double d;
    Zel_Na_Pt_Distance(px, py, cx, cy, &d);
    // The centre has no direction to project along and would divide by zero, so the circle's point
    // at +x is chosen.
    if (d == 0) {
        *x = cx + radius;
        *y = cy;
        return;
    }
    *x = cx + radius * (px - cx) / d;
    *y = cy + radius * (py - cy) / d;
}

int Zel_Na_Point_In_Segment(double x1, double y1, double x2, double y2, double px, double py) {
    const double ux = x1 - px, uy = y1 - py, vx = x2 - px, vy = y2 - py;
    const double dot = ux * vx + uy * vy;
    const double uu = ux * ux + uy * uy, vv = vx * vx + vy * vy;
    // Collinearity is tested on the squared cosine, so the tolerance is one of angle, not of
    // distance. A dot product of at most zero puts the ends on opposite sides of the point; a
    // point equal to an end gives 0 >= 0 and counts as inside.
    return (dot * dot >= 0.999999999 * uu * vv && dot <= 0) ? 1 : 0;
}

namespace {
// Both coordinates carry the reason for the failure: ZELD_DBL_DISABLED for one and the same line,
// ZELD_DBL_INFINITY for separate parallels. Zel_Na_Line_Segment_Intersect reads it back.
int zell_parallel(bool coincide, double *x, double *y) {
    *x = *y = coincide ? ZELD_DBL_DISABLED : ZELD_DBL_INFINITY;
    return -1;
}
}  // namespace

int Zel_Na_Line_Intersect(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4,
                          double *x, double *y) {
    // Vertical lines have no finite slope, so x is taken from the vertical line and y from the
    // other one. Two equal points also land here and act as a vertical line.
    if (x1 == x2) {
        if (x3 == x4) return zell_parallel(x1 == x3, x, y);
        *x = x1;
        *y = (x1 - x3) * (y4 - y3) / (x4 - x3) + y3;
        return 1;
    }
    if (x3 == x4) {
        *x = x3;
        *y = (x3 - x1) * (y2 - y1) / (x2 - x1) + y1;
        return 1;
    }
    const double m1 = (y2 - y1) / (x2 - x1), m2 = (y4 - y3) / (x4 - x3);
    const double b1 = y1 - m1 * x1, b2 = y3 - m2 * x3;
    // The slopes are compared exactly, so lines that are only nearly parallel still give a point,
    // possibly a very distant one.
    if (m1 == m2) return zell_parallel(b1 == b2, x, y);
    *x = (b2 - b1) / (m1 - m2);
    *y = (*x - x1) * m1 + y1;
    return 1;
}

int Zel_Na_Line_Segment_Intersect(double x1, double y1, double x2, double y2, double x3, double y3, double x4,
                                  double y4, int *count, double *ax, double *ay, double *bx, double *by) {
    *count = 0;
    // Single points are settled before Zel_Na_Line_Intersect is called, as it would take them for
    // vertical lines.
    if (x1 == x2 && y1 == y2) {
        if (!Zel_Na_Point_In_Segment(x3, y3, x4, y4, x1, y1)) return -1;
        *count = 1;
        *ax = x1;
        *ay = y1;
        return 1;
    }
    if (x3 == x4 && y3 == y4) {
        if (!Zel_Na_Point_In_Segment(x1, y1, x2, y2, x3, y3)) return -1;
        *count = 1;
        *ax = x3;
        *ay = y3;
        return 1;
    }
    double cx, cy;
    // A crossing of the infinite lines counts only if it lies within both segments.
    if (Zel_Na_Line_Intersect(x1, y1, x2, y2, x3, y3, x4, y4, &cx, &cy) == 1) {
        if (!Zel_Na_Point_In_Segment(x1, y1, x2, y2, cx, cy) || !Zel_Na_Point_In_Segment(x3, y3, x4, y4, cx, cy))
            return -1;
        *count = 1;
        *ax = cx;
        *ay = cy;
        return 1;
    }
    if (cx == ZELD_DBL_INFINITY) return -1;  // parallel, apart

    // Coinciding lines: parameters of segment 2's ends along segment 1.
    auto param = [&](double x, double y) { return y2 != y1 ? (y - y1) / (y2 - y1) : (x - x1) / (x2 - x1); };
    // The parameter is 0 at point 1 and 1 at point 2. With (0,0)-(4,0) and (2,0)-(6,0), t3 is 0.5
    // and t4 is 1.5, so the common part runs from 0.5 to 1 and the points reported are (2,0) and
    // (4,0).
    const double t3 = param(x3, y3), t4 = param(x4, y4);
    const double s = fmax(0.0, fmin(t3, t4)), e = fmin(1.0, fmax(t3, t4));
    // Equal values pass: segments that share just an end report that point twice, with a count of
    // 2.
    if (s > e) return -1;
    // At each end of the common part the point reported is the first of
    // point 4, point 3, point 1, point 2 lying there; the end whose point
    // comes first in that order is written first.
    struct End {
        double x, y;
        int rank;
    };
    auto at = [&](double t) -> End {
        // Exact comparison works because s and e are copies of t3, t4, 0 or 1; what falls through
        // to the last return is 1.
        if (t == t4) return {x4, y4, 0};
        if (t == t3) return {x3, y3, 1};
        if (t == 0) return {x1, y1, 2};
        return {x2, y2, 3};
    };
    End p = at(s), q = at(e);
    if (q.rank < p.rank) {
        const End tmp = p;
        p = q;
        q = tmp;
    }
    *count = 2;
    *ax = p.x;
    *ay = p.y;
    *bx = q.x;
    *by = q.y;
    return 1;
}

int Zel_Na_Line_Box_Intersect(double bx1, double by1, double bx2, double by2, double x1, double y1, double x2,
                              double y2, double *fx, double *fy, double *sx, double *sy, int *count) {
    // The edges form a closed ring, so a line through a corner is found by two neighbouring edges.
    const double edges[4][4] = {{bx1, by1, bx1, by2}, {bx1, by2, bx2, by2}, {bx2, by2, bx2, by1}, {bx2, by1, bx1, by1}};
    // Four edges with up to two points each fill at most eight places.
    double px[8], py[8];
    int n = 0;
    for (const auto &e : edges) {
        int c = 0;
        double ax = 0, ay = 0, bx = 0, by = 0;
        if (Zel_Na_Line_Segment_Intersect(e[0], e[1], e[2], e[3], x1, y1, x2, y2, &c, &ax, &ay, &bx, &by) != 1)
            continue;
        px[n] = ax;
        py[n++] = ay;
        if (c == 2) {
            px[n] = bx;
            py[n++] = by;
        }
    }
    // A point equal to the one just before it in the list is struck out.
    int written = 0;
    // Stops at two points; outputs beyond the count stay unwritten.
    for (int i = 0; i < n && written < 2; ++i) {
        if (i > 0 && px[i] == px[i - 1] && py[i] == py[i - 1]) continue;
        if (written == 0) {
            *fx = px[i];
            *fy = py[i];
        } else {
            *sx = px[i];
            *sy = py[i];
        }
        ++written;
    }
    *count = written;
    return written > 0 ? 1 : -1;
}

namespace {
// The box edges in tie order: bottom, right, top, left.
void zell_edges(double x1, double y1, double x2, double y2, double e[4][4]) {
    // zell_within_edge relies on this numbering: 0 and 2 are horizontal, 1 and 3 vertical.
    const double v[4][4] = {{x1, y1, x2, y1}, {x2, y1, x2, y2}, {x2, y2, x1, y2}, {x1, y1, x1, y2}};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) e[i][j] = v[i][j];
}

bool zell_within_edge(int edge, double x1, double y1, double x2, double y2, double x, double y) {
    return (edge == 0 || edge == 2) ? (x1 <= x && x <= x2) : (y1 <= y && y <= y2);
}
}  // namespace

// Follows the line from the box centre through the point and takes the edge crossing nearest to
// the point. The line is infinite and also meets the far side, which the distance rules out: in
// the box (0,0)-(4,2), point (3,1) gives (4,1) at distance 1, not (0,1) at distance 3.
void Zel_Na_Pt_Box_Central_Project(double x1, double y1, double x2, double y2, double px, double py, double *x,
                                   double *y) {
    const double cx = (x1 + x2) / 2, cy = (y1 + y2) / 2;
    double e[4][4];
    zell_edges(x1, y1, x2, y2, e);
    double best = ZELD_DBL_INFINITY, bx = cx, by = cy;
    bool found = false;
    for (int i = 0; i < 4; ++i) {
        double ix, iy;
        if (Zel_Na_Line_Intersect(cx, cy, px, py, e[i][0], e[i][1], e[i][2], e[i][3], &ix, &iy) != 1) continue;
        if (!zell_within_edge(i, x1, y1, x2, y2, ix, iy)) continue;
        double d;
        Zel_Na_Pt_Distance(px, py, ix, iy, &d);
        // The strict comparison leaves ties with the earlier edge. A point at the centre acts as a
        // vertical line and so goes to the middle of the bottom edge.
        if (!found || d < best) {
            best = d;
            bx = ix;
            by = iy;
            found = true;
        }
    }
    *x = bx;
    *y = by;
}

void Zel_Na_Pt_Box_Lateral_Project(double x1, double y1, double x2, double y2, double px, double py, double *x,
                                   double *y) {
    double e[4][4];
    zell_edges(x1, y1, x2, y2, e);
    double fx[4], fy[4];
    int on[4];
    bool any = false;
    for (int i = 0; i < 4; ++i) {
        double dx, dy;
        on[i] = Zel_Na_Pt_Line_Normal(px, py, e[i][0], e[i][1], e[i][2], e[i][3], &dx, &dy);
        fx[i] = px + dx;
        fy[i] = py + dy;
        any = any || on[i];
    }
    // No perpendicular lands on an edge when the point lies diagonally off a corner, as (3,3) does
    // for the box (0,0)-(2,2); the nearest corner is then the answer.
    if (!any) {
        const double corners[4][2] = {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}};
        double best = 0;
        for (int i = 0; i < 4; ++i) {
            double d;
            Zel_Na_Pt_Distance(px, py, corners[i][0], corners[i][1], &d);
            if (i == 0 || d < best) {
                best = d;
                *x = corners[i][0];
                *y = corners[i][1];
            }
        }
        return;
    }
    double best = ZELD_DBL_INFINITY;
    bool found = false;
    for (int i = 0; i < 4; ++i) {
        double d = ZELD_DBL_INFINITY;
        if (on[i] && zell_within_edge(i, x1, y1, x2, y2, fx[i], fy[i])) Zel_Na_Pt_Distance(px, py, fx[i], fy[i], &d);
        // Edges whose foot lies outside keep an infinite distance. The first edge is taken
        // regardless, so the outputs are written, and a later finite distance replaces it.
        if (!found || d < best) {
            best = d;
            *x = fx[i];
            *y = fy[i];
            found = true;
        }
    }
}
