/*
 * Checks TraceBoundary, which takes loose segments and arcs with a pick point and gives the
 * outline of the region around that point, and ArcOfBulge, which turns a polyline bulge into an
 * arc. The tests run tables of named cases, so a failure prints the name of its case. Ring and
 * Join build the linework; straight figures are compared exactly, while figures with arcs or small
 * gaps are compared through Near and then measured by TrueArea. Bulge i belongs to the side from
 * vertex i to the next one.
 */
#include "host/embedded/BoundaryTrace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace velmo::embedded {
namespace {

using Outline = std::vector<PlanePoint>;

std::vector<PlaneSegment> Ring(const Outline& points) {
    std::vector<PlaneSegment> segments;
    for (std::size_t i = 0; i < points.size(); ++i) {
        // The modulo closes the figure: with four points the last segment runs from point 3 to
        // point (3 + 1) % 4 = 0.
        segments.push_back({points[i], points[(i + 1) % points.size()]});
    }
    return segments;
}

// Takes `a` by value, so the list that Ring just built is extended and handed on.
std::vector<PlaneSegment> Join(std::vector<PlaneSegment> a, const std::vector<PlaneSegment>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Outlines must match vertex for vertex, which also fixes their start and direction: smallest y
// first, then smallest x, so (0, 0) comes before (10, 0). The pick selects between neighbours: (7,
// 2) lies under the diagonal y = x, so the triangle holding (10, 0) is expected. The line that
// ends loose at (5, 3) encloses nothing, but its foot (5, 0) stays in the outline.
TEST(TraceBoundary, TracesTheSmallestRegionAroundThePoint) {
    const Outline square{{0, 0}, {0, 10}, {10, 10}, {10, 0}};  // drawn clockwise
    const struct {
        const char* name;
        std::vector<PlaneSegment> segments;
        PlanePoint pick;
        Outline expected;
    } cases[] = {
        {"square drawn clockwise comes back counter-clockwise from its lowest left corner",
         Ring(square),
         {3, 4},
         {{0, 0}, {10, 0}, {10, 10}, {0, 10}}},
        {"a diagonal splits the square",
         Join(Ring(square), {{{0, 0}, {10, 10}}}),
         {7, 2},
         {{0, 0}, {10, 0}, {10, 10}}},
        {"lowest vertex first, the leftmost of equals",
         Ring({{5, 0}, {10, 5}, {5, 10}, {0, 5}}),
         {5, 5},
         {{5, 0}, {10, 5}, {5, 10}, {0, 5}}},
        {"a line that ends on the outline leaves its junction as a vertex",
         Join(Ring(square), {{{5, 0}, {5, 3}}}),
         {2, 8},
         {{0, 0}, {5, 0}, {10, 0}, {10, 10}, {0, 10}}},
        {"crossing lines are noded",
         {{{0, 2}, {10, 2}}, {{0, 8}, {10, 8}}, {{2, 0}, {2, 10}}, {{8, 0}, {8, 10}}},
         {5, 5},
         {{2, 2}, {8, 2}, {8, 8}, {2, 8}}},
        {"an island is not traced",
         Join(Ring(square), Ring({{4, 4}, {6, 4}, {6, 6}, {4, 6}})),
         {1, 1},
         {{0, 0}, {10, 0}, {10, 10}, {0, 10}}},
        {"inside the island the island is the region",
         Join(Ring(square), Ring({{4, 4}, {6, 4}, {6, 6}, {4, 6}})),
         {5, 5},
         {{4, 4}, {6, 4}, {6, 6}, {4, 6}}},
    };
    for (const auto& c : cases) {
        const auto traced = TraceBoundary(c.segments, c.pick);
        // A failed assert leaves the test here, before the empty optional is dereferenced below.
        ASSERT_TRUE(traced.has_value()) << c.name;
        EXPECT_EQ(traced->outline, c.expected) << c.name;
    }
}

TEST(TraceBoundary, GivesNothingOutsideEveryClosedRegion) {
    const Outline square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    const struct {
        const char* name;
        std::vector<PlaneSegment> segments;
        PlanePoint pick;
    } cases[] = {
        {"outside", Ring(square), {20, 5}},
        {"open figure", {{{0, 0}, {10, 0}}, {{10, 0}, {10, 10}}, {{10, 10}, {0, 10}}}, {5, 5}},
        {"no segments", {}, {0, 0}},
        {"only zero-length segments", {{{1, 1}, {1, 1}}}, {1, 1}},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(TraceBoundary(c.segments, c.pick).has_value()) << c.name;
    }
}

// The region's area: the chords by the coordinate method, each arc's segment added (or taken
// away) with its sign.
double TrueArea(const TracedBoundary& b) {
    double twice = 0.0;
    double segments = 0.0;
    const std::size_t n = b.outline.size();
    for (std::size_t i = 0; i < n; ++i) {
        const PlanePoint p = b.outline[i];
        const PlanePoint q = b.outline[(i + 1) % n];
        twice += p.x * q.y - q.x * p.y;
        // A straight side must be skipped: its sweep of 0 would make the radius infinite and the
        // sum NaN.
        if (b.bulges[i] != 0.0) {
            // A bulge is the tangent of a quarter of the sweep. With bulge 1 over a chord of 10,
            // theta is pi, r is 10 / 2 = 5 and the segment is 12.5 * pi, about 39.27. A negative
            // bulge gives a negative theta and so a negative segment.
            const double theta = 4 * std::atan(b.bulges[i]);
            const double r = Distance(p, q) / (2 * std::sin(std::abs(theta) / 2));
            segments += r * r / 2 * (theta - std::sin(theta));
        }
    }
    return twice / 2 + segments;
}

bool Near(PlanePoint a, PlanePoint b) {
    // Wider than the 1e-7 gaps in the cases, so a joined corner may sit at either of the two ends
    // that met.
    return Distance(a, b) < 1e-6;
}

TEST(TraceBoundary, JoinsEndsAndFollowsArcsAsACadDoes) {
    constexpr double pi = std::numbers::pi;
    // The last number is the sweep from the start angle, in radians, not an end angle.
    const PlaneArc topHalf{{5, 5}, 5, 0, pi};  // from (10,5) over the top to (0,5)
    const struct {
        const char* name;
        std::vector<PlaneSegment> segments;
        std::vector<PlaneArc> arcs;
        PlanePoint pick;
        std::vector<PlanePoint> outline;
        // The sign follows the direction of the outline, not that of the arc as given. In the last
        // case the arc runs from (0,10) to (10,10) but the outline passes it the other way, so its
        // quarter turn becomes -tan(pi / 8), and the area is 100 - 25 * (pi / 2 - 1), about 85.73.
        std::vector<double> bulges;
        double area;
    } cases[] = {
        {"a corner open by 1e-7 closes",
         {{{0, 0}, {10, 0}}, {{10, 0}, {10, 10}}, {{10, 10}, {0, 10}}, {{0, 10}, {0, 1e-7}}},
         {},
         {5, 5},
         {{0, 0}, {10, 0}, {10, 10}, {0, 10}},
         {0, 0, 0, 0},
         100},
        {"a side that stops 1e-7 short of another joins it",
         {{{0, 0}, {10, 0}},
          {{10, 0}, {10, 10}},
          {{10, 10}, {0, 10}},
          {{0, 10}, {0, 0}},
          {{5, 0}, {5, 10 - 1e-7}}},
         {},
         {2, 5},
         {{0, 0}, {5, 0}, {5, 10}, {0, 10}},
         {0, 0, 0, 0},
         50},
        {"a side drawn as an arc",
         {{{0, 0}, {10, 0}}, {{10, 0}, {10, 5}}, {{0, 5}, {0, 0}}},
         {topHalf},
         {5, 7},
         {{0, 0}, {10, 0}, {10, 5}, {0, 5}},
         {0, 0, 1, 0},
         50 + pi * 25 / 2},
        {"a circle inside the lot is an island",
         {{{0, 0}, {20, 0}}, {{20, 0}, {20, 20}}, {{20, 20}, {0, 20}}, {{0, 20}, {0, 0}}},
         {{{10, 10}, 3, 0, 2 * pi}},
         {2, 2},
         {{0, 0}, {20, 0}, {20, 20}, {0, 20}},
         {0, 0, 0, 0},
         400},
        {"inside the circle the circle is the region, as two half circles",
         {{{0, 0}, {20, 0}}, {{20, 0}, {20, 20}}, {{20, 20}, {0, 20}}, {{0, 20}, {0, 0}}},
         {{{10, 10}, 3, 0, 2 * pi}},
         {10, 10},
         {{7, 10}, {13, 10}},
         {1, 1},
         pi * 9},
        {"a line across a circle: the junctions stay, on the arc",
         {{{-20, 0}, {20, 0}}},
         {{{0, 0}, 10, 0, 2 * pi}},
         {0, 5},
         {{-10, 0}, {10, 0}},
         {0, 1},
         pi * 50},
        {"an arc turning clockwise along the outline takes a segment away",
         {{{0, 0}, {10, 0}}, {{10, 0}, {10, 10}}, {{0, 10}, {0, 0}}},
         {{{5, 15}, std::sqrt(50.0), 5 * pi / 4, pi / 2}},  // (0,10) to (10,10) below (5,15)
         {5, 3},
         {{0, 0}, {10, 0}, {10, 10}, {0, 10}},
         {0, 0, -std::tan(pi / 8), 0},
         100 - (25 * (pi / 2 - 1))},
    };
    for (const auto& c : cases) {
        const auto traced = TraceBoundary(c.segments, c.pick, c.arcs);
        ASSERT_TRUE(traced.has_value()) << c.name;
        // The sizes must agree before the loop indexes both lists.
        ASSERT_EQ(traced->outline.size(), c.outline.size()) << c.name;
        for (std::size_t i = 0; i < c.outline.size(); ++i) {
            EXPECT_TRUE(Near(traced->outline[i], c.outline[i]))
                << c.name << ": vertex " << i << " (" << traced->outline[i].x << ", "
                << traced->outline[i].y << ")";
            EXPECT_NEAR(traced->bulges[i], c.bulges[i], 1e-9) << c.name << ": bulge " << i;
        }
        // Ties vertices and bulges together. A corner moved by 1e-7 in a square of side 10 changes
        // the area by at most half of 1e-7 times the diagonal 14.1, about 7e-7, which stays inside
        // the limit.
        EXPECT_NEAR(TrueArea(*traced), c.area, 1e-6) << c.name;
    }
}

// The same square with a corner open by 1e-7 closes in the test above; here the gap is 0.002 and
// the figure stays open.
TEST(TraceBoundary, LeavesGapsWiderThanTheToleranceOpen) {
    const std::vector<PlaneSegment> segments{
        {{0, 0}, {10, 0}}, {{10, 0}, {10, 10}}, {{10, 10}, {0, 10}}, {{0, 10}, {0, 0.002}}};
    EXPECT_FALSE(TraceBoundary(segments, {5, 5}).has_value());
}

// All cases use the chord from (0,0) to (2,0). The sweep is 4 * atan(bulge) and the radius is 2 /
// (2 * sin(sweep / 2)), so a quarter circle gives the square root of 2. Its centre lies above the
// chord at (1,1); past a half circle the centre changes sides, to (1,-1).
TEST(ArcOfBulge, GivesTheArcOfAPolylineSegment) {
    constexpr double pi = std::numbers::pi;
    const struct {
        const char* name;
        double bulge;
        PlanePoint center;
        double radius;
        double sweep;
    } cases[] = {
        {"half circle counter-clockwise runs below the chord", 1, {1, 0}, 1, pi},
        {"half circle clockwise runs above it", -1, {1, 0}, 1, -pi},
        {"quarter circle", std::tan(pi / 8), {1, 1}, std::sqrt(2.0), pi / 2},
        {"three quarters", std::tan(3 * pi / 8), {1, -1}, std::sqrt(2.0), 3 * pi / 2},
    };
    for (const auto& c : cases) {
        const auto arc = ArcOfBulge({0, 0}, {2, 0}, c.bulge);
        ASSERT_TRUE(arc.has_value()) << c.name;
        EXPECT_TRUE(Near(arc->center, c.center)) << c.name;
        EXPECT_NEAR(arc->radius, c.radius, 1e-12) << c.name;
        EXPECT_NEAR(arc->sweep, c.sweep, 1e-12) << c.name;
    }
    // A bulge of 0 is a straight side, and a chord of no length fixes no circle, so neither gives
    // an arc.
    EXPECT_FALSE(ArcOfBulge({0, 0}, {2, 0}, 0).has_value());
    EXPECT_FALSE(ArcOfBulge({1, 1}, {1, 1}, 1).has_value());
}

}  // namespace
}  // namespace velmo::embedded
