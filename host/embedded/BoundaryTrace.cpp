#include "host/embedded/BoundaryTrace.h"

#include <geos_c.h>
#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <memory>
#include <numbers>
#include <stdexcept>

namespace velmo::embedded {

namespace {

// A GEOS context for one trace; GEOS reports its errors through the handler, which is ignored:
// every failing call also gives a null result, which is checked.
class GeosContext {
public:
    GeosContext() : handle_(GEOS_init_r()) {
        if (handle_ == nullptr) {
            throw std::runtime_error("cannot start GEOS");
        }
    }
    ~GeosContext() { GEOS_finish_r(handle_); }
    GeosContext(const GeosContext&) = delete;
    GeosContext& operator=(const GeosContext&) = delete;
    GEOSContextHandle_t get() const { return handle_; }

private:
    GEOSContextHandle_t handle_;
};

struct GeometryDeleter {
    GEOSContextHandle_t context;
    void operator()(GEOSGeometry* g) const { GEOSGeom_destroy_r(context, g); }
};
using Geometry = std::unique_ptr<GEOSGeometry, GeometryDeleter>;

// Chords per radian when arcs go to GEOS: half a degree each, so a chord strays from its arc by
// less than 1/25000 of the radius.
constexpr double kChordsPerRadian = 360.0 / std::numbers::pi;

// A piece of linework as GEOS gets it: a segment, or the chords of arc `arc`.
struct Piece {
    std::vector<PlanePoint> points;
    int arc = -1;
};

PlaneBox BoxOf(const std::vector<PlanePoint>& points) {
    PlaneBox box{points.front(), points.front()};
    for (const PlanePoint& p : points) {
        box.Include(p);
    }
    return box;
}

std::vector<PlanePoint> ArcPoints(const PlaneArc& a) {
    const int n = std::max(2, static_cast<int>(std::ceil(std::abs(a.sweep) * kChordsPerRadian)));
    std::vector<PlanePoint> points;
    points.reserve(static_cast<std::size_t>(n) + 1);
    for (int i = 0; i <= n; ++i) {
        const double t = a.start + a.sweep * i / n;
        points.push_back(
            {a.center.x + a.radius * std::cos(t), a.center.y + a.radius * std::sin(t)});
    }
    return points;
}

// Whether some segment of the chain comes nearer to p than `tolerance`. A segment whose box
// lies farther than twice the tolerance from p is passed over unmeasured: its points, and the
// rounded foot of p on it, are all farther than the tolerance.
bool NearChain(PlanePoint p, const std::vector<PlanePoint>& chain, double tolerance) {
    const double reach = 2.0 * tolerance;
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
        const PlanePoint a = chain[i];
        const PlanePoint b = chain[i + 1];
        if ((p.x < a.x - reach && p.x < b.x - reach) || (p.x > a.x + reach && p.x > b.x + reach) ||
            (p.y < a.y - reach && p.y < b.y - reach) || (p.y > a.y + reach && p.y > b.y + reach)) {
            continue;
        }
        if (DistanceToSegment(p, {a, b}) < tolerance) {
            return true;
        }
    }
    return false;
}

// Joins the ends that lie within `tolerance` of each other, then each end that stops short of
// (or runs past) another piece by less than `tolerance` to that piece, which gets the end as a
// vertex.
void JoinEnds(std::vector<Piece>& pieces, double tolerance) {
    struct End {
        std::size_t piece;
        bool last;
    };
    std::vector<End> ends;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        ends.push_back({i, false});
        ends.push_back({i, true});
    }
    const auto at = [&](const End& e) -> PlanePoint& {
        auto& points = pieces[e.piece].points;
        return e.last ? points.back() : points.front();
    };
    std::sort(ends.begin(), ends.end(),
              [&](const End& l, const End& r) { return at(l).x < at(r).x; });
    std::vector<std::size_t> root(ends.size());
    for (std::size_t i = 0; i < ends.size(); ++i) {
        root[i] = i;
    }
    for (std::size_t i = 0; i < ends.size(); ++i) {
        if (root[i] != i) {
            continue;
        }
        for (std::size_t j = i + 1; j < ends.size() && at(ends[j]).x - at(ends[i]).x < tolerance;
             ++j) {
            if (root[j] == j && Distance(at(ends[i]), at(ends[j])) < tolerance) {
                root[j] = i;
            }
        }
    }
    for (std::size_t j = 0; j < ends.size(); ++j) {
        at(ends[j]) = at(ends[root[j]]);
    }

