// The triangle search of group selection against the plain loop over all segment triples: the
// same triangles, in the same order, with the same corners.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "commands/SplitCommands.h"

namespace velmo {
namespace {

// Every pair a < b and every c after it, as the command first did it.
std::vector<TAcadTriangle> PlainTriangles(const std::vector<TAcadLine>& segments) {
    // Joining a to b goes through PointDistance and closing with c through SamePoint, so ends
    // about 0.001 apart need not pass both tests.
    const double tolerance = 0.001;
    const auto joins = [&](const TAcadPoint& p, const TAcadPoint& q) {
        return PointDistance(p, q) < tolerance;
    };
    std::vector<TAcadTriangle> triangles;
    const std::size_t m = segments.size();
    // The bounds add to the index because m is unsigned: with one segment, m - 2 would wrap to a
    // huge number.
    for (std::size_t a = 0; a + 2 < m; ++a) {
        for (std::size_t b = a + 1; b + 1 < m; ++b) {
            const TAcadLine& sa = segments[a];
            const TAcadLine& sb = segments[b];
            bool joined = false;
            TAcadTriangle corners;
            // p1 becomes the shared corner, p2 the free end of sa, p3 that of sb. The tests are
            // not exclusive and the last match wins: for (0,0)-(4,0) and (4,0)-(0,0) the second
            // and third both match, leaving (4,0), (0,0), (0,0).
            if (joins(sa.st, sb.st)) {
                joined = true, corners = {sa.st, sa.ed, sb.ed};
            }
            if (joins(sa.st, sb.ed)) {
                joined = true, corners = {sa.st, sa.ed, sb.st};
            }
            if (joins(sa.ed, sb.st)) {
                joined = true, corners = {sa.ed, sa.st, sb.ed};
            }
            if (joins(sa.ed, sb.ed)) {
                joined = true, corners = {sa.ed, sa.st, sb.st};
            }
            // Of three segments along one line, the first two join at (2,0) with free ends (0,0)
            // and (4,0), which the third would close; this drops that flat triangle.
            if (!joined || HasNoArea(corners.p1, corners.p2, corners.p3)) {
                continue;
            }
            // No break follows a match: a closing side drawn twice adds the same corners twice,
            // and the search has to do likewise.
            for (std::size_t c = b + 1; c < m; ++c) {
                const TAcadLine& sc = segments[c];
                if ((SamePoint(corners.p2, sc.st, tolerance) &&
                     SamePoint(corners.p3, sc.ed, tolerance)) ||
                    (SamePoint(corners.p2, sc.ed, tolerance) &&
                     SamePoint(corners.p3, sc.st, tolerance))) {
                    triangles.push_back(corners);
                }
            }
        }
    }
    return triangles;
}

// Exact on purpose: joined ends may differ by almost 0.001, so the search must take each corner
// from the same segment end as the plain loop.
bool Same(const TAcadPoint& p, const TAcadPoint& q) {
    return p.x == q.x && p.y == q.y && p.z == q.z;
}

// A triangular grid of `rows` x `rows` cells, each side once, shuffled and some reversed; ends
// moved by up to `jitter` in x and y.
std::vector<TAcadLine> Grid(int rows, std::uint32_t seed, double jitter) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> offset(-jitter, jitter);
    // Each call draws new offsets, so segments meeting at one grid point end up to twice the
    // jitter apart on each axis: 0.0008 for a jitter of 0.0004.
    const auto at = [&](int i, int j) {
        return TAcadPoint{i * 1000.0L + j * 500.0L + offset(random), j * 866.0L + offset(random),
                          0};
    };
    std::vector<TAcadLine> segments;
    for (int j = 0; j <= rows; ++j) {
        for (int i = 0; i + j <= rows; ++i) {
            // This makes rows * (rows + 1) / 2 upward triangles of three sides: 52 rows give 4,134
            // segments, while 51 would give 3,978 and miss the large case.
            if (i + j < rows) {
                segments.push_back({at(i, j), at(i + 1, j)});
                segments.push_back({at(i, j), at(i, j + 1)});
                segments.push_back({at(i + 1, j), at(i, j + 1)});
            }
        }
    }
    std::shuffle(segments.begin(), segments.end(), random);
    // Reversing has to follow the shuffle: sides are added in threes, so before it every third one
    // would be a horizontal side.
    for (std::size_t k = 0; k < segments.size(); k += 3) {
        std::swap(segments[k].st, segments[k].ed);
    }
    return segments;
}

std::vector<std::pair<std::string, std::vector<TAcadLine>>> Cases() {
    const auto line = [](long double x1, long double y1, long double x2, long double y2) {
        return TAcadLine{{x1, y1, 0}, {x2, y2, 0}};
    };
    std::vector<TAcadLine> doubled = Grid(4, 7, 0);
    doubled.insert(doubled.end(), doubled.begin(), doubled.begin() + 9);
    std::vector<TAcadLine> far = Grid(3, 9, 0);
    for (TAcadLine& s : far) {
        s.st.x += 3e13L, s.ed.x += 3e13L;
    }
    return {
        {"rectangle and diagonal",
         {line(0, 0, 4, 0), line(4, 0, 4, 3), line(4, 3, 0, 3), line(0, 3, 0, 0),
          line(0, 0, 4, 3)}},
        {"grid", Grid(12, 1, 0)},
        // Over 4 096 segments: the search runs in two halves at once.
        {"large grid", Grid(52, 5, 0)},
        {"grid with ends apart by less than the tolerance", Grid(10, 2, 0.0004)},
        // Ends up to 0.0014 apart: some join in x and y but not by distance, some not at all.
        {"grid with ends near the tolerance", Grid(10, 3, 0.0007)},
        {"sides drawn twice", doubled},
        {"three segments along one line",
         {line(0, 0, 2, 0), line(2, 0, 4, 0), line(0, 0, 4, 0), line(4, 0, 0, 3),
          line(0, 3, 0, 0)}},
        {"many segments through one point",
         [&] {
             std::vector<TAcadLine> fan;
             // All 24 spokes start at the centre, so each of their 276 pairs joins there, but only
             // the 24 neighbouring pairs are closed by a rim segment.
             for (int k = 0; k < 24; ++k) {
                 const long double a = k * kTwoPi / 24;
                 fan.push_back(line(0, 0, 1000 * std::cos(a), 1000 * std::sin(a)));
                 fan.push_back(line(1000 * std::cos(a), 1000 * std::sin(a),
                                    1000 * std::cos(a + kTwoPi / 24),
                                    1000 * std::sin(a + kTwoPi / 24)));
             }
             return fan;
         }()},
        {"coordinates too large for cells", far},
        {"a point that is no number",
         {line(0, 0, 4, 0), line(4, 0, NAN, 3), line(4, 3, 0, 0), line(4, 0, 4, 3)}},
        {"two segments", {line(0, 0, 4, 0), line(4, 0, 0, 0)}},
    };
}

TEST(FindSegmentTriangles, SameTrianglesInTheSameOrderAsThePlainLoop) {
    for (const auto& [name, segments] : Cases()) {
        SCOPED_TRACE(name);
        const std::vector<TAcadTriangle> plain = PlainTriangles(segments);
        const std::vector<TAcadTriangle> found = FindSegmentTriangles(segments);
        // A fatal check, since the loop below indexes both lists by the length of one.
        ASSERT_EQ(found.size(), plain.size());
        for (std::size_t i = 0; i < found.size(); ++i) {
            EXPECT_TRUE(Same(found[i].p1, plain[i].p1) && Same(found[i].p2, plain[i].p2) &&
                        Same(found[i].p3, plain[i].p3))
                << "triangle " << i;
        }
    }
}

}  // namespace
}  // namespace velmo
