// The ear split on parcel outlines as surveyors draw them (millimetres, tens of metres across):
// invariants checked independently of the code under test, and a comparison with a plain
// step-by-step rendering of the algorithm.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "bench/BenchOutlines.h"
#include "geometry/EarSplit.h"
#include "tests/geometry/Outlines.h"

namespace velmo {
namespace {

using namespace velmo::test;

// The drawing's view height: the outlines below are at most about 60 m across.
constexpr double kViewSize = 100000;

struct Parcel {
    std::string name;
    Outline outline;
    // Whether the split gets down to three vertices. Where it does not, the comment with the
    // outline says which limit of the algorithm stops it.
    bool splits = true;
};

Outline Staircase(int steps) {
    Outline v{{0, 0, 0}, {steps * 4000.0L, 0, 0}};
    for (int i = steps; i >= 1; --i) {
        const long double y = (steps - i + 1) * 3000.0L;
        v.push_back({i * 4000.0L, y, 0});
        if (i > 1) {
            v.push_back({(i - 1) * 4000.0L, y, 0});
        }
    }
    v.push_back({0, steps * 3000.0L, 0});
    return v;
}

// A lot along a river: straight street side, zigzag bank of `teeth` bends.
Outline RiverLot(int teeth) {
    Outline v{{0, 0, 0}, {50000, 0, 0}};
    for (int i = 2 * teeth; i >= 0; --i) {
        v.push_back({i * 50000.0L / (2 * teeth), 20000.0L + (i % 2 != 0 ? 1500.0L : 0), 0});
    }
    return v;
}

std::vector<Parcel> Parcels() {
    const Outline rectangle = Polygon({{0, 0}, {20000, 0}, {20000, 35000}, {0, 35000}});
    const Outline lShape =
        Polygon({{0, 0}, {30000, 0}, {30000, 12000}, {12000, 12000}, {12000, 40000}, {0, 40000}});
    // A flag lot: the pole from the street, then the lot behind the neighbours.
    const Outline flagLot = Polygon({{0, 0},
                                     {3000, 0},
                                     {3000, 15000},
                                     {20000, 15000},
                                     {20000, 35000},
                                     {-5000, 35000},
                                     {-5000, 15000},
                                     {0, 15000}});
    const Outline uShape = Polygon({{0, 0},
                                    {30000, 0},
                                    {30000, 25000},
                                    {21000, 25000},
                                    {21000, 8000},
                                    {9000, 8000},
                                    {9000, 25000},
                                    {0, 25000}});
    const Outline tShape = Polygon({{10000, 0},
                                    {20000, 0},
                                    {20000, 20000},
                                    {30000, 20000},
                                    {30000, 30000},
                                    {0, 30000},
                                    {0, 20000},
                                    {10000, 20000}});
    const Outline quadrilateral =
        Polygon({{0, 0}, {41234.5, 1520.25}, {38850.75, 29870.5}, {2540, 33120.125}});
    const Outline concave =
        Polygon({{0, 0}, {36000, 0}, {30500, 14250.5}, {36000, 31000}, {0, 31000}});

    std::vector<Parcel> parcels = {
        {"rectangle", rectangle},
        {"rectangle_clockwise", Reversed(rectangle)},
        {"rectangle_turned", Placed(rectangle, -31250.5L, 48120.25L, 17)},
        {"quadrilateral", quadrilateral},
        {"quadrilateral_far_from_origin", Placed(quadrilateral, 12345678.9L, -87654321.2L, 121)},
        {"concave_pentagon", concave},
        {"concave_pentagon_clockwise_turned",
         Reversed(Placed(concave, 61250.125L, -18120.75L, 33.3L))},
        {"l_shape", lShape},
        {"l_shape_clockwise", Reversed(lShape)},
        {"l_shape_turned", Placed(lShape, -31250.5L, 48120.25L, 17)},
        {"flag_lot", flagLot},
        // Without the refusal of diagonals that run through a vertex, the remaining outline
        // ran out and back along the pole's top edge after three ears, and the ray test found
        // the midpoint of the last diagonal, on that edge, outside.
        {"flag_lot_clockwise", Reversed(flagLot)},
        {"flag_lot_turned", Placed(flagLot, -31250.5L, 48120.25L, 17)},
        {"flag_lot_far_from_origin", Placed(flagLot, 12345678.9L, -87654321.2L, 121)},
        {"u_shape", uShape},
        {"u_shape_clockwise_turned", Reversed(Placed(uShape, 61250.125L, -18120.75L, 33.3L))},
        {"t_shape", tShape},
        // The same dead end as the clockwise flag lot before the refusal.
        {"t_shape_clockwise", Reversed(tShape)},
        {"t_shape_turned", Placed(tShape, -31250.5L, 48120.25L, 17)},
        {"staircase", Staircase(8)},
        {"staircase_clockwise_turned",
         Reversed(Placed(Staircase(8), 61250.125L, -18120.75L, 33.3L))},
        {"river_lot", RiverLot(25)},
        {"river_lot_turned", Placed(RiverLot(25), -31250.5L, 48120.25L, 17)},
        {"rectangle_with_boundary_marks", WithBoundaryMarks(rectangle, 10)},
        {"rectangle_with_boundary_marks_turned",
         Placed(WithBoundaryMarks(rectangle, 10), 12345678.9L, -87654321.2L, 121)},
        {"l_shape_with_boundary_marks", WithBoundaryMarks(lShape, 5)},
        // The same, on a run of collinear marks.
        {"l_shape_with_boundary_marks_clockwise", Reversed(WithBoundaryMarks(lShape, 5))},
        {"flag_lot_with_boundary_marks", WithBoundaryMarks(flagLot, 4)},
        {"u_shape_with_boundary_marks_turned",
         Placed(WithBoundaryMarks(uShape, 3), -31250.5L, 48120.25L, 17)},
    };
    for (const std::size_t n : {8u, 20u, 50u, 120u, 250u}) {
        const Outline lot = WanderingLot(n, 30000, n);
        parcels.push_back({"wandering_lot_" + std::to_string(n), lot});
        parcels.push_back({"wandering_lot_" + std::to_string(n) + "_clockwise", Reversed(lot)});
    }
    // Most of the 300 corners are reflex and each failed ear test costs a pass: the 1200 passes
    // run out with about a hundred vertices left.
    parcels.push_back({"wandering_lot_300", WanderingLot(300, 30000, 300), false});
    return parcels;
}

struct Cut {
    TAcadPoint from, to;
    TAcadTriangle ear;
};

struct RecordedRun {
    EarSplitResult result;
    std::vector<Cut> cuts;
};

RecordedRun SplitRecorded(const Outline& outline) {
    RecordedRun run;
    run.result = SplitIntoTriangles(
        outline, kViewSize,
        [&](const TAcadPoint& from, const TAcadPoint& to, const TAcadTriangle& ear) {
            run.cuts.push_back({from, to, ear});
        });
    return run;
}

bool Same(const TAcadPoint& a, const TAcadPoint& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

bool Same(const TAcadTriangle& a, const TAcadTriangle& b) {
    return Same(a.p1, b.p1) && Same(a.p2, b.p2) && Same(a.p3, b.p3);
}

bool Matches(const TAcadPoint& a, const TAcadPoint& b) {
    return std::fabs(a.x - b.x) < 0.001 && std::fabs(a.y - b.y) < 0.001;
}

// No area: the corner opposite the longest side lies within 0.001 of it.
bool IsFlat(const TAcadTriangle& t) {
    const long double longest = std::max({std::hypot(t.p2.x - t.p1.x, t.p2.y - t.p1.y),
                                          std::hypot(t.p3.x - t.p2.x, t.p3.y - t.p2.y),
                                          std::hypot(t.p1.x - t.p3.x, t.p1.y - t.p3.y)});
    return !(longest > 0 && 2 * TriangleArea(t) >= 0.001L * longest);
}

void ExpectDiagonalInside(const TAcadPoint& a, const TAcadPoint& b, const Outline& outline) {
    const long double tolerance = 1e-6L;
    const TAcadPoint m{(a.x + b.x) / 2, (a.y + b.y) / 2, 0};
    EXPECT_TRUE(InsideOrOnBoundary(m, outline, tolerance))
        << "midpoint (" << double(m.x) << ", " << double(m.y) << ")";
    for (std::size_t i = 0; i < outline.size(); ++i) {
        const TAcadPoint& c = outline[i];
        const TAcadPoint& d = outline[(i + 1) % outline.size()];
        EXPECT_FALSE(CrossProperly(a, b, c, d, tolerance)) << "crosses edge " << i;
    }
}

TEST(EarSplitParcels, SplitsTileTheOutlineWithDiagonalsInside) {
    for (const Parcel& parcel : Parcels()) {
        SCOPED_TRACE(parcel.name);
        const Outline& v = parcel.outline;
        const RecordedRun run = SplitRecorded(v);
        ASSERT_EQ(run.result.succeeded, parcel.splits);

        // Cuts are reported in the order of the triangle list; the last triangle has no cut.
        const std::vector<TAcadTriangle>& triangles = run.result.triangles;
        ASSERT_EQ(run.cuts.size(), triangles.size() - (parcel.splits ? 1 : 0));
        for (std::size_t i = 0; i < run.cuts.size(); ++i) {
            EXPECT_TRUE(Same(run.cuts[i].ear, triangles[i])) << "cut " << i;
            EXPECT_TRUE(Same(run.cuts[i].from, triangles[i].p1)) << "cut " << i;
            EXPECT_TRUE(Same(run.cuts[i].to, triangles[i].p3)) << "cut " << i;
            ExpectDiagonalInside(run.cuts[i].from, run.cuts[i].to, v);
        }
        if (!parcel.splits) {
            continue;
        }
        ASSERT_EQ(triangles.size(), v.size() - 2);
        EXPECT_FALSE(std::any_of(triangles.begin(), triangles.end(), IsFlat));
        long double sum = 0;
        for (const TAcadTriangle& t : triangles) {
            sum += TriangleArea(t);
        }
        const long double area = std::fabs(TwiceSignedArea(v)) / 2;
        EXPECT_LE(std::fabs(sum - area), 1e-9L * area) << double(sum) << " vs " << double(area);
    }
}

// The algorithm written out step by step with the kernel's LineIntersection, without the
// shortcuts of the library (quick rejection of far edges, remembered corner angles). `mended`
// adds the outline hygiene: vertices that match the one before merged first, ears with no area
// and diagonals that run through a vertex refused, and three vertices left on a line no
// triangle.
EarSplitResult PlainSplit(const Outline& outline, double viewSize, bool mended = true) {
    Outline full;
    for (const TAcadPoint& p : outline) {
        if (!mended || full.empty() || !Matches(full.back(), p)) {
            full.push_back(p);
        }
    }
    while (mended && full.size() > 1 && Matches(full.back(), full.front())) {
        full.pop_back();
    }
    const std::size_t n = full.size();
    Outline rest = full;
    Outline setAside;
    EarSplitResult result;

    const auto at = [&](std::ptrdiff_t i) {
        const auto w = static_cast<std::ptrdiff_t>(rest.size());
        return rest[static_cast<std::size_t>(((i % w) + w) % w)];
    };
    const auto match = Matches;
    const auto remove = [&](const TAcadPoint& p) {
        for (std::size_t i = 0; i < rest.size(); ++i) {
            if (match(p, rest[i])) {
                rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(i));
                return;
            }
        }
    };
    const auto inside = [&](const TAcadPoint& m, const Outline& v) {
        const TAcadPoint end{m.x, m.y + 10.0L * viewSize, m.z};
        long double sum = 0;
        for (std::size_t i = 0; i < v.size(); ++i) {
            const TAcadPoint& c = v[i];
            const TAcadPoint& d = v[(i + 1) % v.size()];
            TAcadPoint hit;
            if (LineIntersection(m, end, c, d, true, hit)) {
                const bool nearEnd =
                    PointDistance(hit, c) < 0.001L || PointDistance(hit, d) < 0.001L;
                sum += nearEnd ? 0.5L : 1;
            }
        }
        return static_cast<long long>(std::trunc(sum + 0.5L)) % 2 == 1;
    };
    const auto crosses = [&](const TAcadPoint& a, const TAcadPoint& b, const Outline& v) {
        for (std::size_t i = 0; i < v.size(); ++i) {
            TAcadPoint hit;
            if (LineIntersection(a, b, v[i], v[(i + 1) % v.size()], true, hit) &&
                PointDistance(hit, a) > 0.001L && PointDistance(hit, b) > 0.001L) {
                return true;
            }
        }
        return false;
    };
    const auto throughVertex = [&](const TAcadPoint& a, const TAcadPoint& b) {
        for (const TAcadPoint& v : rest) {
            if (!match(v, a) && !match(v, b) && SegmentDistance(v, a, b) < 0.001L) {
                return true;
            }
        }
        return false;
    };
    const auto validEar = [&](const TAcadPoint& a, const TAcadPoint& tip, const TAcadPoint& b) {
        if (mended && (IsFlat({a, tip, b}) || throughVertex(a, b))) {
            return false;
        }
        const TAcadPoint m = MidPoint(a, b);
        return inside(m, rest) && inside(m, full) && !crosses(a, b, rest) && !crosses(a, b, full);
    };
    const long double third = kPi / 3;

    for (std::size_t k = 0; rest.size() != 3 && k < 4 * n; ++k) {
        if (rest.size() < 3) {
            continue;
        }
        std::ptrdiff_t c = -1;
        double best = std::numeric_limits<double>::infinity();
        for (std::size_t i = 0; i < rest.size(); ++i) {
            bool listed = false;
            for (const TAcadPoint& p : setAside) {
                listed = listed || match(rest[i], p);
            }
            if (listed) {
                continue;
            }
            const auto j = static_cast<std::ptrdiff_t>(i);
            const double angle = VertexAngle(at(j - 1), rest[i], at(j + 1));
            const double deviation = static_cast<double>(std::fabs(angle - third));
            if (deviation < best) {
                best = deviation;
                c = j;
            }
        }
        const TAcadPoint P = at(c - 1), Q = at(c), S = at(c + 1);
        if (!validEar(P, Q, S)) {
            setAside.push_back(Q);
            continue;
        }
        setAside.clear();
        result.triangles.push_back({P, Q, S});
        const TAcadPoint A = at(c - 2), E = at(c + 2);
        const long double a1 = VertexAngle(A, P, S);
        const long double a2 = VertexAngle(P, S, E);
        remove(Q);
        const bool first = std::fabs(a2 - third) > std::fabs(a1 - third);
        const TAcadPoint X1 = first ? A : E, X2 = first ? P : S, X3 = first ? S : P,
                         X4 = first ? E : A;
        if (rest.size() > 3 && validEar(X1, X2, X3)) {
            result.triangles.push_back({X1, X2, X3});
            remove(X2);
            if (rest.size() > 3 && validEar(X1, X3, X4)) {
                result.triangles.push_back({X1, X3, X4});
                remove(X3);
            }
        }
    }
    if (rest.size() == 3 && !(mended && IsFlat({rest[0], rest[1], rest[2]}))) {
        result.triangles.push_back({rest[0], rest[1], rest[2]});
        result.succeeded = true;
    }
    return result;
}

void ExpectSameAsPlainSplit(const Outline& outline, double viewSize = kViewSize) {
    const EarSplitResult plain = PlainSplit(outline, viewSize);
    const EarSplitResult split = SplitIntoTriangles(outline, viewSize, nullptr);
    EXPECT_EQ(split.succeeded, plain.succeeded);
    ASSERT_EQ(split.triangles.size(), plain.triangles.size());
    for (std::size_t i = 0; i < split.triangles.size(); ++i) {
        EXPECT_TRUE(Same(split.triangles[i], plain.triangles[i])) << "triangle " << i;
    }
}

TEST(EarSplitParcels, SameTrianglesAsThePlainAlgorithm) {
    for (const Parcel& parcel : Parcels()) {
        SCOPED_TRACE(parcel.name);
        ExpectSameAsPlainSplit(parcel.outline);
    }
}

// Near-parallel and collinear edges, repeated points, coordinates far from the origin and
// outlines that are not simple: where the quick rejection must leave the decision to the exact
// test.
std::vector<Outline> AwkwardOutlines() {
    Random random(20240611);
    std::vector<Outline> outlines;
    for (int i = 0; i < 40; ++i) {
        Outline v;
        const std::size_t n = 4 + static_cast<std::size_t>(random.Next() * 30);
        const long double offset = random.Next() < 0.5L ? 0 : 1e8L * random.Next();
        for (std::size_t k = 0; k < n; ++k) {
            // Coordinates on a coarse grid make collinear and parallel edges common.
            const long double x = std::round(random.Next() * 8) * 5000 + offset;
            const long double y = std::round(random.Next() * 8) * 5000 - offset;
            v.push_back({x, y, 0});
        }
        outlines.push_back(v);
        outlines.push_back(Placed(v, 0, 0, 29));
    }
    outlines.push_back(WithBoundaryMarks(
        Placed(Polygon({{0, 0}, {30000, 1}, {30000, 20000}, {0, 20000}}), 0, 0, 0.001L), 7));
    outlines.push_back(
        Polygon({{0, 0}, {10000, 0}, {10000, 0}, {10000, 10000}, {0, 10000}, {0, 10000}}));
    return outlines;
}

TEST(EarSplitParcels, SameTrianglesAsThePlainAlgorithmOnAwkwardOutlines) {
    const std::vector<Outline> outlines = AwkwardOutlines();
    for (std::size_t i = 0; i < outlines.size(); ++i) {
        SCOPED_TRACE(i);
        ExpectSameAsPlainSplit(outlines[i]);
    }
}

// Outlines of a few hundred vertices, where the split's searches over edges, vertices and tips
// differ most from the plain scans: lots with wandering boundaries, long collinear runs of
// boundary marks, regular polygons (every corner ties), outlines that touch themselves at a
// vertex (the lowest index of two matching vertices is removed), outlines that cross themselves
// (ears set aside, the pass limit), and coordinates too large for the quick tests.
std::vector<std::pair<std::string, Outline>> LargerOutlines() {
    std::vector<std::pair<std::string, Outline>> outlines = {
        {"convex", bench::ConvexOutline(200)},
        {"star", bench::StarOutline(120)},
        {"comb", bench::CombOutline(120)},
        {"marked", bench::MarkedOutline(200)},
        {"marked_turned", Placed(bench::MarkedOutline(200), 12345678.9L, -87654321.2L, 37)},
        {"touching_squares", Polygon({{0, 0},
                                      {10000, 0},
                                      {10000, 10000},
                                      {20000, 10000},
                                      {20000, 20000},
                                      {10000, 20000},
                                      {10000, 10000},
                                      {0, 10000}})},
        {"far_beyond_the_cells", Placed(bench::MarkedOutline(40), 3e13L, -2e13L, 0)},
    };
    Outline huge;
    for (const TAcadPoint& p : bench::MarkedOutline(40)) {
        huge.push_back({p.x * 1e110L, p.y * 1e110L, 0});
    }
    outlines.emplace_back("beyond_the_quick_tests", huge);
    Random random(20261216);
    for (int i = 0; i < 12; ++i) {
        const auto n = 20 + static_cast<std::size_t>(random.Next() * 280);
        const Outline lot = WanderingLot(n, 30000, 1000 + static_cast<std::uint64_t>(i));
        outlines.emplace_back("wandering_" + std::to_string(i), lot);
        outlines.emplace_back("wandering_marked_" + std::to_string(i),
                              WithBoundaryMarks(WanderingLot(n / 10 + 3, 30000, 77 + i), 9));
        Outline regular;
        for (std::size_t k = 0; k < n; ++k) {
            const long double a =
                kTwoPi * static_cast<long double>(k) / static_cast<long double>(n);
            regular.push_back({Survey(20000 * std::cos(a)), Survey(20000 * std::sin(a)), 0});
        }
        outlines.emplace_back("regular_turned_" + std::to_string(i),
                              Placed(regular, -5000, 7000, 11.0L * i));
        Outline tangle;
        for (std::size_t k = 0; k < n / 5 + 4; ++k) {
            tangle.push_back({Survey(40000 * random.Next()), Survey(40000 * random.Next()), 0});
        }
        outlines.emplace_back("tangle_" + std::to_string(i), tangle);
    }
    return outlines;
}

TEST(EarSplitParcels, SameTrianglesAsThePlainAlgorithmOnLargerOutlines) {
    for (const auto& [name, outline] : LargerOutlines()) {
        SCOPED_TRACE(name);
        ExpectSameAsPlainSplit(outline);
    }
}

// The inside test decides most edges of its upward ray without the exact test, from how far
// their ends lie beside the ray's line and above its start or below its end. Outlines on a
// grid whose vertices are moved by less and by more than the match tolerance, so that ends lie
// within 0.001 of the ray's line or just beyond it, just above the ray's start or just above
// its end (a view of 500 casts rays 5000 long, shorter than the outlines; one of 0.05 rays too
// short for the quick decisions); on a grid of 1e9 in x, edges wider than 5e7.
TEST(EarSplitParcels, SameTrianglesAsThePlainAlgorithmAroundTheRaysDecisions) {
    const long double besideX[] = {0, 0.00095L, 0.00105L, 0.0019L, 0.0021L};
    const long double besideY[] = {0, 0.0004L, 0.0012L, 5};
    Random random(20261217);
    const auto pick = [&](const auto& offsets) {
        const auto k = static_cast<std::size_t>(random.Next() * std::size(offsets));
        return offsets[std::min(k, std::size(offsets) - 1)];
    };
    std::vector<std::pair<std::string, Outline>> outlines;
    for (int i = 0; i < 24; ++i) {
        const long double gridX = i % 3 == 2 ? 1e9L : 1000;
        Outline v;
        const auto n = 5 + static_cast<std::size_t>(random.Next() * 25);
        for (std::size_t k = 0; k < n; ++k) {
            const long double x = std::round(random.Next() * 8) * gridX + pick(besideX);
            v.push_back({x, std::round(random.Next() * 8) * 1000 + pick(besideY), 0});
        }
        outlines.emplace_back("grid_" + std::to_string(i), v);
    }
    // The ears on the zigzag have their diagonals' midpoints at (1000 k, 0) for odd k. A slit
    // from the right side ends 0.00095 left of the midpoint at 9000: its two edges count a half
    // each on that ray. The top lies 2 above the end of the rays of a view of 500.
    Outline slit;
    for (int k = 0; k <= 20; ++k) {
        slit.push_back({1000.0L * k, k % 2 == 0 ? 0.0L : -10.0L, 0});
    }
    slit.push_back({20000, 3000, 0});
    slit.push_back({9000 - 0.00095L, 3000.0002L, 0});
    slit.push_back({20000, 3000.0004L, 0});
    slit.push_back({20000, 5002, 0});
    slit.push_back({0, 5002, 0});
    outlines.emplace_back("zigzag_with_slit", slit);
    outlines.emplace_back("comb", bench::CombOutline(60));
    outlines.emplace_back("wandering", WanderingLot(80, 30000, 5));
    for (const auto& [name, outline] : outlines) {
        for (const double viewSize : {kViewSize, 500.0, 0.05, 1e10}) {
            SCOPED_TRACE(name + " in a view of " + std::to_string(viewSize));
            ExpectSameAsPlainSplit(outline, viewSize);
        }
    }
}

// Convex outlines, which the split answers without its trees where every turn is certainly to
// one side, walking from an ear's ends to the first vertex certainly away from its diagonal:
// regular polygons of many vertices rounded to the thousandth, whose ears bulge by about the
// match tolerance (some rounded corners turn the other way or not at all); runs of vertices
// turned off a straight line by a few units in the last place of long double, some just enough
// for the turn to be certain and some not; outlines symmetric about x = 0 with a vertex on that
// line or within 0.001 of it, where rays from the diagonals' midpoints pass through or beside
// it; thin lenses whose ears have no area (the split fails); gentle arcs in uneven steps, with
// vertices beside an ear's ends just beyond the match tolerance of its diagonal's line; tiny,
// huge (beyond the quick tests) and far-off coordinates; each clockwise and counter-clockwise,
// in views whose rays are long, short, and too short for the quick decisions.
TEST(EarSplitParcels, SameTrianglesAsThePlainAlgorithmOnConvexOutlines) {
    std::vector<std::pair<std::string, Outline>> outlines;
    const auto regular = [](std::size_t n, long double radius, long double turn) {
        Outline v;
        for (std::size_t k = 0; k < n; ++k) {
            const long double a =
                turn + kTwoPi * static_cast<long double>(k) / static_cast<long double>(n);
            v.push_back({Survey(radius * std::cos(a)), Survey(radius * std::sin(a)), 0});
        }
        return v;
    };
    // An ear of three neighbours bulges about radius * (2 pi / n)^2 / 2: 0.001 at a radius of
    // 4.6 and 300 vertices.
    for (const long double radius : {3.0L, 4.6L, 8.0L, 25.0L, 2000.0L}) {
        outlines.emplace_back("regular_" + std::to_string(double(radius)),
                              regular(300, radius, 0.1L));
    }
    outlines.emplace_back("regular_200_shifted", Placed(regular(200, 4, 0), 12345678.9L, -5e6L));

    Random random(20261218);
    for (const long double bulge : {0.0L, 0.7e-15L, 1e-15L, 1.5e-15L, 2e-15L, 6e-15L}) {
        // A square whose sides run at 45 degrees, each side 8 pieces whose vertices lie on a
        // parabola bulging outwards by `bulge` in the middle: a turn of about 32 * bulge, and a
        // turn is certain from about 2.8e-14 on (the rounding of the vertices adds a few
        // percent either way). With no bulge the runs are straight.
        Outline v;
        const TAcadPoint corners[] = {{0, -1024, 0}, {1024, 0, 0}, {0, 1024, 0}, {-1024, 0, 0}};
        for (int side = 0; side < 4; ++side) {
            const TAcadPoint& a = corners[side];
            const TAcadPoint& b = corners[(side + 1) % 4];
            const long double ox = (b.y - a.y) / 1024, oy = (a.x - b.x) / 1024;
            for (int k = 0; k < 8; ++k) {
                const long double f = k / 8.0L;
                const long double off = bulge * 4 * f * (1 - f);
                v.push_back(
                    {a.x + (b.x - a.x) * f + ox * off, a.y + (b.y - a.y) * f + oy * off, 0});
            }
        }
        outlines.emplace_back("bulged_square_" + std::to_string(double(bulge)), v);
    }
    for (int i = 0; i < 8; ++i) {
        // Mirrored about x = 0, with a top vertex at x = 0 or beside it.
        const long double beside[] = {0, 0.0004L, 0.001L, 0.0012L};
        const auto n = 4 + static_cast<std::size_t>(random.Next() * 30);
        std::vector<long double> angles;
        for (std::size_t k = 0; k < n; ++k) {
            angles.push_back(random.Next() * kPi / 2 * 0.98L + 0.01L);
        }
        std::sort(angles.begin(), angles.end());
        Outline half;
        for (const long double a : angles) {
            half.push_back(
                {Survey(3000 * std::cos(a - kPi / 2)), Survey(1000 * std::sin(a - kPi / 2)), 0});
        }
        Outline v;
        v.push_back({0, -1000, 0});
        for (const TAcadPoint& p : half) {
            v.push_back(p);
        }
        v.push_back({3000, 0, 0});
        for (auto it = half.rbegin(); it != half.rend(); ++it) {
            v.push_back({it->x, -it->y, 0});
        }
        v.push_back({beside[i % 4], 1000, 0});
        for (auto it = half.begin(); it != half.end(); ++it) {
            v.push_back({-it->x, -it->y, 0});
        }
        v.push_back({-3000, 0, 0});
        for (auto it = half.rbegin(); it != half.rend(); ++it) {
            v.push_back({-it->x, it->y, 0});
        }
        outlines.emplace_back("mirrored_" + std::to_string(i), v);
    }
    for (const long double thickness : {0.0005L, 0.002L, 0.01L, 1.0L}) {
        Outline lens;
        for (int k = 0; k <= 40; ++k) {
            const long double x = 25.0L * k;
            lens.push_back({x, -thickness * x * (1000 - x) / 250000, 0});
        }
        for (int k = 39; k >= 1; --k) {
            const long double x = 25.0L * k;
            lens.push_back({x, thickness * x * (1000 - x) / 250000, 0});
        }
        outlines.emplace_back("lens_" + std::to_string(double(thickness)), lens);
    }
    Outline tiny, huge;
    for (const TAcadPoint& p : regular(40, 1, 0)) {
        tiny.push_back({p.x / 10, p.y / 10, 0});
    }
    for (const TAcadPoint& p : regular(60, 20000, 0.3L)) {
        huge.push_back({p.x * 1e150L, p.y * 1e150L, 0});
    }
    for (int i = 0; i < 4; ++i) {
        // A gentle parabola at 45 degrees in uneven steps, closed by a vertex high above it:
        // ears bulge by a few match tolerances, and beside an ear's ends lie vertices between
        // the margin a vertex must keep from the diagonal's line to be looked at no further
        // and a slightly wider one that takes |dx| + |dy| for the diagonal's length.
        Outline arc;
        long double u = -40;
        while (u < 40) {
            arc.push_back({(u - 0.002L * u * u) * std::numbers::sqrt2_v<long double> / 2,
                           (u + 0.002L * u * u) * std::numbers::sqrt2_v<long double> / 2, 0});
            u += 0.4L + 1.6L * random.Next();
        }
        arc.push_back({-60, 60, 0});
        outlines.emplace_back("parabola_" + std::to_string(i), arc);
    }
    outlines.emplace_back("tiny", tiny);
    outlines.emplace_back("beyond_the_quick_tests", huge);
    outlines.emplace_back("far_off", Placed(regular(80, 20000, 0.2L), 3e13L, -2e13L));
    outlines.emplace_back("bench_convex", bench::ConvexOutline(200));

    for (const auto& [name, outline] : outlines) {
        for (const bool reversed : {false, true}) {
            for (const double viewSize : {kViewSize, 500.0, 0.05}) {
                SCOPED_TRACE(name + (reversed ? " clockwise" : "") + " in a view of " +
                             std::to_string(viewSize));
                ExpectSameAsPlainSplit(reversed ? Reversed(outline) : outline, viewSize);
            }
        }
    }
    // Large coordinates in views that cover them, where the roundings of SegmentsMeet at a
    // diagonal's end come near the match tolerance and beyond it.
    for (const long double scale : {1e12L, 1e14L, 1e15L, 1e16L, 1e17L, 1e150L}) {
        Outline scaled;
        for (const TAcadPoint& p : regular(40, 20, 0.3L)) {
            scaled.push_back({p.x * scale, p.y * scale, 0});
        }
        for (const bool reversed : {false, true}) {
            SCOPED_TRACE("scaled by " + std::to_string(double(scale)) +
                         (reversed ? " clockwise" : ""));
            ExpectSameAsPlainSplit(reversed ? Reversed(scaled) : scaled,
                                   static_cast<double>(100 * scale));
        }
    }
}

// An outline is split in place when no vertex matches the one before it (nor the last the
// first), and from a merged copy otherwise. Vertices that follow their predecessor (or lead the
// first vertex round) by just under, at and just over the match tolerance in x, in y or in
// both, on a convex outline and on one with a reflex corner, and far from the origin where the
// differences round.
TEST(EarSplitParcels, SameTrianglesAsThePlainAlgorithmAroundMatchingNeighbours) {
    const long double steps[] = {0.00099L, 0.001L, 0.00101L};
    const Outline convex =
        Polygon({{0, 0}, {30000, 0}, {36000, 14000}, {30000, 31000}, {0, 31000}});
    const Outline reflex =
        Polygon({{0, 0}, {30000, 0}, {24000, 14000}, {30000, 31000}, {0, 31000}});
    for (const auto& [name, base] :
         {std::pair{"convex", convex}, std::pair{"reflex", reflex},
          std::pair{"far", Placed(reflex, 12345678.9L, -87654321.2L, 0)}}) {
        for (const long double step : steps) {
            for (const auto& [dx, dy] :
                 {std::pair{step, 0.0L}, std::pair{0.0L, -step}, std::pair{step, step * 0.5L}}) {
                // After the third vertex, and at the end beside the first.
                for (const std::size_t after : {std::size_t{2}, base.size() - 1}) {
                    Outline v = base;
                    const TAcadPoint& p = after == 2 ? base[2] : base[0];
                    v.insert(v.begin() + static_cast<std::ptrdiff_t>(after + 1),
                             TAcadPoint{p.x + dx, p.y + dy, 0});
                    SCOPED_TRACE(std::string(name) + " after " + std::to_string(after) + " by " +
                                 std::to_string(double(dx)) + ", " + std::to_string(double(dy)));
                    ExpectSameAsPlainSplit(v);
                    ExpectSameAsPlainSplit(Reversed(v));
                }
            }
        }
    }
}

bool AnyFlat(const std::vector<TAcadTriangle>& triangles) {
    return std::any_of(triangles.begin(), triangles.end(), IsFlat);
}

// The mends change nothing where the algorithm without them splits the outline with no triangle
// without area: the same ears in the same order.
TEST(EarSplitParcels, CutOrderUnchangedWhereNoEarIsFlat) {
    std::vector<Outline> outlines = AwkwardOutlines();
    for (const Parcel& parcel : Parcels()) {
        outlines.push_back(parcel.outline);
    }
    for (std::size_t i = 0; i < outlines.size(); ++i) {
        SCOPED_TRACE(i);
        const EarSplitResult unmended = PlainSplit(outlines[i], kViewSize, false);
        if (!unmended.succeeded || AnyFlat(unmended.triangles)) {
            continue;
        }
        const EarSplitResult split = SplitIntoTriangles(outlines[i], kViewSize, nullptr);
        EXPECT_EQ(split.succeeded, unmended.succeeded);
        ASSERT_EQ(split.triangles.size(), unmended.triangles.size());
        for (std::size_t k = 0; k < split.triangles.size(); ++k) {
            EXPECT_TRUE(Same(split.triangles[k], unmended.triangles[k])) << "triangle " << k;
        }
    }
}

// Outlines on which the algorithm without the mends makes a triangle with no area, as traced
// rooms and lots gave them.
TEST(EarSplitParcels, OutlinesThatGaveFlatTrianglesSplitIntoTrianglesWithAnArea) {
    Outline nearTwin = Polygon({{0, 0}, {71830, 0}, {71830, 71830}, {0, 71830}});
    nearTwin.insert(nearTwin.begin() + 1, TAcadPoint{71830 - 3.4e-13L, 0, 0});
    Outline closedTwice = Polygon({{0, 0}, {71830, 0}, {71830, 30000}, {0, 30000}, {0, 0}});
    const std::vector<std::pair<std::string, Outline>> cases = {
        // A side of 0.00, and the diagonal next to it drawn twice.
        {"two vertices 3.4e-13 apart", nearTwin},
        {"last vertex repeats the first", closedTwice},
        // The corners (20000, 20000), (10000, 20000) and (0, 20000) in a line made a triangle.
        {"three vertices in a line", Polygon({{10000, 0},
                                              {20000, 0},
                                              {20000, 20000},
                                              {30000, 20000},
                                              {30000, 30000},
                                              {0, 30000},
                                              {0, 20000},
                                              {10000, 20000}})},
        // Turned and rounded to the thousandth, three corners in a line are 0.0002 off it.
        {"three vertices nearly in a line", Placed(Polygon({{0, 0},
                                                            {3000, 0},
                                                            {3000, 15000},
                                                            {20000, 15000},
                                                            {20000, 35000},
                                                            {-5000, 35000},
                                                            {-5000, 15000},
                                                            {0, 15000}}),
                                                   12345678.9L, -87654321.2L, 121)},
    };
    for (const auto& [name, outline] : cases) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(AnyFlat(PlainSplit(outline, kViewSize, false).triangles));

        const RecordedRun run = SplitRecorded(outline);
        ASSERT_TRUE(run.result.succeeded);
        EXPECT_FALSE(AnyFlat(run.result.triangles));
        long double sum = 0;
        for (const TAcadTriangle& t : run.result.triangles) {
            sum += TriangleArea(t);
        }
        const long double area = std::fabs(TwiceSignedArea(outline)) / 2;
        EXPECT_LE(std::fabs(sum - area), 1e-9L * area);
        for (std::size_t i = 0; i < run.cuts.size(); ++i) {
            for (std::size_t j = 0; j < i; ++j) {
                const bool same = (Matches(run.cuts[i].from, run.cuts[j].from) &&
                                   Matches(run.cuts[i].to, run.cuts[j].to)) ||
                                  (Matches(run.cuts[i].from, run.cuts[j].to) &&
                                   Matches(run.cuts[i].to, run.cuts[j].from));
                EXPECT_FALSE(same) << "diagonals " << j << " and " << i;
            }
        }
    }
}

}  // namespace
}  // namespace velmo