    struct Insertion {
        std::size_t after;
        PlanePoint point;
    };
    std::vector<std::vector<Insertion>> insertions(pieces.size());
    // Every part of every piece, with its box grown by the tolerance, in an R-tree: an end
    // looks only at the parts whose boxes hold it.
    struct Part {
        std::size_t piece;
        std::size_t index;
        PlaneBox box;
    };
    std::vector<Part> parts;
    for (std::size_t q = 0; q < pieces.size(); ++q) {
        const auto& chain = pieces[q].points;
        for (std::size_t k = 0; k + 1 < chain.size(); ++k) {
            parts.push_back({q, k, PlaneBox::Spanning(chain[k], chain[k + 1]).Grown(tolerance)});
        }
    }
    namespace bg = boost::geometry;
    using IndexPoint = bg::model::point<double, 2, bg::cs::cartesian>;
    using IndexBox = bg::model::box<IndexPoint>;
    using Indexed = std::pair<IndexBox, std::size_t>;
    std::vector<Indexed> boxes;
    boxes.reserve(parts.size());
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const PlaneBox& b = parts[i].box;
        boxes.push_back({IndexBox(IndexPoint(b.min.x, b.min.y), IndexPoint(b.max.x, b.max.y)), i});
    }
    const bg::index::rtree<Indexed, bg::index::rstar<16>> partIndex(boxes.begin(), boxes.end());
    // The ends from left to right, as they were joined above: an end moved onto a part moves
    // that part's piece for the ends after it.
    std::sort(ends.begin(), ends.end(),
              [&](const End& l, const End& r) { return at(l).x < at(r).x; });
    std::vector<Indexed> near;
    for (const End& e : ends) {
        PlanePoint& p = at(e);
        near.clear();
        partIndex.query(bg::index::intersects(IndexPoint(p.x, p.y)), std::back_inserter(near));
        // The first piece (then its first part) that the end touches.
        const Part* hit = nullptr;
        for (const Indexed& found : near) {
            const Part* part = &parts[found.second];
            if (part->piece == e.piece || !part->box.Contains(p) ||
                (hit != nullptr && (hit->piece < part->piece ||
                                    (hit->piece == part->piece && hit->index < part->index)))) {
                continue;
            }
            const auto& chain = pieces[part->piece].points;
            if (DistanceToSegment(p, {chain[part->index], chain[part->index + 1]}) < tolerance) {
                hit = part;
            }
        }
        if (hit == nullptr) {
            continue;
        }
        const auto& chain = pieces[hit->piece].points;
        const std::size_t k = hit->index;
        if (Distance(p, chain[k]) < tolerance) {
            p = chain[k];
        } else if (Distance(p, chain[k + 1]) < tolerance) {
            p = chain[k + 1];
        } else {
            insertions[hit->piece].push_back({k, p});
        }
    }
    for (std::size_t q = 0; q < pieces.size(); ++q) {
        auto& list = insertions[q];
        if (list.empty()) {
            continue;
        }
        const auto& chain = pieces[q].points;
        std::sort(list.begin(), list.end(), [&](const Insertion& l, const Insertion& r) {
            return l.after != r.after
                       ? l.after < r.after
                       : Distance(chain[l.after], l.point) < Distance(chain[r.after], r.point);
        });
        std::vector<PlanePoint> joined;
        std::size_t next = 0;
        for (std::size_t k = 0; k < chain.size(); ++k) {
            joined.push_back(chain[k]);
            for (; next < list.size() && list[next].after == k; ++next) {
                joined.push_back(list[next].point);
            }
        }
        pieces[q].points = std::move(joined);
    }
}

