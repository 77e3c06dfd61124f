/*
 * Checks the ear splitter from its small helpers up to the whole split, using outlines whose
 * results can be worked out by hand. The helper tests fix the rules the split rests on: wrapped
 * indices, a coordinate tolerance near 0.001, ray counting, and the conditions for cutting along a
 * diagonal. The tests of the whole split go through Split, which collects each cut the callback
 * reports beside the returned triangles, so that ExpectCutsMatchTriangles can compare the two
 * lists. Tests that depend on which corner is cut first also fix the exact order of triangles and
 * of their corners.
 */
#include "geometry/EarSplit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/geometry/Outlines.h"

namespace velmo {
namespace {

using ear_split::DiagonalCrossesOutline;
using ear_split::IsInsideOutline;
using ear_split::IsListedPoint;
using ear_split::IsValidEar;
using ear_split::RemoveVertex;
using ear_split::VertexAt;
using test::Outline;
using test::Polygon;

TAcadPoint Pt(long double x, long double y, long double z = 0) {
    return {x, y, z};
}

// Compares exactly and ignores z, so a test notices when a vertex was replaced by a neighbour
// within the tolerance. A NaN coordinate is unequal even to itself.
bool Same(const TAcadPoint& a, const TAcadPoint& b) {
    return a.x == b.x && a.y == b.y;
}

::testing::AssertionResult SameTriangle(const TAcadTriangle& t, const TAcadPoint& p1,
                                        const TAcadPoint& p2, const TAcadPoint& p3) {
    // The corners must come in the given order; the same triangle starting at another corner
    // counts as different.
    if (Same(t.p1, p1) && Same(t.p2, p2) && Same(t.p3, p3)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "triangle (" << double(t.p1.x) << "," << double(t.p1.y) << ") (" << double(t.p2.x)
           << "," << double(t.p2.y) << ") (" << double(t.p3.x) << "," << double(t.p3.y) << ")";
}

// One callback report: the ends of the diagonal and the triangle it cuts off.
struct Cut {
    TAcadPoint from, to;
    TAcadTriangle ear;
};

// Runs the split and records the reported cuts.
struct RecordedSplit {
    EarSplitResult result;
    std::vector<Cut> cuts;
};

// The view size limits how far the inside test's ray reaches. The default of 1000 is far longer
// than the finite outlines used with it are tall, so there the ray length does not decide the
// outcome.
RecordedSplit Split(const Outline& outline, double viewSize = 1000) {
    RecordedSplit r;
    r.result = SplitIntoTriangles(
        outline, viewSize,
        [&](const TAcadPoint& from, const TAcadPoint& to, const TAcadTriangle& ear) {
            // Reports are appended while the split is still running; the result is stored only
            // after it returns.
            r.cuts.push_back({from, to, ear});
        });
    return r;
}

// Every reported cut is the triangle at the same place in the list, and its diagonal joins the
// triangle's first and last corners.
void ExpectCutsMatchTriangles(const RecordedSplit& r) {
    // The last triangle of a successful split is what remains after the final cut, so it has no
    // report. A square gives two triangles and one cut. A split that gave up has no such
    // remainder, and its triangles are all ears.
    const std::size_t ears = r.result.triangles.size() - (r.result.succeeded ? 1 : 0);
    // A mismatch leaves this helper at once, so the loop below cannot index past the triangles.
    // The calling test still goes on.
    ASSERT_EQ(r.cuts.size(), ears);
    for (std::size_t i = 0; i < r.cuts.size(); ++i) {
        SCOPED_TRACE(i);
        const TAcadTriangle& t = r.result.triangles[i];
        EXPECT_TRUE(SameTriangle(r.cuts[i].ear, t.p1, t.p2, t.p3));
        EXPECT_TRUE(Same(r.cuts[i].from, t.p1));
        EXPECT_TRUE(Same(r.cuts[i].to, t.p3));
    }
}

// Neighbours of a corner are reached by index - 1 and index + 1, so indices outside the range must
// wrap modulo the count. With a count of 4, -5 becomes 3 and 9 becomes 1; the plain % operator
// would give -1 for the first.
TEST(VertexAt, IndicesWrapBothWays) {
    const Outline v = Polygon({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {9, 9}});
    struct Case {
        std::ptrdiff_t index;
        long double x;
    };
    // The outline has five points but only the first four count.
    for (const Case c : {Case{0, 0}, Case{3, 3}, Case{4, 0}, Case{-1, 3}, Case{-2, 2}, Case{-4, 0},
                         Case{-5, 3}, Case{9, 1}}) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(VertexAt(v, 4, c.index).x, c.x);
    }
    // A count of zero leaves nothing to wrap around, and a count above the outline's size would
    // read past its end. Both are rejected with an exception.
    EXPECT_THROW(VertexAt(v, 0, 0), std::invalid_argument);
    EXPECT_THROW(VertexAt({}, 3, 1), std::invalid_argument);
}

TEST(IsListedPoint, MatchesWithinTheToleranceAmongTheFirstEntries) {
    const Outline list = Polygon({{0, 0}, {10, 10}, {20, 20}});
    // Each coordinate is off by 0.0009, which is a distance of about 0.0013. It still matches, so
    // the tolerance applies to x and y separately and not to the distance.
    EXPECT_TRUE(IsListedPoint(Pt(10.0009L, 9.9991L), list, 2));
    // A difference of 0.001 in a single coordinate is already too much.
    EXPECT_FALSE(IsListedPoint(Pt(10.001L, 10), list, 2));
    // The point is in the list, but at index 2, beyond the two entries that count.
    EXPECT_FALSE(IsListedPoint(Pt(20, 20), list, 2));
    EXPECT_TRUE(IsListedPoint(Pt(20, 20), list, 3));
    EXPECT_FALSE(IsListedPoint(Pt(0, 0), list, 0));
}

TEST(RemoveVertex, RemovesTheFirstMatchAndClosesTheGap) {
    Outline v = Polygon({{0, 0}, {5, 5}, {1, 1}, {5, 5}, {2, 2}, {7, 7}});
    // The first (5, 5) goes and its twin at index 3 moves down to index 2. The return value is the
    // new count of vertices in use, 5 - 1 = 4.
    EXPECT_EQ(RemoveVertex(Pt(5.0005L, 5), v, 5), 4u);
    EXPECT_TRUE(Same(v[1], Pt(1, 1)));
    EXPECT_TRUE(Same(v[2], Pt(5, 5)));
    EXPECT_TRUE(Same(v[3], Pt(2, 2)));

    // No match among the counted vertices: nothing changes.
    const Outline before = v;
    // (7, 7) is no longer among the first four vertices, so the count comes back as it was.
    EXPECT_EQ(RemoveVertex(Pt(7, 7), v, 4), 4u);
    for (std::size_t i = 0; i < v.size(); ++i) {
        EXPECT_TRUE(Same(v[i], before[i]));
    }
    // The point may be one of the outline's own entries.
    EXPECT_EQ(RemoveVertex(v[0], v, 4), 3u);
    EXPECT_TRUE(Same(v[0], Pt(1, 1)));
}

struct InsideCase {
    std::string name;
    Outline outline;
    TAcadPoint point;
    long double rayLength;
    bool inside;
};

// The ray runs upward from the point, and an odd number of crossings means inside. An edge met at
// its end adds a half, and the sum is rounded up before its parity is taken: 1.5 becomes 2, which
// is outside.
TEST(IsInsideOutline, CountsHalfHitsAtEdgeEndsAndRoundsHalvesUp) {
    const Outline square = Polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    const Outline diamond = Polygon({{0, -10}, {10, 0}, {0, 10}, {-10, 0}});
    // A notch whose lowest vertex (0, 5) lies right above the test points.
    const Outline notched = Polygon({{-10, 0}, {10, 0}, {10, 10}, {0, 5}, {-10, 10}});
    // For the square, (5, 5) meets only the top edge, one hit, and is inside. (5, -5) meets the
    // bottom and the top edge, two hits, and is outside. (15, 5) and (5, 15) meet none.
    const std::vector<InsideCase> cases = {
        {"square, inside", square, Pt(5, 5), 100, true},
        {"square, beside", square, Pt(15, 5), 100, false},
        {"square, below", square, Pt(5, -5), 100, false},
        {"square, above", square, Pt(5, 15), 100, false},
        // One edge ends at (0, 10), the next starts there: a single half, rounded up to one.
        {"diamond, ray through the top vertex", diamond, Pt(0, 0), 100, true},
        // Two halves make one crossing: the point below is taken as inside.
        {"diamond, ray through both vertices", diamond, Pt(0, -20), 100, true},
        // One full hit and one half make two crossings.
        {"notch, ray through an edge and a vertex", notched, Pt(0, -5), 100, false},
        {"notch, ray through a vertex", notched, Pt(0, 2), 100, true},
        // Edges farther above than the ray reaches are not seen.
        {"square, ray too short", square, Pt(5, 5), 4, false},
        {"square, ray just long enough", square, Pt(5, 5), 5, true},
        {"square, no ray", square, Pt(5, 5), 0, false},
        {"NaN point", square, Pt(std::numeric_limits<long double>::quiet_NaN(), 5), 100, false},
    };
    for (const InsideCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsInsideOutline(c.point, c.outline, c.outline.size(), c.rayLength), c.inside);
    }
}

TEST(DiagonalCrossesOutline, HitsNearTheDiagonalsEndsDoNotCount) {
    const Outline l = Polygon({{0, 0}, {20, 0}, {20, 10}, {10, 10}, {10, 20}, {0, 20}});
    // The diagonal follows y = 20 - x / 2 and so meets the edge from (10, 10) to (10, 20) at (10,
    // 15), well away from both ends.
    EXPECT_TRUE(DiagonalCrossesOutline(Pt(20, 10), Pt(0, 20), l, l.size()));
    // An ear's diagonal ends on vertices and so touches the edges that meet there. If those
    // touches counted, no ear could be cut.
    EXPECT_FALSE(DiagonalCrossesOutline(Pt(0, 0), Pt(10, 10), l, l.size()));
    EXPECT_FALSE(DiagonalCrossesOutline(Pt(20, 0), Pt(10, 10), l, l.size()));
    // Ends a hair beyond the vertices: hits within 0.001 of an end do not count, farther ones do.
    EXPECT_FALSE(
        DiagonalCrossesOutline(Pt(-0.0005L, -0.0005L), Pt(10.0005L, 10.0005L), l, l.size()));
    // The edges at the origin are now hit about 0.014 from the diagonal's end, outside the margin.
    EXPECT_TRUE(DiagonalCrossesOutline(Pt(-0.01L, -0.01L), Pt(10, 10), l, l.size()));
    EXPECT_TRUE(DiagonalCrossesOutline(Pt(0, 0), Pt(10.01L, 10.01L), l, l.size()));
    // A diagonal passing through the reflex vertex crosses both of its edges there.
    EXPECT_TRUE(DiagonalCrossesOutline(Pt(20, 0), Pt(0, 20), l, l.size()));
}

// The first outline passed is what is left after earlier cuts, the second the full original. A
// diagonal has to hold against both.
TEST(IsValidEar, TestsTheDiagonalAgainstBothOutlines) {
    const Outline l = Polygon({{0, 0}, {20, 0}, {20, 10}, {10, 10}, {10, 20}, {0, 20}});
    EXPECT_TRUE(IsValidEar(Pt(0, 0), Pt(10, 10), l, l.size(), l, l.size(), 100));
    // This diagonal spans the notch and touches the outline only at its ends, so the crossing test
    // alone would let it through.
    EXPECT_FALSE(IsValidEar(Pt(20, 10), Pt(10, 20), l, l.size(), l, l.size(), 100));  // outside
    EXPECT_FALSE(IsValidEar(Pt(20, 0), Pt(0, 20), l, l.size(), l, l.size(), 100));    // crosses

    // Inside what remains once the reflex corner is gone, but not inside the full outline.
    const Outline remaining = Polygon({{0, 0}, {20, 0}, {20, 10}, {10, 20}, {0, 20}});
    EXPECT_TRUE(IsValidEar(Pt(20, 0), Pt(10, 20), remaining, remaining.size(), remaining,
                           remaining.size(), 100));
    // The diagonal meets the full outline's edge from (20, 10) to (10, 10) at (15, 10), although
    // nothing in the remaining outline is in its way.
    EXPECT_FALSE(IsValidEar(Pt(20, 0), Pt(10, 20), remaining, remaining.size(), l, l.size(), 100));
    // A view too small for the ray to reach the top edge.
    EXPECT_FALSE(IsValidEar(Pt(0, 0), Pt(10, 10), l, l.size(), l, l.size(), 1));
}

// The outline is closed, so its last vertex is also a neighbour of its first and is dropped when
// the two match.
TEST(MergeMatchingVertices, EachRunOfMatchingVerticesKeepsItsFirst) {
    struct Case {
        std::string name;
        Outline outline;
        Outline merged;
    };
    // In the creeping run 10.0006 is dropped, being 0.0006 from the kept 10. 10.0012 is only
    // 0.0006 from the dropped vertex but 0.0012 from the kept one, so it stays.
    const std::vector<Case> cases = {
        {"nothing to merge", Polygon({{0, 0}, {10, 0}, {10, 10}}),
         Polygon({{0, 0}, {10, 0}, {10, 10}})},
        {"twin 3.4e-13 apart",
         {Pt(0, 0), Pt(10, 0), Pt(10 - 3.4e-13L, 0), Pt(10, 10)},
         Polygon({{0, 0}, {10, 0}, {10, 10}})},
        {"last repeats the first", Polygon({{0, 0}, {10, 0}, {10, 10}, {0.0005, 0}}),
         Polygon({{0, 0}, {10, 0}, {10, 10}})},
        // Each vertex is compared with the one kept, so a creeping run does not drift away.
        {"creeping run", Polygon({{0, 0}, {10, 0}, {10.0006, 0}, {10.0012, 0}, {10, 10}}),
         Polygon({{0, 0}, {10, 0}, {10.0012, 0}, {10, 10}})},
        {"0.0011 apart is apart", Polygon({{0, 0}, {10, 0}, {10.0011, 0}, {10, 10}}),
         Polygon({{0, 0}, {10, 0}, {10.0011, 0}, {10, 10}})},
        {"twins that are not neighbours stay", Polygon({{0, 0}, {10, 0}, {0, 0}, {0, 10}}),
         Polygon({{0, 0}, {10, 0}, {0, 0}, {0, 10}})},
        {"all together", Polygon({{5, 5}, {5, 5.0002}, {5.0004, 5}}), Polygon({{5, 5}})},
        {"empty", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<TAcadPoint> merged = MergeMatchingVertices(c.outline);
        ASSERT_EQ(merged.size(), c.merged.size());
        for (std::size_t i = 0; i < merged.size(); ++i) {
            // The exact comparison shows that the kept vertex is the first of its run, unchanged,
            // and not an average.
            EXPECT_TRUE(Same(merged[i], c.merged[i])) << i;
        }
    }
}

TEST(SplitIntoTriangles, ThreeVerticesGiveOneTriangleWithoutACut) {
    const Outline v = Polygon({{0, 0}, {10, 0}, {3, 7}});
    const RecordedSplit r = Split(v);
    ASSERT_TRUE(r.result.succeeded);
    ASSERT_EQ(r.result.triangles.size(), 1u);
    EXPECT_TRUE(SameTriangle(r.result.triangles[0], v[0], v[1], v[2]));
    EXPECT_TRUE(r.cuts.empty());
}

// All four corners are equally good, so the first one wins. An ear lists the previous vertex, the
// corner and the next vertex, here v[3], v[0], v[1].
TEST(SplitIntoTriangles, SquareIsCutAtItsFirstCorner) {
    const Outline v = Polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    const RecordedSplit r = Split(v);
    ASSERT_TRUE(r.result.succeeded);
    ASSERT_EQ(r.result.triangles.size(), 2u);
    EXPECT_TRUE(SameTriangle(r.result.triangles[0], Pt(0, 10), Pt(0, 0), Pt(10, 0)));
    EXPECT_TRUE(SameTriangle(r.result.triangles[1], Pt(10, 0), Pt(10, 10), Pt(0, 10)));
    ASSERT_EQ(r.cuts.size(), 1u);
    EXPECT_TRUE(Same(r.cuts[0].from, Pt(0, 10)));
    EXPECT_TRUE(Same(r.cuts[0].to, Pt(10, 0)));
}

// Six vertices give 6 - 2 = 4 triangles. Cutting v[0] leaves v[1] to v[5], cutting v[5] leaves
// v[1] to v[4], and cutting v[1] leaves v[2], v[3], v[4] as the last triangle.
TEST(SplitIntoTriangles, RectangleWithCollinearVerticesCutsThreeEarsInOnePass) {
    const Outline v = Polygon({{0, 0}, {2, 0}, {4, 0}, {4, 2}, {2, 2}, {0, 2}});
    const RecordedSplit r = Split(v);
    ASSERT_TRUE(r.result.succeeded);
    ASSERT_EQ(r.result.triangles.size(), 4u);
    const std::vector<TAcadTriangle> expected = {
        {v[5], v[0], v[1]}, {v[4], v[5], v[1]}, {v[4], v[1], v[2]}, {v[2], v[3], v[4]}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(
            SameTriangle(r.result.triangles[i], expected[i].p1, expected[i].p2, expected[i].p3));
    }
    ExpectCutsMatchTriangles(r);
}

TEST(SplitIntoTriangles, ZIsCarriedAlong) {
    Outline v = Polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    for (std::size_t i = 0; i < v.size(); ++i) {
        // Each vertex gets its index plus one as z, so the z values below tell which vertex a
        // corner came from: 4 is v[3] and 1 is v[0].
        v[i].z = static_cast<long double>(i + 1);
    }
    const RecordedSplit r = Split(v);
    ASSERT_TRUE(r.result.succeeded);
    EXPECT_EQ(r.result.triangles[0].p1.z, 4);
    EXPECT_EQ(r.result.triangles[0].p2.z, 1);
    EXPECT_EQ(r.result.triangles[1].p2.z, 3);
}

TEST(SplitIntoTriangles, ReflexCornerThatLooksLikeSixtyDegreesIsSetAside) {
    // A dart whose reflex corner at the origin reads as about 60 degrees: it is tried first,
    // fails (its diagonal lies outside) and the split goes on at the next best corner.
    const Outline v = Polygon({{0, 0}, {6, -8}, {0, 20}, {-4, -9}});
    const RecordedSplit r = Split(v, 100);
    ASSERT_TRUE(r.result.succeeded);
    ASSERT_EQ(r.result.triangles.size(), 2u);
    EXPECT_TRUE(SameTriangle(r.result.triangles[0], v[0], v[1], v[2]));
    EXPECT_TRUE(SameTriangle(r.result.triangles[1], v[0], v[2], v[3]));
    ExpectCutsMatchTriangles(r);
}

TEST(SplitIntoTriangles, GivesUpAfterFourPassesPerVertexKeepingTheCutsMade) {
    // A comb of ten teeth: after each cut the same failing corners are tried again one pass
    // each, and the passes run out before the outline is down to three vertices.
    Outline comb = Polygon({{0, 0}, {96000, 0}});
    // Each tooth is 6000 wide and rises from a base 5000 high, with gaps of 4000 between teeth.
    // The teeth are added from right to left to keep the outline counter-clockwise, and tooth 0
    // has no gap to its left.
    for (int j = 9; j >= 0; --j) {
        const double x0 = 10000.0 * j;
        comb.push_back(Pt(x0 + 6000, 30000));
        comb.push_back(Pt(x0, 30000));
        if (j > 0) {
            comb.push_back(Pt(x0, 5000));
            comb.push_back(Pt(x0 - 4000, 5000));
        }
    }
    ASSERT_EQ(comb.size(), 40u);
    const RecordedSplit r = Split(comb, 200000);
    EXPECT_FALSE(r.result.succeeded);
    EXPECT_GT(r.result.triangles.size(), 0u);
    // A complete split of 40 vertices would have 38 triangles. Fewer than that, but more than
    // none, shows that the cuts made before giving up are returned.
    EXPECT_LT(r.result.triangles.size(), comb.size() - 2);
    ExpectCutsMatchTriangles(r);
}

// Fewer than three vertices are reported through the succeeded flag and not by an exception.
TEST(SplitIntoTriangles, TooFewVerticesFail) {
    for (const Outline& v : {Outline{}, Polygon({{0, 0}}), Polygon({{0, 0}, {5, 5}})}) {
        SCOPED_TRACE(v.size());
        const RecordedSplit r = Split(v);
        EXPECT_FALSE(r.result.succeeded);
        EXPECT_TRUE(r.result.triangles.empty());
        EXPECT_TRUE(r.cuts.empty());
    }
}

// Whether these outlines succeed is left open. The call has to return, keep its output bounded and
// report its cuts consistently.
TEST(SplitIntoTriangles, DegenerateInputEndsWithinThePassLimit) {
    const long double nan = std::numeric_limits<long double>::quiet_NaN();
    const long double inf = std::numeric_limits<long double>::infinity();
    const std::vector<std::pair<std::string, Outline>> cases = {
        {"all points equal", Polygon({{5, 5}, {5, 5}, {5, 5}, {5, 5}, {5, 5}})},
        {"all points on a line", Polygon({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}})},
        {"NaN vertex", {Pt(0, 0), Pt(10, 0), Pt(nan, nan), Pt(0, 10)}},
        {"infinite vertex", {Pt(0, 0), Pt(10, 0), Pt(inf, 10), Pt(0, 10)}},
    };
    for (const auto& [name, v] : cases) {
        SCOPED_TRACE(name);
        const RecordedSplit r = Split(v);
        // For an outline of four vertices the bound is 4 * 4 * 3 + 1 = 49 triangles.
        EXPECT_LE(r.result.triangles.size(), 4 * v.size() * 3 + 1);
        // Since NaN never compares equal, this also fails if an ear with a NaN corner was cut.
        ExpectCutsMatchTriangles(r);
    }
    // Without a usable ray length no diagonal can be found inside, so even a plain square ends
    // without a cut.
    for (const double viewSize : {0.0, std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(viewSize);
        const RecordedSplit r = Split(Polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}}), viewSize);
        EXPECT_FALSE(r.result.succeeded);
        EXPECT_TRUE(r.cuts.empty());
    }
}

// The callback only reports; without one the square still gives its two triangles.
TEST(SplitIntoTriangles, EmptyCallbackIsAllowed) {
    const Outline v = Polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    const EarSplitResult r = SplitIntoTriangles(v, 100, nullptr);
    EXPECT_TRUE(r.succeeded);
    EXPECT_EQ(r.triangles.size(), 2u);
}

}  // namespace
}  // namespace velmo
