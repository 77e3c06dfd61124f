#include "geometry/AngleSplit.h"

#include <geos_c.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace velmo {
namespace {

// A triangle as three indices into the outline in walk order, counter-clockwise.
using Corners = std::array<std::size_t, 3>;

// How far inside a circle a point must lie, as a fraction of the size of the terms of the test,
// for an edge to be flipped: four points on one circle (a rectangle's corners) are left as
// they are, whichever way rounding tips them.
constexpr long double kCircleMargin = 1e-12L;

// Twice the signed area of a, b, c: positive when they turn counter-clockwise.
long double Turn(const TAcadPoint& a, const TAcadPoint& b, const TAcadPoint& c) {
    return (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
}

// True when d lies inside the circle through a, b and c (counter-clockwise) by more than the
// rounding of the test: the edge a-b of the triangle (a, b, c) beside (b, a, d) is then not
// Delaunay, and the other diagonal c-d gives the wider smallest angle of the two.
bool InsideCircle(const TAcadPoint& a, const TAcadPoint& b, const TAcadPoint& c,
                  const TAcadPoint& d) {
    const long double ax = a.x - d.x, ay = a.y - d.y;
    const long double bx = b.x - d.x, by = b.y - d.y;
    const long double cx = c.x - d.x, cy = c.y - d.y;
    const long double a2 = ax * ax + ay * ay, b2 = bx * bx + by * by, c2 = cx * cx + cy * cy;
    const long double det =
        a2 * (bx * cy - cx * by) + b2 * (cx * ay - ax * cy) + c2 * (ax * by - bx * ay);
    const long double size = a2 * (std::fabs(bx * cy) + std::fabs(cx * by)) +
                             b2 * (std::fabs(cx * ay) + std::fabs(ax * cy)) +
                             c2 * (std::fabs(ax * by) + std::fabs(bx * ay));
    return det > kCircleMargin * size;
}

// The outline's vertices counter-clockwise from its lowest, then leftmost, vertex; nothing when
// it has no area or a vertex is not finite.
std::optional<std::vector<TAcadPoint>> WalkOrder(std::span<const TAcadPoint> outline) {
    const std::size_t n = outline.size();
    long double twiceArea = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const TAcadPoint& p = outline[i];
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
            return std::nullopt;
        }
        const TAcadPoint& q = outline[(i + 1) % n];
        twiceArea += (p.x - q.x) * (p.y + q.y);
        const TAcadPoint& s = outline[start];
        if (p.y < s.y || (p.y == s.y && p.x < s.x)) {
            start = i;
        }
    }
    if (!(std::fabs(twiceArea) > 0)) {
        return std::nullopt;
    }
    std::vector<TAcadPoint> walk;
    walk.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
        walk.push_back(twiceArea > 0 ? outline[(start + k) % n] : outline[(start + n - k) % n]);
    }
    return walk;
}

struct GeosContext {
    GEOSContextHandle_t handle = GEOS_init_r();
    GeosContext() = default;
    GeosContext(const GeosContext&) = delete;
    GeosContext& operator=(const GeosContext&) = delete;
    ~GeosContext() { GEOS_finish_r(handle); }
};

struct GeometryDeleter {
    GEOSContextHandle_t context;
    void operator()(GEOSGeometry* g) const { GEOSGeom_destroy_r(context, g); }
};
using Geometry = std::unique_ptr<GEOSGeometry, GeometryDeleter>;

std::uint64_t PointKey(double x, double y) {
    const std::uint64_t a = std::bit_cast<std::uint64_t>(x);
    const std::uint64_t b = std::bit_cast<std::uint64_t>(y);
    return a ^ (b * 0x9E3779B97F4A7C15ull + (a << 6) + (a >> 2));
}

