#pragma once

// Outlines for the ear split tests: parcel shapes as a surveyor draws them, in millimetres, and
// independent checks on a split (point in polygon, proper crossings, areas) that do not use the
// code under test.

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "geometry/AcadCtrl2016.h"

namespace velmo::test {

using Outline = std::vector<TAcadPoint>;

// Coordinates as a drawing stores them: doubles, to the thousandth of a millimetre.
inline long double Survey(long double v) {
    return std::round(v * 1000) / 1000;
}

inline Outline Polygon(std::initializer_list<std::pair<double, double>> xy) {
    Outline v;
    for (const auto& [x, y] : xy) {
        v.push_back({x, y, 0});
    }
    return v;
}

// Moves, turns (degrees, about the origin) and rounds an outline to survey precision.
inline Outline Placed(const Outline& v, long double dx, long double dy, long double degrees = 0) {
    const long double a = degrees * kPi / 180;
    Outline out;
    for (const TAcadPoint& p : v) {
        const long double x = p.x * std::cos(a) - p.y * std::sin(a);
        const long double y = p.x * std::sin(a) + p.y * std::cos(a);
        out.push_back({Survey(x + dx), Survey(y + dy), p.z});
    }
    return out;
}

inline Outline Reversed(Outline v) {
    return Outline(v.rbegin(), v.rend());
}

// Adds points along every edge so that each edge becomes `pieces` collinear pieces, as a survey
// with many boundary marks gives.
inline Outline WithBoundaryMarks(const Outline& v, int pieces) {
    Outline out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        const TAcadPoint& a = v[i];
        const TAcadPoint& b = v[(i + 1) % v.size()];
        for (int k = 0; k < pieces; ++k) {
            const long double f = static_cast<long double>(k) / pieces;
            out.push_back({Survey(a.x + (b.x - a.x) * f), Survey(a.y + (b.y - a.y) * f), 0});
        }
    }
    return out;
}

// Deterministic pseudo-random numbers in [0, 1) (splitmix64), the same on every platform.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    long double Next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        return static_cast<long double>(z >> 11) / 9007199254740992.0L;
    }

private:
    std::uint64_t state_;
};

// A lot whose boundary wanders around a centre: radius between 0.75 and 1.25 times `radius`
// with a gentle wave, n vertices counter-clockwise. Radially monotone, hence simple.
inline Outline WanderingLot(std::size_t n, long double radius, std::uint64_t seed) {
    Random random(seed);
    Outline v;
    for (std::size_t i = 0; i < n; ++i) {
        const long double a = kTwoPi * (static_cast<long double>(i) + 0.4L * random.Next()) /
                              static_cast<long double>(n);
        const long double r =
            radius * (1 + 0.15L * std::sin(3 * a) + 0.1L * (random.Next() - 0.5L));
        v.push_back({Survey(r * std::cos(a)), Survey(r * std::sin(a)), 0});
    }
    return v;
}

// Twice the signed area (shoelace), positive counter-clockwise.
inline long double TwiceSignedArea(const Outline& v) {
    long double s = 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        const TAcadPoint& a = v[i];
        const TAcadPoint& b = v[(i + 1) % v.size()];
        s += a.x * b.y - b.x * a.y;
    }
    return s;
}

inline long double TriangleArea(const TAcadTriangle& t) {
    return std::fabs((t.p2.x - t.p1.x) * (t.p3.y - t.p1.y) -
                     (t.p3.x - t.p1.x) * (t.p2.y - t.p1.y)) /
           2;
}

inline long double Cross(const TAcadPoint& o, const TAcadPoint& a, const TAcadPoint& b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Distance from p to the segment a-b.
inline long double SegmentDistance(const TAcadPoint& p, const TAcadPoint& a, const TAcadPoint& b) {
    const long double dx = b.x - a.x, dy = b.y - a.y;
    const long double len2 = dx * dx + dy * dy;
    long double f = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0;
    f = std::fmax(0.0L, std::fmin(1.0L, f));
    return std::hypot(p.x - (a.x + f * dx), p.y - (a.y + f * dy));
}

// Closed region test: on the boundary (within tolerance) counts as inside; otherwise the
// crossing number with half-open edges.
inline bool InsideOrOnBoundary(const TAcadPoint& p, const Outline& v, long double tolerance) {
    bool inside = false;
    for (std::size_t i = 0; i < v.size(); ++i) {
        const TAcadPoint& a = v[i];
        const TAcadPoint& b = v[(i + 1) % v.size()];
        if (SegmentDistance(p, a, b) <= tolerance) {
            return true;
        }
        if ((a.y > p.y) != (b.y > p.y)) {
            const long double x = a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y);
            if (p.x < x) {
                inside = !inside;
            }
        }
    }
    return inside;
}

// True when a-b and c-d cross at one point inside both (not at an end, not along a line).
inline bool CrossProperly(const TAcadPoint& a, const TAcadPoint& b, const TAcadPoint& c,
                          const TAcadPoint& d, long double tolerance) {
    const long double d1 = Cross(a, b, c), d2 = Cross(a, b, d);
    const long double d3 = Cross(c, d, a), d4 = Cross(c, d, b);
    const long double ab = std::hypot(b.x - a.x, b.y - a.y);
    const long double cd = std::hypot(d.x - c.x, d.y - c.y);
    // Cross products scaled to distances from the other line.
    const auto side = [tolerance](long double cross, long double length) {
        const long double distance = cross / length;
        return distance > tolerance ? 1 : distance < -tolerance ? -1 : 0;
    };
    return side(d1, ab) * side(d2, ab) < 0 && side(d3, cd) * side(d4, cd) < 0;
}

}  // namespace velmo::test
