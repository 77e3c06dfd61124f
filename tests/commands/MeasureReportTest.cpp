/*
 * Checks the report's calculations against figures worked out by hand: the circular segments that
 * bulged sides add to or take from an outline's area, and the narrowest corner of a triangle. The
 * arcs found for an outline also go into a report, so its total area is tested with the same
 * signs.
 */
#include "commands/MeasureReport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace velmo {
namespace {

constexpr double kPi = std::numbers::pi;

// A 20 × 10 rectangle (drawing units) whose right side carries an arc of bulge 1 (a half circle
// of radius 5), in either direction round.
TEST(ArcsOfOutline, SignsEachSegmentByWhetherItsArcBulgesOutOrCutsIn) {
    const double halfDisc = kPi * 25 / 2;
    const struct {
        const char* name;
        std::vector<TAcadPoint> outline;
        // Each bulge belongs to the side that starts at the vertex of the same index. The right
        // side therefore has index 1 counter-clockwise, from (20, 0), and index 2 clockwise, from
        // (20, 10).
        std::vector<double> bulges;
        double segment;
    } cases[] = {
        {"counter-clockwise, turning the same way: out",
         {{0, 0, 0}, {20, 0, 0}, {20, 10, 0}, {0, 10, 0}},
         {0, 1, 0, 0},
         halfDisc},
        {"counter-clockwise, turning against it: in",
         {{0, 0, 0}, {20, 0, 0}, {20, 10, 0}, {0, 10, 0}},
         {0, -1, 0, 0},
         -halfDisc},
        {"clockwise, turning clockwise: out",
         {{0, 0, 0}, {0, 10, 0}, {20, 10, 0}, {20, 0, 0}},
         {0, 0, -1, 0},
         halfDisc},
        {"clockwise, turning counter-clockwise: in",
         {{0, 0, 0}, {0, 10, 0}, {20, 10, 0}, {20, 0, 0}},
         {0, 0, 1, 0},
         -halfDisc},
    };
    for (const auto& c : cases) {
        const std::vector<ReportedArc> arcs = ArcsOfOutline(c.outline, c.bulges, 1.0);
        ASSERT_EQ(arcs.size(), 1u) << c.name;
        EXPECT_NEAR(arcs[0].segmentArea, c.segment, 1e-12) << c.name;
        EXPECT_NEAR(arcs[0].radius, 5, 1e-12) << c.name;
        EXPECT_NEAR(arcs[0].angle, kPi, 1e-12) << c.name;
        MeasureReport report;
        // The sign of a shoelace sum depends on the direction round; the absolute value is 200 for
        // both, so the total is about 239.27 or 160.73.
        report.outlineArea = std::abs(static_cast<double>(ShoelaceArea(c.outline)));
        report.arcs = arcs;
        EXPECT_NEAR(report.TrueArea(), 200 + c.segment, 1e-12) << c.name;
    }
    // The scale divides areas by its square.
    EXPECT_NEAR(ArcsOfOutline(cases[0].outline, cases[0].bulges, 10)[0].segmentArea, halfDisc / 100,
                1e-12);
}

TEST(SmallestAngle, IsTheNarrowestCornerInDegrees) {
    const struct {
        TAcadTriangle t;
        // For the 4 by 3 right triangle this is atan(3/4), about 36.87; three points in line give
        // 0.
        double degrees;
    } cases[] = {
        {{{0, 0, 0}, {1, 0, 0}, {0.5L, std::sqrt(3.0L) / 2, 0}}, 60},
        {{{0, 0, 0}, {4, 0, 0}, {4, 3, 0}}, std::atan2(3.0, 4.0) * 180 / kPi},
        {{{0, 0, 0}, {100, 0, 0}, {50, 3, 0}}, std::atan2(3.0, 50.0) * 180 / kPi},
        {{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, 0},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(SmallestAngle(c.t), c.degrees, 1e-9);
    }
}

}  // namespace
}  // namespace velmo
