// Plane geometry, on the cases the family's programs rely on.

#include <gtest/gtest.h>

#include "zel.h"

namespace {

// Calls the plane geometry functions with literal coordinates and compares what they write through
// their output pointers, together with the status or count where a function gives one. Results the
// tests hold to be exact are compared with EXPECT_EQ, and computed ones mostly with
// EXPECT_DOUBLE_EQ, which allows a few units in the last place. The tests share no state. Larger
// groups of cases sit in a local table whose rows hold the inputs first and the expected outputs
// after them. Degenerate input, such as a segment of no length, has a fixed expected answer.
TEST(Geometry, DistancesAreExactAndDegenerateNormalsAndProjectionsGiveTheXAxis) {
    double d, x, y;
    Zel_Na_Pt_Distance(0, 0, 3, 4, &d);
    EXPECT_DOUBLE_EQ(d, 5);
    Zel_Na_3d_Pt_Distance(1, 2, 3, 3, 5, 9, &d);
    EXPECT_DOUBLE_EQ(d, 7);
    // The normal is (dy, -dx) divided by the length: (0,0) to (0,2) gives (2/2, 0), and the next
    // call, along x, gives (0, -1). Swapping the two points therefore flips the normal.
    Zel_Na_Normal_Vect(0, 0, 0, 2, &x, &y);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 0);
    Zel_Na_Normal_Vect(0, 0, 2, 0, &x, &y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, -1);
    Zel_Na_Normal_Vect(3, 3, 3, 3, &x, &y);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 0);
    // The point lies 5 from the centre and the radius is 10, so its offset (3, 4) is doubled. A
    // point on the centre has no direction to scale and goes along x instead: 2 + 1 = 3 in the
    // call after this one.
    Zel_Na_Pt_Circle_Project(3, 4, 0, 0, 10, &x, &y);
    EXPECT_DOUBLE_EQ(x, 6);
    EXPECT_DOUBLE_EQ(y, 8);
    Zel_Na_Pt_Circle_Project(2, 2, 2, 2, 1, &x, &y);
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, 2);
}

TEST(Geometry, PerpendicularToALineSaysWhetherItsFootFallsOnTheSegment) {
    // dx, dy lead from the point to its foot on the endless line, and they are expected even when
    // the foot misses the segment. For (6,5) above the segment 0..4 the vector is still (0, -5)
    // and only the result turns to 0.
    struct {
        double px, py, x1, y1, x2, y2, dx, dy;
        int on;
    } cases[] = {
        {1, 5, 0, 0, 4, 0, 0, -5, 1}, {6, 5, 0, 0, 4, 0, 0, -5, 0},
        {0, 4, 0, 0, 4, 4, 2, -2, 1}, {5, 1, 2, 0, 2, 3, -3, 0, 1},  // vertical
        {5, 1, 2, 2, 2, 2, -3, 1, 1},                                // a single point
    };
    for (const auto &c : cases) {
        double dx, dy;
        EXPECT_EQ(Zel_Na_Pt_Line_Normal(c.px, c.py, c.x1, c.y1, c.x2, c.y2, &dx, &dy), c.on);
        EXPECT_DOUBLE_EQ(dx, c.dx);
        EXPECT_DOUBLE_EQ(dy, c.dy);
    }
}

TEST(Geometry, PointInSegmentIncludesTheEndsAndNothingBeyond) {
    EXPECT_EQ(Zel_Na_Point_In_Segment(0, 0, 2, 0, 0, 0), 1);
    EXPECT_EQ(Zel_Na_Point_In_Segment(0, 0, 2, 0, 2, 0), 1);
    EXPECT_EQ(Zel_Na_Point_In_Segment(0, 0, 2, 0, 1, 0), 1);
    EXPECT_EQ(Zel_Na_Point_In_Segment(0, 0, 2, 0, 2.0001, 0), 0);
    EXPECT_EQ(Zel_Na_Point_In_Segment(0, 0, 2, 0, 1, 0.001), 0);
}

TEST(Geometry, ParallelAndCoincidingLinesGiveTheirMarkersAndVerticalOnesStillCross) {
    // Both kinds of parallel lines return -1, so the coordinates alone tell them apart: 1e100 for
    // separate lines, -1e100 for coinciding ones.
    struct {
        double x1, y1, x2, y2, x3, y3, x4, y4;
        int result;
        double x, y;
    } cases[] = {
        {0, 0, 1, 1, 0, 2, 2, 0, 1, 1, 1},
        {1, 0, 1, 1, 2, 0, 2, 1, -1, 1e100, 1e100},    // two vertical lines
        {1, 0, 1, 1, 1, 5, 1, 6, -1, -1e100, -1e100},  // the same vertical line
        {0, 0, 1, 1, 0, 1, 1, 2, -1, 1e100, 1e100},    // parallel
        {0, 0, 1, 1, 2, 2, 3, 3, -1, -1e100, -1e100},  // coinciding
        {1, 0, 1, 5, 0, 0, 2, 2, 1, 1, 1},             // first vertical
        {0, 0, 2, 2, 1, 0, 1, 5, 1, 1, 1},             // second vertical
    };
    for (const auto &c : cases) {
        // Left unset on purpose of the check below: the function has to write both coordinates
        // even when it returns -1.
        double x, y;
        EXPECT_EQ(Zel_Na_Line_Intersect(c.x1, c.y1, c.x2, c.y2, c.x3, c.y3, c.x4, c.y4, &x, &y), c.result);
        EXPECT_DOUBLE_EQ(x, c.x);
        EXPECT_DOUBLE_EQ(y, c.y);
    }
}