// A triangulation of the walk's polygon from GEOS, as corners in walk order; nothing when GEOS
// refuses the polygon or gives a corner that is not one of its vertices.
std::optional<std::vector<Corners>> GeosTriangulation(const std::vector<TAcadPoint>& walk) {
    const std::size_t n = walk.size();
    std::vector<std::pair<double, double>> xy;
    std::unordered_multimap<std::uint64_t, std::size_t> index;
    for (std::size_t i = 0; i < n; ++i) {
        xy.emplace_back(static_cast<double>(walk[i].x), static_cast<double>(walk[i].y));
        index.emplace(PointKey(xy[i].first, xy[i].second), i);
    }
    const auto find = [&](double x, double y) -> std::optional<std::size_t> {
        std::optional<std::size_t> found;
        const auto [first, last] = index.equal_range(PointKey(x, y));
        for (auto it = first; it != last; ++it) {
            if (xy[it->second].first == x && xy[it->second].second == y) {
                if (found) {
                    return std::nullopt;  // two vertices at one place
                }
                found = it->second;
            }
        }
        return found;
    };

    GeosContext context;
    const GEOSContextHandle_t h = context.handle;
    GEOSCoordSequence* sequence = GEOSCoordSeq_create_r(h, static_cast<unsigned>(n + 1), 2);
    if (sequence == nullptr) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i <= n; ++i) {
        const auto& [x, y] = xy[i % n];
        GEOSCoordSeq_setXY_r(h, sequence, static_cast<unsigned>(i), x, y);
    }
    GEOSGeometry* ring = GEOSGeom_createLinearRing_r(h, sequence);
    if (ring == nullptr) {
        return std::nullopt;
    }
    const Geometry polygon(GEOSGeom_createPolygon_r(h, ring, nullptr, 0), {h});
    if (!polygon) {
        return std::nullopt;
    }
    const Geometry triangles(GEOSConstrainedDelaunayTriangulation_r(h, polygon.get()), {h});
    if (!triangles) {
        return std::nullopt;
    }
    std::vector<Corners> result;
    const int count = GEOSGetNumGeometries_r(h, triangles.get());
    for (int t = 0; t < count; ++t) {
        const GEOSGeometry* shell =
            GEOSGetExteriorRing_r(h, GEOSGetGeometryN_r(h, triangles.get(), t));
        const GEOSCoordSequence* corners =
            shell != nullptr ? GEOSGeom_getCoordSeq_r(h, shell) : nullptr;
        unsigned size = 0;
        if (corners == nullptr || GEOSCoordSeq_getSize_r(h, corners, &size) == 0 || size != 4) {
            return std::nullopt;
        }
        Corners c{};
        for (unsigned k = 0; k < 3; ++k) {
            double x = 0, y = 0;
            GEOSCoordSeq_getXY_r(h, corners, k, &x, &y);
            const std::optional<std::size_t> i = find(x, y);
            if (!i) {
                return std::nullopt;
            }
            c[k] = *i;
        }
        result.push_back(c);
    }
    return result;
}

std::uint64_t EdgeKey(std::size_t a, std::size_t b) {
    return (static_cast<std::uint64_t>(std::min(a, b)) << 32) | std::max(a, b);
}

// The triangles with every corner turned counter-clockwise, each edge of the outline in one
// triangle and every other edge in two, and together as large as the polygon; false otherwise.
bool IsTriangulation(const std::vector<TAcadPoint>& walk, std::vector<Corners>& triangles,
                     long double twiceArea) {
    const std::size_t n = walk.size();
    if (triangles.size() != n - 2) {
        return false;
    }
    long double sum = 0;
    std::unordered_map<std::uint64_t, int> uses;
    for (Corners& t : triangles) {
        if (t[0] == t[1] || t[1] == t[2] || t[0] == t[2]) {
            return false;
        }
        if (Turn(walk[t[0]], walk[t[1]], walk[t[2]]) < 0) {
            std::swap(t[1], t[2]);
        }
        if (HasNoArea(walk[t[0]], walk[t[1]], walk[t[2]])) {
            return false;
        }
        sum += Turn(walk[t[0]], walk[t[1]], walk[t[2]]);
        for (int k = 0; k < 3; ++k) {
            ++uses[EdgeKey(t[k], t[(k + 1) % 3])];
        }
    }
    for (const auto& [key, count] : uses) {
        const auto a = static_cast<std::size_t>(key >> 32);
        const auto b = static_cast<std::size_t>(key & 0xFFFFFFFFu);
        const bool side = b == a + 1 || (a == 0 && b == n - 1);
        if (count != (side ? 1 : 2)) {
            return false;
        }
    }
    return std::fabs(sum - twiceArea) <= 1e-9L * twiceArea;
}