GEOSGeometry* MakeLineString(GEOSContextHandle_t ctx, const std::vector<PlanePoint>& points) {
    GEOSCoordSequence* seq =
        GEOSCoordSeq_create_r(ctx, static_cast<unsigned int>(points.size()), 2);
    if (seq == nullptr) {
        return nullptr;
    }
    for (std::size_t i = 0; i < points.size(); ++i) {
        GEOSCoordSeq_setXY_r(ctx, seq, static_cast<unsigned int>(i), points[i].x, points[i].y);
    }
    return GEOSGeom_createLineString_r(ctx, seq);
}

// The ring's points counter-clockwise, without the closing repeat.
std::vector<PlanePoint> RingPoints(GEOSContextHandle_t ctx, const GEOSGeometry* ring) {
    const GEOSCoordSequence* seq = GEOSGeom_getCoordSeq_r(ctx, ring);
    unsigned int size = 0;
    GEOSCoordSeq_getSize_r(ctx, seq, &size);
    std::vector<PlanePoint> points;
    points.reserve(size);
    for (unsigned int i = 0; i + 1 < size; ++i) {  // the last point repeats the first
        PlanePoint p;
        GEOSCoordSeq_getXY_r(ctx, seq, i, &p.x, &p.y);
        points.push_back(p);
    }
    char ccw = 0;
    GEOSCoordSeq_isCCW_r(ctx, seq, &ccw);
    if (!ccw) {
        std::reverse(points.begin(), points.end());
    }
    return points;
}

// The signed angle at `center` from a to b, in (−π, π].
double TurnAbout(PlanePoint center, PlanePoint a, PlanePoint b) {
    const double ax = a.x - center.x;
    const double ay = a.y - center.y;
    const double bx = b.x - center.x;
    const double by = b.y - center.y;
    return std::atan2(ax * by - ay * bx, ax * bx + ay * by);
}