TEST(Geometry, OverlappingSegmentsGiveTheEndsOfTheOverlapInParameterOrder) {
    // With segment 1 running from parameter 0 to 1, (1,0)-(2,0) on (0,0)-(4,0) lies at 0.25 to
    // 0.5, and the far end (2,0) is expected first. A count of 2 does not promise an overlap with
    // length, since segments that share a line and touch at one end report that point twice.
    struct {
        double x1, y1, x2, y2, x3, y3, x4, y4;
        int result, count;
        double ax, ay, bx, by;
    } cases[] = {
        {0, 0, 2, 2, 0, 2, 2, 0, 1, 1, 1, 1, 0, 0},
        {0, 0, 1, 1, 0, 2, 2, 0, 1, 1, 1, 1, 0, 0},
        {0, 0, 4, 0, 1, 0, 2, 0, 1, 2, 2, 0, 1, 0},
        {0, 0, 1, 0, 2, 0, 3, 0, -1, 0, 0, 0, 0, 0},
        {0, 0, 0, 4, 0, 1, 0, 6, 1, 2, 0, 1, 0, 4},
        // coinciding, segment 2 at parameters (-0.5, 0.5): point 4, then point 1
        {0, 0, 4, 0, -2, 0, 2, 0, 1, 2, 2, 0, 0, 0},
        // parameters (1, 2): point 3 twice
        {0, 0, 4, 0, 4, 0, 8, 0, 1, 2, 4, 0, 4, 0},
        // a single point on the other segment
        {1, 1, 1, 1, 0, 0, 2, 2, 1, 1, 1, 1, 0, 0},
        {0, 0, 1, 0, 0, 1, 1, 1, -1, 0, 0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        // No row expects -7, so a function that failed to write the count when nothing meets would
        // be noticed.
        int count = -7;
        double ax = 0, ay = 0, bx = 0, by = 0;
        EXPECT_EQ(
            Zel_Na_Line_Segment_Intersect(c.x1, c.y1, c.x2, c.y2, c.x3, c.y3, c.x4, c.y4, &count, &ax, &ay, &bx, &by),
            c.result);
        EXPECT_EQ(count, c.count);
        // Points beyond the reported count are not compared; their columns in the table are only
        // fillers.
        if (c.count >= 1) {
            EXPECT_DOUBLE_EQ(ax, c.ax);
            EXPECT_DOUBLE_EQ(ay, c.ay);
        }
        if (c.count == 2) {
            EXPECT_DOUBLE_EQ(bx, c.bx);
            EXPECT_DOUBLE_EQ(by, c.by);
        }
    }
}

TEST(Geometry, LineMeetsTheBoxOutlineAtEachCrossingAndACornerOnce) {
    double fx = 0, fy = 0, sx = 0, sy = 0;
    int count = -1;
    EXPECT_EQ(Zel_Na_Line_Box_Intersect(0, 0, 4, 4, -1, 2, 5, 2, &fx, &fy, &sx, &sy, &count), 1);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(fx, 0);
    EXPECT_EQ(fy, 2);
    EXPECT_EQ(sx, 4);
    EXPECT_EQ(sy, 2);
    // A segment wholly inside the box meets no edge and counts as a miss, because only the outline
    // is tested and not the area.
    EXPECT_EQ(Zel_Na_Line_Box_Intersect(0, 0, 4, 4, 1, 1, 2, 2, &fx, &fy, &sx, &sy, &count), -1);
    EXPECT_EQ(count, 0);
    // Through a corner: found by two neighbouring edges, reported once.
    EXPECT_EQ(Zel_Na_Line_Box_Intersect(0, 0, 4, 4, -1, 5, 1, 3, &fx, &fy, &sx, &sy, &count), 1);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(fx, 0);
    EXPECT_EQ(fy, 4);
}

TEST(Geometry, CentralAndLateralProjectionsLandOnTheBoxOutline) {
    // The box spans (0,0) to (4,2), so its centre is (2,1). The central form follows the ray from
    // that centre, while the lateral form moves straight onto an edge and takes (6,5), which is
    // outside on both axes, to the corner (4,2). The inside point (1,1) is equally far from three
    // edges and is expected on the one at y = 0.
    struct {
        double px, py, x, y;
    } central[] = {{8, 1, 4, 1}, {2, 10, 2, 2}, {-4, 1, 0, 1}},
      lateral[] = {{1, 5, 1, 2}, {6, 1, 4, 1}, {6, 5, 4, 2}, {1, 1, 1, 0}};
    for (const auto &c : central) {
        double x, y;
        Zel_Na_Pt_Box_Central_Project(0, 0, 4, 2, c.px, c.py, &x, &y);
        EXPECT_DOUBLE_EQ(x, c.x) << c.px << "," << c.py;
        EXPECT_DOUBLE_EQ(y, c.y) << c.px << "," << c.py;
    }
    for (const auto &c : lateral) {
        double x, y;
        Zel_Na_Pt_Box_Lateral_Project(0, 0, 4, 2, c.px, c.py, &x, &y);
        EXPECT_DOUBLE_EQ(x, c.x) << c.px << "," << c.py;
        EXPECT_DOUBLE_EQ(y, c.y) << c.px << "," << c.py;
    }
}

}  // namespace
