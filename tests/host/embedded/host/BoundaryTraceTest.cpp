/*
 * Feeds loose line segments and a pick point to TraceBoundary and compares the outline it returns.
 * The helpers turn corner lists into segments and merge figures, so that a case can combine a
 * square with a diagonal, a stub or an island. One test covers picks inside a closed region, the
 * other covers input for which no outline may come back.
 */
#include "host/embedded/BoundaryTrace.h"

#include <gtest/gtest.h>

namespace velmo::embedded {
namespace {

using Outline = std::vector<PlanePoint>;

// The modulo closes the figure: with four points, i = 3 gives (3 + 1) % 4 = 0, a segment from the
// last corner back to the first. An empty outline never enters the loop, so there is no division
// by zero.
std::vector<PlaneSegment> Ring(const Outline& points) {
    std::vector<PlaneSegment> segments;
    for (std::size_t i = 0; i < points.size(); ++i) {
        segments.push_back({points[i], points[(i + 1) % points.size()]});
    }
    return segments;
}

// `a` is taken by value, so the caller's segments stay unchanged while `b` is appended to the
// copy.
std::vector<PlaneSegment> Join(std::vector<PlaneSegment> a, const std::vector<PlaneSegment>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(TraceBoundary, TracesTheSmallestRegionAroundThePoint) {
    const Outline square{{0, 0}, {0, 10}, {10, 10}, {10, 0}};  // drawn clockwise
    // The expected outlines fix the order and the starting vertex as well as the shape. In the
    // case of crossing lines, none of the expected corners is an end of an input segment. (2, 2),
    // for instance, exists only where y = 2 meets x = 2.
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
        ASSERT_TRUE(traced.has_value()) << c.name;
        // Compares vertices in sequence, so the same region started at another corner or traced
        // the other way round would fail.
        EXPECT_EQ(traced->outline, c.expected) << c.name;
    }
}

TEST(TraceBoundary, GivesNothingOutsideEveryClosedRegion) {
    const Outline square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    // The open figure has three sides of the square and lacks the one from (0, 10) to (0, 0), so
    // the pick at (5, 5) is not enclosed. The last two rows have no segment of any length and must
    // give an empty result too.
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

}  // namespace
}  // namespace velmo::embedded