// The traced ring with its arcs given back: the chord points inside an arc go, the arc's ends
// and every point where other linework meets the ring stay, and each kept edge that follows an
// arc gets that arc's bulge.
TracedBoundary RebuildArcs(const std::vector<PlanePoint>& ring, const std::vector<Piece>& pieces,
                           const std::vector<PlaneArc>& arcs,
                           const std::vector<std::vector<PlanePoint>>& arcPoints) {
    const std::size_t n = ring.size();
    double reach = 1.0;
    for (const PlanePoint& p : ring) {
        reach = std::max({reach, std::abs(p.x), std::abs(p.y)});
    }
    const double eps = reach * 1e-9;
    // The pieces' boxes in an R-tree: an edge or a point looks only at the pieces whose boxes
    // hold it.
    namespace bg = boost::geometry;
    using IndexPoint = bg::model::point<double, 2, bg::cs::cartesian>;
    using IndexBox = bg::model::box<IndexPoint>;
    using Indexed = std::pair<IndexBox, std::size_t>;
    std::vector<PlaneBox> pieceBoxes;
    std::vector<Indexed> indexed;
    pieceBoxes.reserve(pieces.size());
    indexed.reserve(pieces.size());
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        const PlaneBox box = BoxOf(pieces[k].points).Grown(eps);
        pieceBoxes.push_back(box);
        indexed.push_back(
            {IndexBox(IndexPoint(box.min.x, box.min.y), IndexPoint(box.max.x, box.max.y)), k});
    }
    const bg::index::rtree<Indexed, bg::index::rstar<16>> pieceIndex(indexed.begin(),
                                                                     indexed.end());
    std::vector<Indexed> near;
    const auto piecesAt = [&](PlanePoint p) -> std::vector<Indexed>& {
        near.clear();
        pieceIndex.query(bg::index::intersects(IndexPoint(p.x, p.y)), std::back_inserter(near));
        // In the pieces' order: the first that fits decides.
        std::sort(near.begin(), near.end(),
                  [](const Indexed& l, const Indexed& r) { return l.second < r.second; });
        return near;
    };
    // The arc each edge i (ring[i] to ring[i+1]) follows, or −1.
    std::vector<int> edgeArc(n, -1);
    if (!arcs.empty()) {
        for (std::size_t i = 0; i < n; ++i) {
            const PlanePoint a = ring[i];
            const PlanePoint b = ring[(i + 1) % n];
            const PlanePoint mid{(a.x + b.x) / 2, (a.y + b.y) / 2};
            for (const Indexed& found : piecesAt(a)) {
                const std::size_t k = found.second;
                const int arc = pieces[k].arc;
                if (arc < 0 || !pieceBoxes[k].Contains(a) || !pieceBoxes[k].Contains(b)) {
                    continue;
                }
                const auto& chain = pieces[k].points;
                if (NearChain(mid, chain, eps) && NearChain(a, chain, eps) &&
                    NearChain(b, chain, eps)) {
                    edgeArc[i] = arc;
                    break;
                }
            }
        }
    }
    const auto isChordPoint = [&](int arc, PlanePoint p) {
        const auto& points = arcPoints[static_cast<std::size_t>(arc)];
        return std::find(points.begin() + 1, points.end() - 1, p) != points.end() - 1;
    };
    const auto metByOther = [&](int arc, PlanePoint p) {
        for (const Indexed& found : piecesAt(p)) {
            const std::size_t k = found.second;
            if (pieces[k].arc != arc && pieceBoxes[k].Contains(p) &&
                NearChain(p, pieces[k].points, eps)) {
                return true;
            }
        }
        return false;
    };
    std::vector<PlanePoint> points = ring;
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < n; ++i) {
        const int before = edgeArc[(i + n - 1) % n];
        const int after = edgeArc[i];
        if (before >= 0 && before == after && isChordPoint(after, ring[i]) &&
            !metByOther(after, ring[i])) {
            continue;
        }
        kept.push_back(i);
        // A junction on an arc lies on one of its chords: it goes out onto the arc. The arc's
        // own points, its ends among them, stay where they are.
        const int arc = after >= 0 ? after : before;
        if (arc >= 0) {
            const auto& own = arcPoints[static_cast<std::size_t>(arc)];
            const PlaneArc& a = arcs[static_cast<std::size_t>(arc)];
            const double d = Distance(a.center, ring[i]);
            if (d > 0 && std::find(own.begin(), own.end(), ring[i]) == own.end()) {
                points[i] = {a.center.x + (ring[i].x - a.center.x) * a.radius / d,
                             a.center.y + (ring[i].y - a.center.y) * a.radius / d};
            }
        }
    }
    // Vertices closer than the join tolerance are one (a junction beside a point of an arc).
    // The junction stays rather than the arc's own point.
    const auto chordPoint = [&](std::size_t i) {
        const int before = edgeArc[(i + n - 1) % n];
        const int after = edgeArc[i];
        return (before >= 0 && isChordPoint(before, ring[i])) ||
               (after >= 0 && isChordPoint(after, ring[i]));
    };
    std::vector<std::size_t> distinct;
    for (const std::size_t i : kept) {
        if (distinct.empty() ||
            Distance(points[i], points[distinct.back()]) >= kBoundaryJoinTolerance) {
            distinct.push_back(i);
        } else if (chordPoint(distinct.back()) && !chordPoint(i)) {
            distinct.back() = i;
        }
    }
    while (distinct.size() > 1 &&
           Distance(points[distinct.back()], points[distinct.front()]) < kBoundaryJoinTolerance) {
        distinct.pop_back();
    }
    kept = std::move(distinct);
    // A whole circle goes as two half circles.
    if (kept.empty()) {
        kept = {0, n / 2};
    } else if (kept.size() == 1) {
        kept.push_back((kept.front() + n / 2) % n);
        std::sort(kept.begin(), kept.end());
    }
    TracedBoundary boundary;
    for (std::size_t j = 0; j < kept.size(); ++j) {
        const std::size_t from = kept[j];
        const std::size_t to = kept[(j + 1) % kept.size()];
        boundary.outline.push_back(points[from]);
        // The edge follows what its longest part follows; parts shorter than the join
        // tolerance (beside a merged vertex) do not count.
        int arc = -1;
        double longest = -1.0;
        for (std::size_t i = from;; i = (i + 1) % n) {
            const std::size_t next = (i + 1) % n;
            const double length = Distance(points[i], points[next]);
            if (length > longest) {
                longest = length;
                arc = edgeArc[i];
            }
            if (next == to) {
                break;
            }
        }
        double bulge = 0.0;
        if (arc >= 0) {
            const PlanePoint c = arcs[static_cast<std::size_t>(arc)].center;
            double turn = 0.0;
            for (std::size_t i = from;; i = (i + 1) % n) {
                const std::size_t next = (i + 1) % n;
                if (edgeArc[i] == arc) {
                    turn += TurnAbout(c, points[i], points[next]);
                }
                if (next == to) {
                    break;
                }
            }
            bulge = std::tan(turn / 4);
        }
        boundary.bulges.push_back(bulge);
    }
    const auto lowest =
        std::min_element(boundary.outline.begin(), boundary.outline.end(),
                         [](auto& l, auto& r) { return l.y < r.y || (l.y == r.y && l.x < r.x); });
    const auto shift = lowest - boundary.outline.begin();
    std::rotate(boundary.outline.begin(), lowest, boundary.outline.end());
    std::rotate(boundary.bulges.begin(), boundary.bulges.begin() + shift, boundary.bulges.end());
    boundary.min = boundary.max = ring.front();
    for (const PlanePoint& p : ring) {
        boundary.min = {std::min(boundary.min.x, p.x), std::min(boundary.min.y, p.y)};
        boundary.max = {std::max(boundary.max.x, p.x), std::max(boundary.max.y, p.y)};
    }
    return boundary;
}

}  // namespace