// Lawson's flips: every inner edge that is not Delaunay (the far corner of one triangle inside
// the circle of the other) is flipped, which widens the smallest angle of its quadrilateral,
// until none is left. What remains is the constrained Delaunay triangulation, which has the
// widest smallest angle of all triangulations of the polygon.
void FlipToWidestAngles(const std::vector<TAcadPoint>& walk, std::vector<Corners>& triangles) {
    const std::size_t n = walk.size();
    std::unordered_map<std::uint64_t, std::array<std::size_t, 2>> sides;
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    for (std::size_t t = 0; t < triangles.size(); ++t) {
        for (int k = 0; k < 3; ++k) {
            auto [it, added] =
                sides.try_emplace(EdgeKey(triangles[t][k], triangles[t][(k + 1) % 3]),
                                  std::array<std::size_t, 2>{t, kNone});
            if (!added) {
                it->second[1] = t;
            }
        }
    }
    std::deque<std::uint64_t> queue;
    for (const auto& [key, pair] : sides) {
        if (pair[1] != kNone) {
            queue.push_back(key);
        }
    }
    std::sort(queue.begin(), queue.end());  // the same flips on every run

    // The corner of t opposite the edge a-b, and t turned so that it reads a, b, that corner.
    const auto opposite = [&](std::size_t t, std::size_t a, std::size_t b) {
        const Corners& c = triangles[t];
        for (int k = 0; k < 3; ++k) {
            if (c[k] == a && c[(k + 1) % 3] == b) {
                return std::optional<std::size_t>(c[(k + 2) % 3]);
            }
        }
        return std::optional<std::size_t>();
    };
    const auto replace = [&](std::size_t a, std::size_t b, std::size_t from, std::size_t to) {
        auto& pair = sides.at(EdgeKey(a, b));
        (pair[0] == from ? pair[0] : pair[1]) = to;
    };

    std::size_t budget = n * n + 1000;
    while (!queue.empty() && budget-- > 0) {
        const std::uint64_t key = queue.front();
        queue.pop_front();
        const auto found = sides.find(key);
        if (found == sides.end() || found->second[1] == kNone) {
            continue;
        }
        const auto [t1, t2] = found->second;
        std::size_t a = static_cast<std::size_t>(key >> 32);
        std::size_t b = static_cast<std::size_t>(key & 0xFFFFFFFFu);
        std::optional<std::size_t> c = opposite(t1, a, b);
        if (!c) {
            std::swap(a, b);
            c = opposite(t1, a, b);
        }
        const std::optional<std::size_t> d = opposite(t2, b, a);
        if (!c || !d) {
            continue;
        }
        // t1 = (a, b, c) and t2 = (b, a, d) counter-clockwise; the other diagonal gives
        // (a, d, c) and (d, b, c), which must both turn counter-clockwise and have an area.
        const TAcadPoint &A = walk[a], &B = walk[b], &C = walk[*c], &D = walk[*d];
        if (!(Turn(A, D, C) > 0 && Turn(D, B, C) > 0) || HasNoArea(A, D, C) || HasNoArea(D, B, C)) {
            continue;
        }
        if (!InsideCircle(A, B, C, D)) {
            continue;
        }
        triangles[t1] = {a, *d, *c};
        triangles[t2] = {*d, b, *c};
        sides.erase(found);
        sides.emplace(EdgeKey(*c, *d), std::array<std::size_t, 2>{t1, t2});
        replace(a, *d, t2, t1);
        replace(b, *c, t1, t2);
        for (const std::uint64_t edge :
             {EdgeKey(a, *d), EdgeKey(*d, b), EdgeKey(b, *c), EdgeKey(*c, a)}) {
            if (sides.at(edge)[1] != kNone) {
                queue.push_back(edge);
            }
        }
    }
}

}  // namespace

EarSplitResult SplitWidestAngles(std::span<const TAcadPoint> outline, const CutCallback& onCut) {
    EarSplitResult result;
    const std::vector<TAcadPoint> merged = MergeMatchingVertices(outline);
    if (merged.size() < 3) {
        return result;
    }
    const std::optional<std::vector<TAcadPoint>> found = WalkOrder(merged);
    if (!found) {
        return result;
    }
    const std::vector<TAcadPoint>& walk = *found;
    const std::size_t n = walk.size();
    long double twiceArea = 0;
    for (std::size_t i = 0; i < n; ++i) {
        twiceArea += Turn(walk[0], walk[i], walk[(i + 1) % n]);
    }

    std::vector<Corners> triangles;
    if (n == 3) {
        triangles.push_back({0, 1, 2});
    } else if (const auto start = GeosTriangulation(walk)) {
        triangles = *start;
    }
    if (!IsTriangulation(walk, triangles, twiceArea)) {
        return result;
    }
    FlipToWidestAngles(walk, triangles);
    if (!IsTriangulation(walk, triangles, twiceArea)) {
        return result;
    }

    // Corners in walk order; in a counter-clockwise polygon that turns counter-clockwise too.
    for (Corners& t : triangles) {
        std::sort(t.begin(), t.end());
    }
    std::sort(triangles.begin(), triangles.end());
    for (const Corners& t : triangles) {
        result.triangles.push_back({walk[t[0]], walk[t[1]], walk[t[2]]});
    }
    result.succeeded = true;

    if (onCut) {
        std::unordered_map<std::uint64_t, bool> reported;
        for (std::size_t i = 0; i < triangles.size(); ++i) {
            const Corners& t = triangles[i];
            for (int k = 0; k < 3; ++k) {
                const std::size_t a = t[k], b = t[(k + 1) % 3];
                const bool side = std::max(a, b) - std::min(a, b) == 1 ||
                                  (std::min(a, b) == 0 && std::max(a, b) == n - 1);
                if (!side && !reported[EdgeKey(a, b)]) {
                    reported[EdgeKey(a, b)] = true;
                    onCut(walk[a], walk[b], result.triangles[i]);
                }
            }
        }
    }
    return result;
}

}  // namespace velmo
