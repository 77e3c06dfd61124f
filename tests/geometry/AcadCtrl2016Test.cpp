/*
 * Pins down plane geometry on long double points: angles, distances, intersections, perpendicular
 * feet, apexes, incenters and bases. Measurements use x and y only; a computed point takes its z
 * from one chosen input, except the midpoint, which averages it. Functions that return points
 * through reference arguments are called with marker values, to show what a refused call leaves
 * alone, and some with an output that is also an input. Many cases sit just inside or just outside
 * a tolerance, so moving a limit or loosening a strict comparison breaks a test.
 */
#include "geometry/AcadCtrl2016.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace velmo {
namespace {

constexpr long double kNaN = std::numeric_limits<long double>::quiet_NaN();

TAcadPoint Pt(long double x, long double y, long double z = 0) {
    return {x, y, z};
}

// Twice the signed area of the triangle o, a, b: positive when b lies left of the direction from o
// to a, zero when the three are in line. With (0, 0), (10, 0) and (3, 4) it is 40.
long double Cross(const TAcadPoint& o, const TAcadPoint& a, const TAcadPoint& b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Compares x and y after rounding to double, so a tolerance of 0 asks for equality at double
// precision. z is compared exactly, because it is expected to be copied from an input, not
// computed.
void ExpectPoint(const TAcadPoint& p, long double x, long double y, long double z,
                 long double tolerance) {
    EXPECT_NEAR(static_cast<double>(p.x), static_cast<double>(x), static_cast<double>(tolerance));
    EXPECT_NEAR(static_cast<double>(p.y), static_cast<double>(y), static_cast<double>(tolerance));
    EXPECT_EQ(p.z, z);
}

TEST(PointDistance, MeasuresInThePlaneOnly) {
    EXPECT_EQ(PointDistance(Pt(0, 0, 0), Pt(3, 4, 100)), 5);
    EXPECT_EQ(PointDistance(Pt(-1, -1), Pt(-1, -1)), 0);
}

// exact marks directions that snap to an axis and must equal the constant to the last bit; the
// others are rounded results and get a slack of 1e-15.
struct AngleCase {
    std::string name;
    TAcadPoint to;
    long double expected;
    bool exact;
};

TEST(LineAngle, AxisDirectionsAreExactAndQuadrantsFollowTheSigns) {
    // The two same-point rows fix which check wins when both differences are inside the tolerance:
    // the vertical one. There dy = 0 counts as down and gives three half pi, while dy = 0.000001
    // counts as up and gives half pi.
    const std::vector<AngleCase> cases = {
        {"up", Pt(0, 5), kHalfPi, true},
        {"down, x within tolerance", Pt(0.000009L, -5), kThreeHalfPi, true},
        {"left, y within tolerance", Pt(-3, 0.000009L), kPi, true},
        {"right", Pt(7, 0), 0, true},
        {"same point", Pt(0, 0), kThreeHalfPi, true},
        {"same point within tolerance", Pt(0.000001L, 0.000001L), kHalfPi, true},
        {"first quadrant", Pt(1, 1), kPi / 4, false},
        {"second quadrant", Pt(-1, 1), 3 * kPi / 4, false},
        {"third quadrant", Pt(-1, -1), 5 * kPi / 4, false},
        {"fourth quadrant", Pt(1, -1), 7 * kPi / 4, false},
    };
    for (const AngleCase& c : cases) {
        SCOPED_TRACE(c.name);
        const long double angle = LineAngle(Pt(0, 0), c.to);
        if (c.exact) {
            EXPECT_EQ(angle, c.expected);
        } else {
            EXPECT_NEAR(static_cast<double>(angle), static_cast<double>(c.expected), 1e-15);
        }
    }
}

TEST(LineAngle, ToleranceIsStrict) {
    // |dx| equal to the tolerance takes the general path: close to, but not exactly, pi/2.
    const long double angle = LineAngle(Pt(0, 0), Pt(1e-5L, 5));
    EXPECT_NE(angle, kHalfPi);
    // The direction is off by about 1e-5 / 5 = 2e-6 radians: enough to differ from half pi, yet
    // well inside this bound.
    EXPECT_NEAR(static_cast<double>(angle), static_cast<double>(kHalfPi), 1e-5);
    EXPECT_NE(LineAngle(Pt(0, 0), Pt(-5, 1e-5L)), kPi);
}

TEST(LineAngle, NaNGivesNaN) {
    EXPECT_TRUE(std::isnan(LineAngle(Pt(0, 0), Pt(kNaN, 1))));
    // A NaN fails every tolerance comparison, so it must come out as NaN and not be taken for one
    // of the axis directions.
    EXPECT_TRUE(std::isnan(LineAngle(Pt(kNaN, kNaN), Pt(1, 1))));
}

// Both ways at once give exactly what two calls give: in every quadrant, on and just off the
// axes (the tolerance is strict), for points that match, and far from the origin where the
// differences round.
TEST(LineAngles, SameAsLineAngleBothWays) {
    const std::vector<std::pair<TAcadPoint, TAcadPoint>> cases = {
        {Pt(0, 0), Pt(3, 1)},
        {Pt(0, 0), Pt(-3, 1)},
        {Pt(0, 0), Pt(-3, -1)},
        {Pt(0, 0), Pt(3, -1)},
        {Pt(0, 0), Pt(0, 5)},
        {Pt(0, 0), Pt(0.000009L, -5)},
        {Pt(0, 0), Pt(1e-5L, 5)},
        {Pt(0, 0), Pt(-5, 1e-5L)},
        {Pt(0, 0), Pt(-5, -1e-5L)},
        {Pt(0, 0), Pt(0, 0)},
        {Pt(1, 2), Pt(1.000001L, 2.000001L)},
        {Pt(12345678.9L, -87654321.2L), Pt(12345678.9L + 0.1L / 3, -87654321.2L - 7.0L / 3)},
        {Pt(-3e13L, 2e13L), Pt(-3e13L + 0.001L, 2e13L + 1e-3L / 7)},
        {Pt(0.1L, 0.7L), Pt(0.3L, 0.2L)},
    };
    for (const auto& [a, b] : cases) {
        SCOPED_TRACE(std::to_string(static_cast<double>(b.x - a.x)) + ", " +
                     std::to_string(static_cast<double>(b.y - a.y)));
        long double forward = 0, backward = 0;
        LineAngles(a, b, forward, backward);
        // The comparison is exact on purpose: one LineAngles call can then replace two LineAngle
        // calls without changing even the last digit of a result.
        EXPECT_EQ(forward, LineAngle(a, b));
        EXPECT_EQ(backward, LineAngle(b, a));
    }
    long double forward = 0, backward = 0;
    LineAngles(Pt(0, 0), Pt(kNaN, 1), forward, backward);
    EXPECT_TRUE(std::isnan(forward));
    EXPECT_TRUE(std::isnan(backward));
}

TEST(PolarPoint, AxisAnglesChangeOneCoordinateExactly) {
    const TAcadPoint o = Pt(10.25L, -20.5L, 7);
    struct Case {
        double angle;
        long double x, y;
    };
    // The axis angles are the constants rounded to double, and PolarPoint must recognise them in
    // that form. The cosine of the rounded half pi is about 6e-17, not 0, so a general cosine step
    // of length 3 would shift x by about 2e-16, which the exact comparison sees where long double
    // is wider than double.
    const std::vector<Case> cases = {
        {0.0, 13.25L, -20.5L},
        {static_cast<double>(kHalfPi), 10.25L, -17.5L},
        {static_cast<double>(kPi), 7.25L, -20.5L},
        {static_cast<double>(kThreeHalfPi), 10.25L, -23.5L},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        const TAcadPoint p = PolarPoint(o, c.angle, 3);
        EXPECT_EQ(p.x, c.x);
        EXPECT_EQ(p.y, c.y);
        EXPECT_EQ(p.z, 7);
    }
}

TEST(PolarPoint, OtherAnglesUseCosineAndSineWithoutNormalising) {
    const TAcadPoint o = Pt(10, 20, 7);
    const TAcadPoint p = PolarPoint(o, 1.0, 2);
    ExpectPoint(p, 10 + 2 * std::cos(1.0L), 20 + 2 * std::sin(1.0L), 7, 1e-15L);
    // -pi/2 and 5pi/2 are not the axis values; both coordinates move.
    for (const double angle : {-static_cast<double>(kHalfPi), 5 * static_cast<double>(kHalfPi)}) {
        const TAcadPoint q = PolarPoint(o, angle, 3);
        // For -pi/2 the shift in x is only about 2e-16. It shows beside 10 because long double
        // carries more digits than double.
        EXPECT_NE(q.x, o.x);
        EXPECT_NE(q.y, o.y);
    }
    // A negative distance steps the opposite way along the same angle, so both offsets change
    // sign.
    ExpectPoint(PolarPoint(o, 1.0, -2), 10 - 2 * std::cos(1.0L), 20 - 2 * std::sin(1.0L), 7,
                1e-15L);
}

TEST(MidPoint, AveragesAllThreeCoordinates) {
    const TAcadPoint m = MidPoint(Pt(1, 2, 3), Pt(4, 8, 10));
    EXPECT_EQ(m.x, 2.5L);
    EXPECT_EQ(m.y, 5);
    EXPECT_EQ(m.z, 6.5L);
}

TEST(AreaFromSides, HeronWithZeroForFlatOrImpossibleTriangles) {
    struct Case {
        double a, b, c, area;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // For 3, 4, 5 the half perimeter is 6 and the area sqrt(6 * 3 * 2 * 1) = 6. For 1, 1, 3 the
    // product under the root is negative, and for NaN it is NaN; both must give 0 instead of a NaN
    // area.
    const std::vector<Case> cases = {
        {3, 4, 5, 6}, {5, 3, 4, 6}, {1, 2, 3, 0}, {1, 1, 3, 0}, {0, 0, 0, 0}, {nan, 4, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << ", " << c.b << ", " << c.c);
        EXPECT_EQ(AreaFromSides(c.a, c.b, c.c), c.area);
    }
    EXPECT_NEAR(AreaFromSides(2, 2, 2), std::sqrt(3.0), 1e-15);
}

// p is the expected meeting point and is read only when met is true.
struct IntersectionCase {
    std::string name;
    TAcadPoint c, d;
    bool withinSegments;
    bool met;
    TAcadPoint p;
};

TEST(LineIntersection, ParameterBoundsAreOpenAtTheStartsAndClosedAtTheEnds) {
    const TAcadPoint a = Pt(0, 0, 3);
    const TAcadPoint b = Pt(10, 0, 9);
    // A-B runs along the x axis, so its parameter is x / 10: 0 at A is refused and 1 at B
    // accepted, and likewise for C and D. Where two segments of a chain join end to start, a
    // crossing at the joint thus counts for one of them, not both. The z of a meeting point is A's
    // 3, never B's 9.
    const std::vector<IntersectionCase> cases = {
        {"crossing", Pt(5, -5), Pt(5, 5), true, true, Pt(5, 0, 3)},
        {"at A, segments", Pt(0, -5), Pt(0, 5), true, false, {}},
        {"at A, lines", Pt(0, -5), Pt(0, 5), false, true, Pt(0, 0, 3)},
        {"at B", Pt(10, -5), Pt(10, 5), true, true, Pt(10, 0, 3)},
        {"at C", Pt(5, 0), Pt(5, 5), true, false, {}},
        {"at D", Pt(5, -5), Pt(5, 0), true, true, Pt(5, 0, 3)},
        {"beyond B, segments", Pt(15, -5), Pt(15, 5), true, false, {}},
        {"beyond B, lines", Pt(15, -5), Pt(15, 5), false, true, Pt(15, 0, 3)},
        {"parallel, segments", Pt(0, 1), Pt(10, 1), true, false, {}},
        {"parallel, lines", Pt(0, 1), Pt(10, 1), false, false, {}},
        {"collinear", Pt(2, 0), Pt(8, 0), false, false, {}},
        {"degenerate C-D", Pt(5, 0), Pt(5, 0), false, false, {}},
    };
    for (const IntersectionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The marker differs from every expected point, so the check below proves that a call
        // returning false wrote nothing.
        TAcadPoint p = Pt(-1, -2, -3);
        EXPECT_EQ(LineIntersection(a, b, c.c, c.d, c.withinSegments, p), c.met);
        if (c.met) {
            ExpectPoint(p, c.p.x, c.p.y, c.p.z, 0);
        } else {
            ExpectPoint(p, -1, -2, -3, 0);
        }
    }
}

TEST(LineIntersection, ResultMayOverwriteAnInput) {
    TAcadPoint a = Pt(0, 0, 3);
    // a is both the start of the first line and the output. The diagonals meet at (5, 5), which
    // comes out right only if no input coordinate is read after its slot has been overwritten.
    ASSERT_TRUE(LineIntersection(a, Pt(10, 10), Pt(0, 10), Pt(10, 0), true, a));
    ExpectPoint(a, 5, 5, 3, 0);
}

TEST(LineIntersection, NaNIsNeverAMeetingWithinSegments) {
    TAcadPoint p;
    EXPECT_FALSE(LineIntersection(Pt(kNaN, 0), Pt(10, 0), Pt(5, -5), Pt(5, 5), true, p));
    EXPECT_FALSE(LineIntersection(Pt(0, 0), Pt(10, 0), Pt(5, kNaN), Pt(5, 5), true, p));
}

TEST(PerpendicularFoot, FootOnTheLineWithOptionalSegmentCheck) {
    const TAcadPoint a = Pt(0, 0, 1);
    const TAcadPoint b = Pt(10, 0, 2);
    TAcadPoint f;
    EXPECT_TRUE(PerpendicularFoot(Pt(5, 7, 4), a, b, true, f));
    // The foot takes its z from the projected point, 4, not from the line's ends, 1 and 2.
    ExpectPoint(f, 5, 0, 4, 1e-12L);

    f = {};
    EXPECT_TRUE(PerpendicularFoot(Pt(15, 7, 4), a, b, false, f));
    ExpectPoint(f, 15, 0, 4, 1e-12L);
    // Cleared so that the foot left by the previous call cannot satisfy the check after this one.
    f = {};
    EXPECT_FALSE(PerpendicularFoot(Pt(15, 7, 4), a, b, true, f));
    ExpectPoint(f, 15, 0, 4, 1e-12L);  // set even when off the segment

    TAcadPoint slanted;
    // The projection parameter is (0 * 10 + 10 * 10) / 200 = 0.5, halfway along the slanted line.
    EXPECT_TRUE(PerpendicularFoot(Pt(0, 10), Pt(0, 0), Pt(10, 10), true, slanted));
    ExpectPoint(slanted, 5, 5, 0, 1e-9L);
}

TEST(PerpendicularFoot, CoincidentLinePointsGiveNoFoot) {
    TAcadPoint f = Pt(-1, -1, -1);
    // Coincident line points make the squared length 0, so there is nothing to project on, even
    // without the segment check. The output must stay as it was.
    EXPECT_FALSE(PerpendicularFoot(Pt(5, 7), Pt(3, 3), Pt(3, 3), false, f));
    ExpectPoint(f, -1, -1, -1, 0);
}

TEST(PerpendicularFoot, ResultMayOverwriteThePoint) {
    TAcadPoint p = Pt(5, 7, 4);
    // Same aliasing rule as for LineIntersection: the point being projected is also where the foot
    // is written.
    ASSERT_TRUE(PerpendicularFoot(p, Pt(0, 0), Pt(10, 0), true, p));
    ExpectPoint(p, 5, 0, 4, 1e-12L);
}

TEST(IsOnSegment, WithinTheToleranceOfTheTriangleInequality) {
    const TAcadPoint a = Pt(0, 0);
    const TAcadPoint b = Pt(10, 0);
    // The test is how much longer the way over the point is than the segment. A point 0.000001
    // beside the middle adds only about 2e-13 and passes; 0.00001 past the end adds 0.00002 and
    // fails, as does (5, 1), which adds about 0.2.
    EXPECT_TRUE(IsOnSegment(Pt(5, 0.000001L), a, b));
    EXPECT_TRUE(IsOnSegment(Pt(0, 0), a, b));
    EXPECT_TRUE(IsOnSegment(Pt(10, 0), a, b));
    EXPECT_FALSE(IsOnSegment(Pt(10.00001L, 0), a, b));
    EXPECT_FALSE(IsOnSegment(Pt(5, 1), a, b));
    EXPECT_FALSE(IsOnSegment(Pt(kNaN, 0), a, b));
}

TEST(SamePoint, StrictSquareBoxIgnoringZ) {
    // Each coordinate is compared on its own. The points are about 0.00127 apart, more than the
    // tolerance, yet match because neither difference reaches 0.001.
    EXPECT_TRUE(SamePoint(Pt(0, 0), Pt(0.0009L, -0.0009L), 0.001));
    // Coordinates arrive as doubles; a difference equal to the tolerance is not a match.
    EXPECT_FALSE(SamePoint(Pt(0, 0), Pt(0.001, 0), 0.001));
    EXPECT_FALSE(SamePoint(Pt(0, 0), Pt(0, -0.001), 0.001));
    EXPECT_TRUE(SamePoint(Pt(1, 1, 0), Pt(1, 1, 50), 0.001));
    EXPECT_FALSE(SamePoint(Pt(kNaN, 0), Pt(kNaN, 0), 0.001));
}

TEST(VertexAngle, UnsignedAngleUpToPi) {
    EXPECT_EQ(VertexAngle(Pt(1, 0), Pt(0, 0), Pt(0, 1)), static_cast<double>(kHalfPi));
    // Across the +x axis the two directions are near 0 and near 2*pi: the small angle wins.
    EXPECT_NEAR(VertexAngle(Pt(1, -0.1L), Pt(0, 0), Pt(1, 0.1L)), 2 * std::atan(0.1), 1e-15);
    EXPECT_EQ(VertexAngle(Pt(-1, 0), Pt(0, 0), Pt(1, 0)), static_cast<double>(kPi));
    // Coinciding points have no direction, yet the result is a plain 0 and not NaN.
    EXPECT_EQ(VertexAngle(Pt(0, 0), Pt(0, 0), Pt(0, 0)), 0);
    // A reflex corner reads as its mirror image.
    EXPECT_NEAR(VertexAngle(Pt(1, 0), Pt(0, 0), Pt(-1, -1)), 3 * std::atan(1.0), 1e-15);
}

TEST(TriangleApexes, TwoApexesLeftAndRightOfTheBase) {
    TAcadPoint r1, r2;
    // The apex lies (36 + 100 - 64) / 20 = 3.6 along the base and sqrt(36 - 12.96) = 4.8 off it.
    // Both apexes take the z of the first base point.
    ASSERT_EQ(TriangleApexes(Pt(0, 0, 5), Pt(10, 0), 6, 8, r1, r2), 2);
    ExpectPoint(r1, 3.6L, 4.8L, 5, 1e-12L);
    ExpectPoint(r2, 3.6L, -4.8L, 5, 1e-12L);
    EXPECT_NEAR(static_cast<double>(PointDistance(r1, Pt(10, 0))), 8, 1e-12);

    // The same on a turned base: R1 stays on the left of A->B.
    ASSERT_EQ(TriangleApexes(Pt(0, 0), Pt(0, 10), 6, 8, r1, r2), 2);
    ExpectPoint(r1, -4.8L, 3.6L, 0, 1e-12L);
    ExpectPoint(r2, 4.8L, 3.6L, 0, 1e-12L);
}

TEST(TriangleApexes, NoApexWhenTheSidesDoNotMakeATriangle) {
    struct Case {
        std::string name;
        double a, b;
        int result;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The return value is not simply a count of points written: 4 + 6 = 10 and 0 + 10 = 10 reach
    // exactly along the base and return 1, but the outputs stay untouched as they do for 0. Only a
    // result of 2 means that r1 and r2 may be used.
    const std::vector<Case> cases = {
        {"flat, sides reach along the base", 4, 6, 1},
        {"too short", 3, 4, 0},
        {"too long", 30, 4, 0},
        {"zero side", 0, 10, 1},
        {"NaN side", nan, 8, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TAcadPoint r1 = Pt(-1, -1, -1), r2 = Pt(-2, -2, -2);
        EXPECT_EQ(TriangleApexes(Pt(0, 0), Pt(10, 0), c.a, c.b, r1, r2), c.result);
        ExpectPoint(r1, -1, -1, -1, 0);
        ExpectPoint(r2, -2, -2, -2, 0);
    }
}

TEST(TriangleApexes, ResultMayOverwriteTheBase) {
    TAcadPoint a = Pt(0, 0);
    TAcadPoint b = Pt(10, 0);
    // Both base points are overwritten, so neither may be read again once the first apex has been
    // stored.
    ASSERT_EQ(TriangleApexes(a, b, 6, 8, a, b), 2);
    ExpectPoint(a, 3.6L, 4.8L, 0, 1e-12L);
    ExpectPoint(b, 3.6L, -4.8L, 0, 1e-12L);
}

TEST(Incenter, BisectorsMeetAtTheSamePointInEveryCornerOrder) {
    const TAcadPoint a = Pt(0, 0);
    const TAcadPoint b = Pt(3000, 0);
    const TAcadPoint c = Pt(0, 4000);
    const std::vector<std::vector<TAcadPoint>> orders = {{a, b, c}, {a, c, b}, {b, a, c},
                                                         {b, c, a}, {c, a, b}, {c, b, a}};
    for (const auto& o : orders) {
        // The sides are 3000, 4000 and 5000, so the inradius is (3000 + 4000 - 5000) / 2 = 1000,
        // and the center lies that far from both legs.
        const TAcadPoint m = Incenter(o[0], o[1], o[2]);
        ExpectPoint(m, 1000, 1000, 0, 1e-9L);
    }
    const TAcadPoint withZ = Incenter(Pt(0, 0, 7), Pt(3000, 0, 8), Pt(0, 4000, 9));
    // z is that of the first corner, not the average of 8.
    EXPECT_EQ(withZ.z, 7);
}

TEST(Incenter, FlatTriangleFallsBackToTheCentroid) {
    struct Case {
        std::string name;
        TAcadPoint p, q, r;
    };
    // In the slanted rows 3703.5 is three times 1234.5, just as 3000 is three times 1000, so the
    // corners are in line without lying on an axis. The first corner's z of 2 must also survive
    // the fallback, where an average would give 2 / 3.
    const std::vector<Case> cases = {
        {"on an axis", Pt(0, 0, 2), Pt(5000, 0), Pt(10000, 0)},
        {"slanted", Pt(0, 0, 2), Pt(1000, 1234.5L), Pt(3000, 3703.5L)},
        {"slanted, middle corner last", Pt(0, 0, 2), Pt(3000, 3703.5L), Pt(1000, 1234.5L)},
        {"two corners together", Pt(10, 10, 2), Pt(10, 10), Pt(40, 70)},
        {"all corners together", Pt(10, 10, 2), Pt(10, 10), Pt(10, 10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TAcadPoint m = Incenter(c.p, c.q, c.r);
        ExpectPoint(m, (c.p.x + c.q.x + c.r.x) / 3, (c.p.y + c.q.y + c.r.y) / 3, 2, 1e-9L);
    }
}

TEST(Incenter, ThinTriangleWithAnAreaGetsItsIncenter) {
    // 10 km long and 5 mm high: the corner lies five times the point tolerance off the base.
    const TAcadPoint p = Pt(0, 0), q = Pt(5000000, 0.005L), r = Pt(10000000, 0);
    // Each side is named after the corner opposite it, because the incenter is the average of the
    // corners weighted by those lengths. Its y is about 10000000 * 0.005 / 20000000 = 0.0025,
    // which tells it apart from the centroid.
    const long double a = PointDistance(q, r), b = PointDistance(r, p), c = PointDistance(p, q);
    const long double s = a + b + c;
    const TAcadPoint m = Incenter(p, q, r);
    // The bisectors' directions are rounded to doubles: along the 10 km a few units of slack.
    EXPECT_NEAR(static_cast<double>(m.x), static_cast<double>((a * p.x + b * q.x + c * r.x) / s),
                2);
    EXPECT_NEAR(static_cast<double>(m.y), static_cast<double>((a * p.y + b * q.y + c * r.y) / s),
                1e-5);
    EXPECT_GT(m.y, 0.002L);  // the centroid is at 0.00167
}

TEST(HasNoArea, CornerWithinThePointToleranceOfTheLongestSide) {
    struct Case {
        std::string name;
        TAcadPoint p, q, r;
        bool flat;
    };
    const long double nan = std::numeric_limits<long double>::quiet_NaN();
    // Flatness is judged by the height over the longest side, not by area: the corner 0.0009 off a
    // base of 70000 encloses 31.5 square units and is still flat. A NaN corner counts as flat, so
    // a caller that skips flat triangles skips it too.
    const std::vector<Case> cases = {
        {"real triangle", Pt(0, 0), Pt(10, 0), Pt(3, 4), false},
        {"corner 0.0009 off the base", Pt(0, 0), Pt(70000, 0), Pt(30000, 0.0009L), true},
        {"corner 0.0011 off the base", Pt(0, 0), Pt(70000, 0), Pt(30000, 0.0011L), false},
        {"corner 0.0009 off, longest side last", Pt(30000, 0.0009L), Pt(0, 0), Pt(70000, 0), true},
        {"two corners 3.4e-13 apart", Pt(71830, 0), Pt(71830 - 3.4e-13L, 0), Pt(0, 71830), true},
        {"all corners together", Pt(5, 5), Pt(5, 5), Pt(5, 5), true},
        {"NaN corner", Pt(0, 0), Pt(10, 0), Pt(nan, 4), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HasNoArea(c.p, c.q, c.r), c.flat);
    }
}

TEST(BaseAndHeight, LongestSideIsTheBaseWithTiesToTheEarlierSide) {
    struct Case {
        std::string name;
        TAcadTriangle t;
        TAcadPoint b1, b2, apex;
    };
    // With this height all three sides are 10, so the equilateral case has nothing but the order
    // of the sides to decide the base.
    const long double h = std::sqrt(3.0L) * 5;
    const std::vector<Case> cases = {
        {"p1-p2 longest", {Pt(0, 0), Pt(10, 0), Pt(3, 4)}, Pt(0, 0), Pt(10, 0), Pt(3, 4)},
        {"p2-p3 longest", {Pt(3, 4), Pt(0, 0), Pt(10, 0)}, Pt(0, 0), Pt(10, 0), Pt(3, 4)},
        {"p3-p1 longest", {Pt(10, 0), Pt(3, 4), Pt(0, 0)}, Pt(0, 0), Pt(10, 0), Pt(3, 4)},
        {"equilateral", {Pt(0, 0), Pt(10, 0), Pt(5, h)}, Pt(0, 0), Pt(10, 0), Pt(5, h)},
        {"p2-p3 and p3-p1 equal and longest",
         {Pt(0, 0), Pt(2, 0), Pt(1, 10)},
         Pt(2, 0),
         Pt(1, 10),
         Pt(0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TAcadPoint b1, b2, apex, foot;
        // b1, b2 and apex keep the triangle's own corner order, only rotated. When p3-p1 is
        // longest, b1 is p3, b2 is p1 and the apex is p2.
        BaseAndHeight(c.t, b1, b2, apex, foot);
        ExpectPoint(b1, c.b1.x, c.b1.y, 0, 0);
        ExpectPoint(b2, c.b2.x, c.b2.y, 0, 0);
        ExpectPoint(apex, c.apex.x, c.apex.y, 0, 0);
        // The foot lies on the base line, square to the apex.
        EXPECT_NEAR(static_cast<double>(Cross(b1, b2, foot)), 0, 1e-9);
        EXPECT_NEAR(static_cast<double>((apex.x - foot.x) * (b2.x - b1.x) +
                                        (apex.y - foot.y) * (b2.y - b1.y)),
                    0, 1e-9);
    }
}

TEST(BaseAndHeight, FootOfTheHeightTakesTheBaseStartsZ) {
    TAcadPoint b1, b2, apex, foot;
    BaseAndHeight({Pt(0, 0, 5), Pt(10, 0, 6), Pt(3, 4, 7)}, b1, b2, apex, foot);
    // Unlike PerpendicularFoot, which keeps the projected point's z, this foot gets the 5 of the
    // base start and not the apex's 7.
    ExpectPoint(foot, 3, 0, 5, 1e-12L);
    EXPECT_NEAR(static_cast<double>(PointDistance(apex, foot)), 4, 1e-12);
}

TEST(BaseAndHeight, CornersTogetherGiveZeroHeight) {
    TAcadPoint b1, b2, apex, foot;
    BaseAndHeight({Pt(4, 4, 1), Pt(4, 4, 2), Pt(4, 4, 3)}, b1, b2, apex, foot);
    ExpectPoint(foot, 4, 4, 1, 0);
    // The apex has z 3 and the foot z 1, but distance is measured in the plane, so the height is
    // still 0.
    EXPECT_EQ(PointDistance(apex, foot), 0);
}

TEST(BaseAndHeight, FlatTriangleHasItsFootAtTheApex) {
    TAcadPoint b1, b2, apex, foot;
    BaseAndHeight({Pt(0, 0), Pt(10, 0), Pt(4, 0)}, b1, b2, apex, foot);
    ExpectPoint(apex, 4, 0, 0, 0);
    ExpectPoint(foot, 4, 0, 0, 1e-12L);
}

}  // namespace
}  // namespace velmo
