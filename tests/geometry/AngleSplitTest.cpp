// The widest-angles split on lots as surveyors draw them: the triangles tile the outline, none is
// flat, the smallest angle is the best any triangulation of the outline's vertices reaches
// (found here by an exhaustive search over the diagonals), and the numbering follows the walk.

#include "geometry/AngleSplit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "geometry/EarSplit.h"
#include "tests/geometry/Outlines.h"

namespace velmo {
namespace {

using namespace velmo::test;

// Needed by the ear split alone; the widest-angles split takes no such argument.
constexpr double kViewSize = 100000;

// Angle at o between the directions to a and b, from the dot product over the two lengths.
// Rounding can push the ratio slightly past 1 or -1, where acos returns NaN, hence the clamp.
// Neither a nor b may coincide with o, or the division is 0 / 0.
long double AngleAt(const TAcadPoint& o, const TAcadPoint& a, const TAcadPoint& b) {
    const long double ux = a.x - o.x, uy = a.y - o.y, vx = b.x - o.x, vy = b.y - o.y;
    return std::acos(
        std::clamp((ux * vx + uy * vy) / (std::hypot(ux, uy) * std::hypot(vx, vy)), -1.0L, 1.0L));
}

long double SmallestAngleDegrees(const TAcadTriangle& t) {
    return std::min(
               {AngleAt(t.p1, t.p2, t.p3), AngleAt(t.p2, t.p3, t.p1), AngleAt(t.p3, t.p1, t.p2)}) *
           180 / kPi;
}

// The weakest triangle decides the value of a whole split. An empty list gives 180, so check that
// a split succeeded before reading anything into the result.
long double SmallestAngleDegrees(const std::vector<TAcadTriangle>& triangles) {
    long double smallest = 180;
    for (const TAcadTriangle& t : triangles) {
        smallest = std::min(smallest, SmallestAngleDegrees(t));
    }
    return smallest;
}

bool IsFlat(const TAcadTriangle& t) {
    const long double longest = std::max({std::hypot(t.p2.x - t.p1.x, t.p2.y - t.p1.y),
                                          std::hypot(t.p3.x - t.p2.x, t.p3.y - t.p2.y),
                                          std::hypot(t.p1.x - t.p3.x, t.p1.y - t.p3.y)});
    // Twice the area divided by the longest side is the height over it, so this calls a triangle
    // flat when that height is under 0.001. With a side of 70000 and a height of 0.0009, 63 is
    // less than 70: flat. The condition is negated so that NaN corners also count as flat.
    return !(longest > 0 && 2 * TriangleArea(t) >= 0.001L * longest);
}

// The best smallest angle (degrees) over every triangulation of the outline by its own vertices,
// with no flat triangle: over the diagonals i-j that stay inside and touch no other vertex, the
// best split of each sub-polygon i..j (every triangulation of i..j has one triangle on i-j).
long double BestSmallestAngleDegrees(const Outline& v) {
    const std::size_t n = v.size();
    const long double tolerance = 1e-6L;
    const auto usable = [&](std::size_t i, std::size_t j) {
        // Edges of the outline, including the closing one from the last vertex to the first, are
        // sides of the polygon and not diagonals, so they need no tests.
        if (j == i + 1 || (i == 0 && j == n - 1)) {
            return true;
        }
        const TAcadPoint m{(v[i].x + v[j].x) / 2, (v[i].y + v[j].y) / 2, 0};
        if (!InsideOrOnBoundary(m, v, tolerance)) {
            return false;
        }
        for (std::size_t k = 0; k < n; ++k) {
            // The same 0.001 as in IsFlat. A diagonal passing this close to another vertex would
            // all but touch the outline there.
            if (k != i && k != j && SegmentDistance(v[k], v[i], v[j]) < 0.001L) {
                return false;  // runs through a vertex
            }
            if (CrossProperly(v[i], v[j], v[k], v[(k + 1) % n], tolerance)) {
                return false;
            }
        }
        // Along an edge without crossing it, yet outside: the midpoint test catches that.
        return true;
    };
    // best[i][j] is the best smallest angle for the sub-polygon i..j, and -1 means that it has no
    // valid split. An outline edge has nothing to split; its 180 is never below a triangle's
    // smallest angle, so it cannot lower a minimum.
    std::vector<std::vector<long double>> best(n, std::vector<long double>(n, -1));
    for (std::size_t i = 0; i + 1 < n; ++i) {
        best[i][i + 1] = 180;
    }
    // Sub-polygons are filled from short to long, because i..j needs i..k and k..j finished first.
    // With five vertices, best[0][4] reads best[0][2] and best[2][4].
    for (std::size_t gap = 2; gap < n; ++gap) {
        for (std::size_t i = 0; i + gap < n; ++i) {
            const std::size_t j = i + gap;
            if (!usable(i, j)) {
                continue;
            }
            for (std::size_t k = i + 1; k < j; ++k) {
                const TAcadTriangle t{v[i], v[k], v[j]};
                // IsFlat has to come before the angle is taken below: it also rejects triangles
                // with coinciding corners, for which AngleAt would divide by zero.
                if (best[i][k] < 0 || best[k][j] < 0 || IsFlat(t)) {
                    continue;
                }
                // k is the third corner of the triangle on i-j. The split is as good as the worst
                // of that triangle and the two parts beside it, and the best k wins. In a square,
                // k = 1 on side 0-3 gives min(180, 45, 45) = 45.
                best[i][j] = std::max(best[i][j],
                                      std::min({best[i][k], best[k][j], SmallestAngleDegrees(t)}));
            }
        }
    }
    // The sub-polygon from the first vertex to the last is the whole outline. The result is -1 if
    // it has no split without flat triangles.
    return best[0][n - 1];
}

long double Area(const std::vector<TAcadTriangle>& triangles) {
    long double sum = 0;
    for (const TAcadTriangle& t : triangles) {
        sum += TriangleArea(t);
    }
    return sum;
}

struct Lot {
    std::string name;
    Outline outline;
};

// Ten-vertex lots on which the ear split leaves slivers, with smallest angles of 1.9 and 0.07
// degrees, where another split of the same vertices has none under 20.
const Outline kSliverLot = Polygon({{28425.213, 1425.412},
                                    {25184.541, 14136.166},
                                    {5120.093, 17693.060},
                                    {-12161.419, 17921.943},
                                    {-29828.655, 6933.626},
                                    {-28534.843, -6206.661},
                                    {-18806.405, -12452.702},
                                    {-7176.924, -18793.087},
                                    {9870.543, -16792.041},
                                    {22831.492, -8365.477}});
const Outline kNeedleLot = Polygon({{25791.745, 2353.150},
                                    {14135.713, 13141.450},
                                    {4567.807, 21946.561},
                                    {-13326.368, 16645.158},
                                    {-23780.076, 9834.657},
                                    {-32307.226, -4225.187},
                                    {-19184.749, -14188.449},
                                    {-5387.872, -19159.404},
                                    {11317.125, -14929.674},
                                    {26045.682, -9832.370}});

// The lots vary what must not matter: stored direction, turning, distance from the origin and
// extra vertices along straight edges. Concave shapes are included because there some diagonals
// run outside.
std::vector<Lot> Lots() {
    const Outline lShape =
        Polygon({{0, 0}, {30000, 0}, {30000, 12000}, {12000, 12000}, {12000, 40000}, {0, 40000}});
    const Outline tShape = Polygon({{10000, 0},
                                    {20000, 0},
                                    {20000, 20000},
                                    {30000, 20000},
                                    {30000, 30000},
                                    {0, 30000},
                                    {0, 20000},
                                    {10000, 20000}});
    const Outline rectangle = Polygon({{0, 0}, {20000, 0}, {20000, 35000}, {0, 35000}});
    std::vector<Lot> lots = {
        {"triangle", Polygon({{0, 0}, {10000, 0}, {3000, 7000}})},
        {"rectangle", rectangle},
        {"rectangle_clockwise", Reversed(rectangle)},
        {"l_shape_turned", Placed(lShape, -31250.5L, 48120.25L, 17)},
        {"t_shape", tShape},
        {"t_shape_clockwise_far_from_origin",
         Reversed(Placed(tShape, 12345678.9L, -87654321.2L, 121))},
        {"rectangle_with_boundary_marks", WithBoundaryMarks(rectangle, 3)},
        {"sliver_lot", kSliverLot},
        {"needle_lot", kNeedleLot},
        {"needle_lot_clockwise_turned",
         Reversed(Placed(kNeedleLot, 61250.125L, -18120.75L, 33.3L))},
        {"wandering_lot_10", WanderingLot(10, 30000, 10)},
        {"wandering_lot_12_clockwise", Reversed(WanderingLot(12, 30000, 12))},
        {"wandering_lot_14", WanderingLot(14, 30000, 14)},
    };
    Outline twins = rectangle;
    // Adds a vertex just before the corner (20000, 0). The gap is below what a double can hold at
    // this size, so it exists only where long double is wider; elsewhere the two vertices are
    // equal. Either way they have to be merged before splitting.
    twins.insert(twins.begin() + 1, TAcadPoint{20000 - 3.4e-13L, 0, 0});
    lots.push_back({"two_vertices_3.4e-13_apart", twins});
    return lots;
}

// One call of the split's callback: the ends of a diagonal and the triangle reported with it.
struct Cut {
    TAcadPoint from, to;
    TAcadTriangle triangle;
};

struct RecordedRun {
    EarSplitResult result;
    std::vector<Cut> cuts;
};

// Runs the split and keeps the callback's arguments in call order, so that the tests can compare
// the reported cuts with the returned triangles.
RecordedRun SplitRecorded(const Outline& outline) {
    RecordedRun run;
    run.result = SplitWidestAngles(
        outline, [&](const TAcadPoint& from, const TAcadPoint& to, const TAcadTriangle& t) {
            run.cuts.push_back({from, to, t});
        });
    return run;
}

// Exact on purpose: corners of a split must be the outline's own vertices, not recomputed points
// near them. z is left out and checked by a test of its own.
bool Same(const TAcadPoint& a, const TAcadPoint& b) {
    return a.x == b.x && a.y == b.y;
}

// Returns v.size() when no vertex matches, so callers compare with the size before using the
// result as an index.
std::size_t IndexOf(const TAcadPoint& p, const Outline& v) {
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (Same(p, v[i])) {
            return i;
        }
    }
    return v.size();
}

TEST(SplitWidestAngles, TilesTheOutlineWithTheWidestSmallestAngle) {
    for (const Lot& lot : Lots()) {
        SCOPED_TRACE(lot.name);
        // The expected counts come from the merged outline, because vertices that match are one
        // corner to the split.
        const Outline v = MergeMatchingVertices(lot.outline);
        const RecordedRun run = SplitRecorded(lot.outline);
        ASSERT_TRUE(run.result.succeeded);
        const std::vector<TAcadTriangle>& triangles = run.result.triangles;
        // A polygon of n vertices always splits into n - 2 triangles by n - 3 diagonals: the L
        // shape with 6 vertices gives 4 triangles and 3 cuts.
        ASSERT_EQ(triangles.size(), v.size() - 2);
        ASSERT_EQ(run.cuts.size(), v.size() - 3);

        const long double area = std::fabs(TwiceSignedArea(v)) / 2;
        // The slack is relative, as the lots are large: the rectangle of 20000 by 35000 has an
        // area of 7e8 and is allowed 0.7. Overlaps or gaps would change the sum; the diagonal
        // checks below cover the rest.
        EXPECT_LE(std::fabs(Area(triangles) - area), 1e-9L * area);
        for (const TAcadTriangle& t : triangles) {
            EXPECT_FALSE(IsFlat(t));
            // Holds for lots stored clockwise as well, so the output's direction does not depend
            // on the input's.
            EXPECT_GT(Cross(t.p1, t.p2, t.p3), 0) << "corners counter-clockwise";
            for (const TAcadPoint& p : {t.p1, t.p2, t.p3}) {
                EXPECT_LT(IndexOf(p, v), v.size()) << "a corner that is not a vertex";
            }
        }
        // Each diagonal once, inside the outline, and a side of the triangle it comes with.
        std::set<std::pair<std::size_t, std::size_t>> diagonals;
        for (const Cut& cut : run.cuts) {
            const std::size_t a = IndexOf(cut.from, v), b = IndexOf(cut.to, v);
            // The smaller index goes first, so a diagonal reported again from its other end is
            // also caught as a repeat.
            EXPECT_TRUE(diagonals.insert({std::min(a, b), std::max(a, b)}).second);
            const TAcadPoint m{(cut.from.x + cut.to.x) / 2, (cut.from.y + cut.to.y) / 2, 0};
            EXPECT_TRUE(InsideOrOnBoundary(m, v, 1e-6L));
            for (std::size_t i = 0; i < v.size(); ++i) {
                EXPECT_FALSE(CrossProperly(cut.from, cut.to, v[i], v[(i + 1) % v.size()], 1e-6L));
            }
            const TAcadTriangle& t = cut.triangle;
            // The three alternatives are the sides in the triangle's own corner order. A cut
            // reported from to to from, against that order, would fail.
            EXPECT_TRUE((Same(cut.from, t.p1) && Same(cut.to, t.p2)) ||
                        (Same(cut.from, t.p2) && Same(cut.to, t.p3)) ||
                        (Same(cut.from, t.p3) && Same(cut.to, t.p1)));
        }
        // The split need not be the same one the search finds, since several can tie; only the
        // smallest angle has to agree.
        EXPECT_NEAR(static_cast<double>(SmallestAngleDegrees(triangles)),
                    static_cast<double>(BestSmallestAngleDegrees(v)), 1e-9);
    }
}

TEST(SplitWidestAngles, SliverLotsOfTheEarSplitGetWideAngles) {
    for (const Lot& lot : Lots()) {
        SCOPED_TRACE(lot.name);
        const EarSplitResult ears = SplitIntoTriangles(lot.outline, kViewSize, nullptr);
        const EarSplitResult angles = SplitWidestAngles(lot.outline, nullptr);
        ASSERT_TRUE(angles.succeeded);
        // The ear split may fail on a lot, and then there is nothing to compare. The slack of 1e-9
        // degrees absorbs rounding where both methods reach the same angle.
        if (ears.succeeded) {
            EXPECT_GE(SmallestAngleDegrees(angles.triangles) + 1e-9L,
                      SmallestAngleDegrees(ears.triangles));
        }
    }
    struct Case {
        std::string name;
        Outline outline;
        long double earsBelow;
    };
    // earsBelow confirms that the ear split still leaves the slivers. If it stopped doing so,
    // these lots would no longer show a difference between the methods.
    for (const Case& c :
         {Case{"sliver lot", kSliverLot, 2}, Case{"needle lot", kNeedleLot, 0.1L}}) {
        SCOPED_TRACE(c.name);
        const EarSplitResult ears = SplitIntoTriangles(c.outline, kViewSize, nullptr);
        ASSERT_TRUE(ears.succeeded);
        EXPECT_LT(SmallestAngleDegrees(ears.triangles), c.earsBelow);
        EXPECT_GT(SmallestAngleDegrees(SplitWidestAngles(c.outline, nullptr).triangles), 20);
    }
}

TEST(SplitWidestAngles, NumbersTrianglesAlongTheWalkFromTheLowestLeftmostVertex) {
    // A convex hexagon stored clockwise from its top vertex; its lowest vertices are (10, 0) and
    // (20, 0), so the walk starts at (10, 0) and goes counter-clockwise.
    const Outline hexagon = Polygon({{15, 30}, {28, 20}, {20, 0}, {10, 0}, {2, 20}});
    const EarSplitResult r = SplitWidestAngles(hexagon, nullptr);
    ASSERT_TRUE(r.succeeded);
    ASSERT_EQ(r.triangles.size(), 3u);
    // Walk: 0 (10,0), 1 (20,0), 2 (28,20), 3 (15,30), 4 (2,20). Each triangle's corners are in
    // walk order; triangles by their first corner, then their second.
    std::vector<std::vector<std::size_t>> corners;
    const Outline walk = Polygon({{10, 0}, {20, 0}, {28, 20}, {15, 30}, {2, 20}});
    for (const TAcadTriangle& t : r.triangles) {
        corners.push_back({IndexOf(t.p1, walk), IndexOf(t.p2, walk), IndexOf(t.p3, walk)});
    }
    // Strictly rising indices rule out a corner used twice and a triangle starting partway round
    // its corners, such as 3, 4, 0.
    for (const auto& c : corners) {
        EXPECT_LT(c[0], c[1]);
        EXPECT_LT(c[1], c[2]);
    }
    EXPECT_TRUE(std::is_sorted(corners.begin(), corners.end()));
    // The lowest, leftmost vertex is a corner of the first triangle, so numbering starts where the
    // walk does.
    EXPECT_EQ(corners.front()[0], 0u);

    // The same outline stored another way round and from another vertex numbers the same.
    const EarSplitResult again = SplitWidestAngles(Reversed(walk), nullptr);
    ASSERT_EQ(again.triangles.size(), r.triangles.size());
    for (std::size_t i = 0; i < r.triangles.size(); ++i) {
        EXPECT_TRUE(Same(again.triangles[i].p1, r.triangles[i].p1));
        EXPECT_TRUE(Same(again.triangles[i].p2, r.triangles[i].p2));
        EXPECT_TRUE(Same(again.triangles[i].p3, r.triangles[i].p3));
    }
}

TEST(SplitWidestAngles, ZIsCarriedAlong) {
    Outline v = Polygon({{0, 0}, {10000, 0}, {10000, 10000}, {0, 10000}});
    for (std::size_t i = 0; i < v.size(); ++i) {
        // Gives the vertices z values 1 to 4, all different, so a corner carrying another vertex's
        // z is noticed. IndexOf matches by x and y alone, which keeps the lookup independent of
        // the value under test.
        v[i].z = static_cast<long double>(i + 1);
    }
    const EarSplitResult r = SplitWidestAngles(v, nullptr);
    ASSERT_TRUE(r.succeeded);
    for (const TAcadTriangle& t : r.triangles) {
        for (const TAcadPoint& p : {t.p1, t.p2, t.p3}) {
            EXPECT_EQ(p.z, v[IndexOf(p, v)].z);
        }
    }
}

TEST(SplitWidestAngles, OutlinesWithoutAnAreaOrThatCrossThemselvesFail) {
    const long double nan = std::numeric_limits<long double>::quiet_NaN();
    // The bow tie's two halves turn opposite ways and cancel to a signed area of 0, although each
    // encloses something. The vertices lying together differ by only 0.0001, so that row has no
    // usable triangle even though its points are not all equal.
    const std::vector<std::pair<std::string, Outline>> cases = {
        {"empty", {}},
        {"two vertices", Polygon({{0, 0}, {5, 5}})},
        {"three vertices in a line", Polygon({{0, 0}, {5, 0}, {10, 0}})},
        {"all vertices on a line", Polygon({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}})},
        {"all vertices together", Polygon({{5, 5}, {5, 5.0001}, {5, 5}})},
        {"bow tie", Polygon({{0, 0}, {10, 10}, {10, 0}, {0, 10}})},
        {"NaN vertex", {{0, 0, 0}, {10, 0, 0}, {nan, nan, 0}, {0, 10, 0}}},
    };
    for (const auto& [name, v] : cases) {
        SCOPED_TRACE(name);
        const RecordedRun run = SplitRecorded(v);
        EXPECT_FALSE(run.result.succeeded);
        EXPECT_TRUE(run.result.triangles.empty());
        // No cut may be reported before the split is known to succeed, so a caller that acts on
        // each cut has nothing to undo after a failure.
        EXPECT_TRUE(run.cuts.empty());
    }
}

}  // namespace
}  // namespace velmo