std::optional<PlaneArc> ArcOfBulge(PlanePoint a, PlanePoint b, double bulge) {
    const double chord = Distance(a, b);
    if (bulge == 0.0 || !std::isfinite(bulge) || chord == 0.0) {
        return std::nullopt;
    }
    // The centre lies off the chord's midpoint, to the left for a positive bulge below a half
    // circle, by half the chord times cot(θ/2) = (1 − bulge²) / (2 bulge).
    const double offset = chord / 2 * (1 - bulge * bulge) / (2 * bulge);
    const PlanePoint left{-(b.y - a.y) / chord, (b.x - a.x) / chord};
    const PlanePoint center{(a.x + b.x) / 2 + left.x * offset, (a.y + b.y) / 2 + left.y * offset};
    PlaneArc arc;
    arc.center = center;
    arc.radius = Distance(center, a);
    arc.start = std::atan2(a.y - center.y, a.x - center.x);
    arc.sweep = 4 * std::atan(bulge);
    return arc;
}

std::optional<TracedBoundary> TraceBoundary(const std::vector<PlaneSegment>& segments,
                                            PlanePoint pick, const std::vector<PlaneArc>& arcs) {
    std::vector<Piece> pieces;
    pieces.reserve(segments.size() + arcs.size());
    for (const PlaneSegment& s : segments) {
        if (!(s.a == s.b)) {
            pieces.push_back({{s.a, s.b}, -1});
        }
    }
    std::vector<std::vector<PlanePoint>> arcPoints;
    for (std::size_t i = 0; i < arcs.size(); ++i) {
        arcPoints.push_back(ArcPoints(arcs[i]));
        if (arcs[i].radius > 0.0 && arcs[i].sweep != 0.0) {
            pieces.push_back({arcPoints.back(), static_cast<int>(i)});
        }
    }
    if (pieces.empty()) {
        return std::nullopt;
    }
    JoinEnds(pieces, kBoundaryJoinTolerance);
    // The arcs' points as the pieces now hold them: a joined end may have moved.
    for (const Piece& piece : pieces) {
        if (piece.arc >= 0) {
            auto& points = arcPoints[static_cast<std::size_t>(piece.arc)];
            points.front() = piece.points.front();
            points.back() = piece.points.back();
        }
    }

    GeosContext context;
    GEOSContextHandle_t ctx = context.get();
    const GeometryDeleter del{ctx};
    std::vector<GEOSGeometry*> lines;
    lines.reserve(pieces.size());
    const auto addLine = [&](const std::vector<PlanePoint>& points) {
        if (GEOSGeometry* line = MakeLineString(ctx, points)) {
            lines.push_back(line);
        }
    };
    // Straight pieces that follow on one another (a polyline's segments, in its order) go to
    // GEOS as one line: its noding and polygonizing cost by the line more than by the vertex.
    std::vector<PlanePoint> chain;
    for (Piece& piece : pieces) {
        piece.points.erase(std::unique(piece.points.begin(), piece.points.end()),
                           piece.points.end());
        if (piece.points.size() < 2) {
            continue;
        }
        if (piece.arc < 0 && !chain.empty() && chain.back() == piece.points.front()) {
            chain.insert(chain.end(), piece.points.begin() + 1, piece.points.end());
            continue;
        }
        if (!chain.empty()) {
            addLine(chain);
            chain.clear();
        }
        if (piece.arc < 0) {
            chain = piece.points;
        } else {
            addLine(piece.points);
        }
    }
    if (!chain.empty()) {
        addLine(chain);
    }
    if (lines.empty()) {
        return std::nullopt;
    }
    // The collection takes the lines over.
    Geometry collection(GEOSGeom_createCollection_r(ctx, GEOS_MULTILINESTRING, lines.data(),
                                                    static_cast<unsigned int>(lines.size())),
                        del);
    if (!collection) {
        for (GEOSGeometry* line : lines) {
            GEOSGeom_destroy_r(ctx, line);
        }
        return std::nullopt;
    }
    Geometry noded(GEOSNode_r(ctx, collection.get()), del);
    if (!noded) {
        return std::nullopt;
    }
    const GEOSGeometry* nodedParts[] = {noded.get()};
    Geometry faces(GEOSPolygonize_r(ctx, nodedParts, 1), del);
    if (!faces) {
        return std::nullopt;
    }
    Geometry point(GEOSGeom_createPointFromXY_r(ctx, pick.x, pick.y), del);

    const GEOSGeometry* best = nullptr;
    double bestArea = 0.0;
    const int count = GEOSGetNumGeometries_r(ctx, faces.get());
    for (int i = 0; i < count; ++i) {
        const GEOSGeometry* face = GEOSGetGeometryN_r(ctx, faces.get(), i);
        // The face's outer ring decides: an island inside it does not take the point away.
        Geometry shell(
            GEOSGeom_createPolygon_r(ctx, GEOSGeom_clone_r(ctx, GEOSGetExteriorRing_r(ctx, face)),
                                     nullptr, 0),
            del);
        if (!shell || GEOSContains_r(ctx, shell.get(), point.get()) != 1) {
            continue;
        }
        double area = 0.0;
        GEOSArea_r(ctx, shell.get(), &area);
        if (best == nullptr || area < bestArea) {
            best = face;
            bestArea = area;
        }
    }
    if (best == nullptr) {
        return std::nullopt;
    }
    return RebuildArcs(RingPoints(ctx, GEOSGetExteriorRing_r(ctx, best)), pieces, arcs, arcPoints);
}

}  // namespace velmo::embedded
