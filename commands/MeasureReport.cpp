#include "commands/MeasureReport.h"

#include "annotate/TriangleTag.h"
#include "host/HostSteps.h"
#include "host/Points.h"

#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace velmo {

namespace {

// The angle at b between b→a and b→c, radians.
long double AngleAt(const TAcadPoint& a, const TAcadPoint& b, const TAcadPoint& c) {
    const long double ux = a.x - b.x;
    const long double uy = a.y - b.y;
    const long double vx = c.x - b.x;
    const long double vy = c.y - b.y;
    return std::atan2(std::abs(ux * vy - uy * vx), ux * vx + uy * vy);
}

struct Curve {
    enum class Kind { Segment, Arc, Circle } kind = Kind::Segment;
    TAcadPoint a;  // segment ends, or the arc's start and end
    TAcadPoint b;
    TAcadPoint center;
    long double radius = 0;
    long double sweep = 0;  // of an arc: counter-clockwise from a to b, radians
};

struct End {
    TAcadPoint at;
    std::size_t entity;
};

long double DistanceToSegment(const TAcadPoint& p, const TAcadPoint& a, const TAcadPoint& b) {
    const long double dx = b.x - a.x;
    const long double dy = b.y - a.y;
    const long double length2 = dx * dx + dy * dy;
    long double t = length2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / length2 : 0;
    t = std::clamp(t, 0.0L, 1.0L);
    return PointDistance(p, {a.x + t * dx, a.y + t * dy, 0});
}

// The smallest sweep of a bulged polyline segment measured as an arc, radians.
constexpr long double kSlightestSweep = 1e-9L;

long double Turn(long double angle) {
    angle = std::fmod(angle, kTwoPi);
    return angle < 0 ? angle + kTwoPi : angle;
}

bool LiesOn(const TAcadPoint& p, const Curve& c, double tolerance) {
    if (c.kind == Curve::Kind::Segment) {
        return DistanceToSegment(p, c.a, c.b) < tolerance;
    }
    const long double d = PointDistance(p, c.center);
    if (std::abs(d - c.radius) >= tolerance) {
        return false;
    }
    if (c.kind == Curve::Kind::Circle || c.radius <= 0) {
        return true;
    }
    const auto angleOf = [&](const TAcadPoint& q) {
        return std::atan2(q.y - c.center.y, q.x - c.center.x);
    };
    // Within the arc's sweep, or beyond one of its ends by no more than `tolerance` of arc
    // length: such a point is at most twice the tolerance from the arc itself.
    const long double from = angleOf(c.a);
    const long double slack = tolerance / c.radius;
    const long double at = Turn(angleOf(p) - from + slack);
    return at <= c.sweep + 2 * slack;
}

// The arc of an ARC entity from its centre, radius and ends. Ends at the same angle make a whole
// turn, as the host draws an arc whose start and end angles are equal.
Curve ArcCurve(const TAcadPoint& center, long double radius, const TAcadPoint& a,
               const TAcadPoint& b) {
    Curve c;
    c.kind = Curve::Kind::Arc;
    c.center = center;
    c.radius = radius;
    c.a = a;
    c.b = b;
    const auto angleOf = [&](const TAcadPoint& q) {
        return std::atan2(q.y - center.y, q.x - center.x);
    };
    c.sweep = Turn(angleOf(b) - angleOf(a));
    if (c.sweep == 0) {
        c.sweep = kTwoPi;
    }
    return c;
}

// The segment of a polyline from a to b with `bulge` (the tangent of a quarter of its sweep,
// positive counter-clockwise): the arc, as the host draws and selects it. A bulge too slight for
// its sweep to be measured by angles is its chord, from which the arc then differs by less than
// a billionth of the chord.
Curve BulgedCurve(const TAcadPoint& a, const TAcadPoint& b, double bulge) {
    Curve c;
    c.a = a;
    c.b = b;
    const long double chord = PointDistance(a, b);
    const long double q = std::abs(static_cast<long double>(bulge));
    const long double sweep = 4 * std::atan(q);
    if (!(sweep >= kSlightestSweep) || !(chord > 0)) {
        return c;
    }
    // The centre lies off the chord's midpoint, to the left of a→b for a positive bulge below a
    // half turn, by half the chord times cot(sweep / 2) = (1 − bulge²) / (2 bulge).
    const long double offset = (1 - q * q) / (4 * static_cast<long double>(bulge));
    const TAcadPoint center{(a.x + b.x) / 2 - (b.y - a.y) * offset,
                            (a.y + b.y) / 2 + (b.x - a.x) * offset, 0};
    const long double radius = chord * (1 + q * q) / (4 * q);
    if (!std::isfinite(center.x) || !std::isfinite(center.y) || !std::isfinite(radius)) {
        return c;
    }
    c.kind = Curve::Kind::Arc;
    c.center = center;
    c.radius = radius;
    c.sweep = sweep;
    if (bulge < 0) {
        std::swap(c.a, c.b);  // clockwise from a to b is counter-clockwise from b to a
    }
    return c;
}

namespace bgi = boost::geometry::index;
using IndexPoint = boost::geometry::model::point<double, 2, boost::geometry::cs::cartesian>;
using IndexBox = boost::geometry::model::box<IndexPoint>;
using IndexedBox = std::pair<IndexBox, std::size_t>;
using BoxIndex = bgi::rtree<IndexedBox, bgi::rstar<16>>;

// The box of a and b widened by `radius` and then by `reach` on every side; nothing when it is
// too large to be exact in doubles (the coordinates are doubles of the drawing).
std::optional<IndexBox> BoxAround(const TAcadPoint& a, const TAcadPoint& b, long double radius,
                                  double reach) {
    const long double r = radius + reach;
    const long double x0 = std::min(a.x, b.x) - r, y0 = std::min(a.y, b.y) - r;
    const long double x1 = std::max(a.x, b.x) + r, y1 = std::max(a.y, b.y) + r;
    constexpr long double kLargest = 1e300L;
    if (!(std::fabs(x0) < kLargest && std::fabs(y0) < kLargest && std::fabs(x1) < kLargest &&
          std::fabs(y1) < kLargest)) {
        return std::nullopt;
    }
    // Rounded outwards, so that the box holds every point the long double one does.
    const auto down = [](long double v) {
        return std::nextafter(static_cast<double>(v), -std::numeric_limits<double>::infinity());
    };
    const auto up = [](long double v) {
        return std::nextafter(static_cast<double>(v), std::numeric_limits<double>::infinity());
    };
    return IndexBox(IndexPoint(down(x0), down(y0)), IndexPoint(up(x1), up(y1)));
}

// The lines, polylines, arcs and circles of a selection as the open-end search measures them:
// their curves, each with the entity it belongs to (its place in the selection), and the ends of
// the lines, open polylines and arcs.
struct Linework {
    std::vector<Curve> curves;
    std::vector<std::size_t> owners;
    std::vector<End> ends;
};

const SelectionFilter& LineworkFilter() {
    static const SelectionFilter filter = SelectionFilter::EntityType("LINE,LWPOLYLINE,ARC,CIRCLE");
    return filter;
}

Linework ReadLinework(SelectionSet& selection) {
    Linework work;
    const int count = selection.CountItems();
    for (int i = 0; i < count; ++i) {
        const EntityPtr entity = selection.ItemAt(i);
        const std::string kind = entity->ReadClassName();
        const auto index = static_cast<std::size_t>(i);
        const auto add = [&](const Curve& c) {
            work.curves.push_back(c);
            work.owners.push_back(index);
        };
        if (kind == "AcDbLine") {
            const LinePtr line = AsLine(entity);
            Curve c;
            c.a = FromHostPoint(line->ReadStartPoint());
            c.b = FromHostPoint(line->ReadEndPoint());
            add(c);
            work.ends.push_back({c.a, index});
            work.ends.push_back({c.b, index});
        } else if (kind == "AcDbPolyline") {
            const LwPolylinePtr polyline = AsLwPolyline(entity);
            const std::vector<double> flat = polyline->ReadVertices();
            std::vector<TAcadPoint> vertices;
            for (std::size_t k = 0; k + 1 < flat.size(); k += 2) {
                vertices.push_back({flat[k], flat[k + 1], 0});
            }
            if (vertices.empty()) {
                continue;
            }
            const bool closed = polyline->ReadClosedFlag();
            const bool closing = closed && vertices.size() > 2;
            const std::vector<double> bulges = polyline->ReadBulges(
                static_cast<int>(closing ? vertices.size() : vertices.size() - 1));
            for (std::size_t k = 0; k + 1 < vertices.size(); ++k) {
                add(BulgedCurve(vertices[k], vertices[k + 1], bulges[k]));
            }
            if (closing) {
                add(BulgedCurve(vertices.back(), vertices.front(), bulges.back()));
            } else if (!closed) {
                work.ends.push_back({vertices.front(), index});
                work.ends.push_back({vertices.back(), index});
            }
        } else if (kind == "AcDbArc") {
            const ArcPtr arc = AsArc(entity);
            const Curve c =
                ArcCurve(FromHostPoint(arc->ReadCenter()), arc->ReadRadius(),
                         FromHostPoint(arc->ReadStartPoint()), FromHostPoint(arc->ReadEndPoint()));
            add(c);
            work.ends.push_back({c.a, index});
            work.ends.push_back({c.b, index});
        } else if (kind == "AcDbCircle") {
            const CirclePtr circle = AsCircle(entity);
            Curve c;
            c.kind = Curve::Kind::Circle;
            c.center = FromHostPoint(circle->ReadCenter());
            c.radius = circle->ReadRadius();
            add(c);
        }
    }
    return work;
}

// How far from an end the curves that join it may lie: an end is joined by another end closer
// than the tolerance, or by a curve that passes closer than it; an arc also counts a point
// beyond one of its ends by up to the tolerance along its circle (LiesOn), at most twice the
// tolerance from the arc.
double JoinReach(double tolerance) {
    return 2 * tolerance;
}

// The end that is not joined and is nearest to the pick, the earlier in the selection first at
// equal distance, with its distance; `tied` when an end of another entity at exactly that
// distance is not joined either, so that which of them is the answer rests on the order of
// the selection alone.
struct OpenEnd {
    std::size_t end = 0;
    long double distance = 0;
    bool tied = false;
};

std::optional<OpenEnd> FirstOpenEnd(const Linework& work, const TAcadPoint& pick,
                                    double tolerance) {
    const std::vector<Curve>& curves = work.curves;
    const std::vector<std::size_t>& owners = work.owners;
    const std::vector<End>& ends = work.ends;
    // The ends from the nearest on (the earlier end first at equal distance): the first that
    // is not joined is the answer. Whether an end is joined is asked of the ends and curves near
    // it only, through two indexes whose boxes are widened beyond the tolerance, so that they
    // leave out nothing that the exact tests would count.
    std::vector<long double> distances(ends.size());
    std::vector<std::size_t> order;
    for (std::size_t e = 0; e < ends.size(); ++e) {
        distances[e] = PointDistance(ends[e].at, pick);
        if (distances[e] < std::numeric_limits<long double>::infinity()) {
            order.push_back(e);
        }
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t l, std::size_t r) { return distances[l] < distances[r]; });
    const double reach = JoinReach(tolerance);
    std::vector<IndexedBox> endBoxes, curveBoxes;
    std::vector<std::size_t> unboxedEnds, unboxedCurves;  // too large for a box: always looked at
    for (std::size_t e = 0; e < ends.size(); ++e) {
        if (const auto box = BoxAround(ends[e].at, ends[e].at, 0, reach)) {
            endBoxes.push_back({*box, e});
        } else {
            unboxedEnds.push_back(e);
        }
    }
    for (std::size_t k = 0; k < curves.size(); ++k) {
        const Curve& c = curves[k];
        const auto box = c.kind == Curve::Kind::Segment
                             ? BoxAround(c.a, c.b, 0, reach)
                             : BoxAround(c.center, c.center, c.radius, reach);
        if (box) {
            curveBoxes.push_back({*box, k});
        } else {
            unboxedCurves.push_back(k);
        }
    }
    const BoxIndex endIndex(endBoxes.begin(), endBoxes.end());
    const BoxIndex curveIndex(curveBoxes.begin(), curveBoxes.end());
    std::vector<IndexedBox> near;
    const auto isJoined = [&](std::size_t e) {
        const TAcadPoint& p = ends[e].at;
        const auto box = BoxAround(p, p, 0, 0);
        near.clear();
        if (box) {
            endIndex.query(bgi::intersects(*box), std::back_inserter(near));
        }
        const auto atEnd = [&](std::size_t f) {
            return f != e && PointDistance(p, ends[f].at) < tolerance;
        };
        bool joined = std::any_of(near.begin(), near.end(),
                                  [&](const IndexedBox& f) { return atEnd(f.second); }) ||
                      std::any_of(unboxedEnds.begin(), unboxedEnds.end(), atEnd);
        near.clear();
        if (box && !joined) {
            curveIndex.query(bgi::intersects(*box), std::back_inserter(near));
        }
        const auto onCurve = [&](std::size_t k) {
            return owners[k] != ends[e].entity && LiesOn(p, curves[k], tolerance);
        };
        joined = joined ||
                 std::any_of(near.begin(), near.end(),
                             [&](const IndexedBox& k) { return onCurve(k.second); }) ||
                 std::any_of(unboxedCurves.begin(), unboxedCurves.end(), onCurve);
        if (!box) {
            // An end too far out for a box: compared with everything, as the indexes cannot.
            for (std::size_t f = 0; f < ends.size() && !joined; ++f) {
                joined = atEnd(f);
            }
            for (std::size_t k = 0; k < curves.size() && !joined; ++k) {
                joined = onCurve(k);
            }
        }
        return joined;
    };
    for (std::size_t i = 0; i < order.size(); ++i) {
        const std::size_t e = order[i];
        if (isJoined(e)) {
            continue;
        }
        OpenEnd found{e, distances[e], false};
        for (std::size_t j = i + 1; j < order.size() && distances[order[j]] == found.distance;
             ++j) {
            const std::size_t f = order[j];
            if (ends[f].entity != ends[e].entity && !isJoined(f)) {
                found.tied = true;
                break;
            }
        }
        return found;
    }
    return std::nullopt;
}

std::optional<TAcadPoint> NearestOpenEndOfAll(Document& drawing, const TAcadPoint& pick,
                                              double tolerance) {
    TempSelectionSet selection(drawing);
    selection->SelectByMode(kSelectAll, {}, {}, LineworkFilter());
    const Linework work = ReadLinework(*selection);
    if (const auto found = FirstOpenEnd(work, pick, tolerance)) {
        return work.ends[found->end].at;
    }
    return std::nullopt;
}

// The drawing's extents (EXTMIN, EXTMAX) as the low and high corners of a box; nothing when
// the host gives no finite, ordered pair of points (an empty drawing).
std::optional<std::pair<TAcadPoint, TAcadPoint>> DrawingExtents(Document& drawing) {
    const Variant low = drawing.ReadSysVar("EXTMIN");
    const Variant high = drawing.ReadSysVar("EXTMAX");
    if (!low.Holds<Variant::DoubleArray>() || !high.Holds<Variant::DoubleArray>()) {
        return std::nullopt;
    }
    const auto& l = low.As<Variant::DoubleArray>();
    const auto& h = high.As<Variant::DoubleArray>();
    if (l.size() < 2 || h.size() < 2 || !std::isfinite(l[0]) || !std::isfinite(l[1]) ||
        !std::isfinite(h[0]) || !std::isfinite(h[1]) || l[0] > h[0] || l[1] > h[1]) {
        return std::nullopt;
    }
    return std::pair{TAcadPoint{l[0], l[1], 0}, TAcadPoint{h[0], h[1], 0}};
}

}  // namespace

double MeasureReport::TrianglesArea() const {
    double sum = 0.0;
    for (const ReportedTriangle& t : triangles) {
        sum += t.written.area;
    }
    return sum;
}

double MeasureReport::ArcsArea() const {
    double sum = 0.0;
    for (const ReportedArc& a : arcs) {
        sum += a.segmentArea;
    }
    return sum;
}

double MeasureReport::TrueArea() const {
    return outlineArea.value_or(0.0) + ArcsArea();
}

double SmallestAngle(const TAcadTriangle& t) {
    const long double smallest =
        std::min({AngleAt(t.p3, t.p1, t.p2), AngleAt(t.p1, t.p2, t.p3), AngleAt(t.p2, t.p3, t.p1)});
    return static_cast<double>(smallest * 180 / kPi);
}

std::vector<ReportedArc> ArcsOfOutline(const std::vector<TAcadPoint>& outline,
                                       const std::vector<double>& bulges, double scale) {
    std::vector<ReportedArc> arcs;
    const std::size_t n = outline.size();
    // An arc turning the outline's own way bulges out of the region.
    const long double orientation = ShoelaceArea(outline) < 0 ? -1 : 1;
    for (std::size_t i = 0; i < n && i < bulges.size(); ++i) {
        if (bulges[i] == 0.0 || !std::isfinite(bulges[i])) {
            continue;
        }
        ReportedArc arc;
        arc.start = outline[i];
        arc.end = outline[(i + 1) % n];
        const long double theta = 4 * std::atan(static_cast<long double>(bulges[i]));
        const long double chord = PointDistance(arc.start, arc.end);
        if (chord == 0) {
            continue;
        }
        const long double radius = chord / (2 * std::sin(std::abs(theta) / 2));
        arc.radius = static_cast<double>(radius);
        arc.angle = static_cast<double>(std::abs(theta));
        const long double segment = radius * radius / 2 * (theta - std::sin(theta));
        arc.segmentArea = static_cast<double>(orientation * segment / (scale * scale));
        arcs.push_back(arc);
    }
    return arcs;
}

std::vector<ReportedTriangle> ReportTriangles(const std::vector<TAcadTriangle>& triangles,
                                              const std::vector<int>& numbers,
                                              const WrittenAreaOf& writtenArea) {
    std::vector<ReportedTriangle> reported;
    reported.reserve(triangles.size());
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        const TAcadTriangle& t = triangles[i];
        ReportedTriangle r;
        r.corners = t;
        if (writtenArea) {
            r.written = writtenArea({static_cast<double>(PointDistance(t.p1, t.p2)),
                                     static_cast<double>(PointDistance(t.p2, t.p3)),
                                     static_cast<double>(PointDistance(t.p3, t.p1))});
        }
        r.smallestAngle = SmallestAngle(t);
        reported.push_back(std::move(r));
    }
    NumberReportedTriangles(reported, numbers);
    return reported;
}

void NumberReportedTriangles(std::vector<ReportedTriangle>& reported,
                             const std::vector<int>& numbers) {
    for (std::size_t i = 0; i < reported.size() && i < numbers.size(); ++i) {
        reported[i].number = numbers[i];
    }
}

bool IsInsidePolygon(const TAcadPoint& p, const std::vector<TAcadPoint>& outline) {
    bool inside = false;
    const std::size_t n = outline.size();
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
        const TAcadPoint& a = outline[i];
        const TAcadPoint& b = outline[j];
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) {
            inside = !inside;
        }
    }
    return inside;
}

std::vector<std::string> TaggedNumbersInside(Document& drawing, const TAcadPoint& low,
                                             const TAcadPoint& high,
                                             const std::function<bool(const TAcadPoint&)>& inside) {
    TempSelectionSet selection(drawing);
    selection->SelectByMode(kSelectCrossing, ToHostPoint(low), ToHostPoint(high),
                            SelectionFilter::EntityType("TEXT"));
    std::vector<std::string> numbers;
    const int count = selection->CountItems();
    for (int i = 0; i < count; ++i) {
        const EntityPtr entity = selection->ItemAt(i);
        if (!ReadTriangleTag(*entity)) {
            continue;
        }
        const TextPtr text = AsText(entity);
        if (inside(FromHostPoint(text->ReadAlignmentPoint()))) {
            numbers.push_back(text->ReadTextString());
        }
    }
    return numbers;
}

// The search asks the drawing for the linework near the pick only, in square windows around
// it that double in size, and settles in a window when the window's linework alone decides the
// answer of the whole drawing. Let e be the first end of the window's linework that is not
// joined, at distance d from the pick, and h the window's half size:
//  - Every end of the drawing closer than d lies inside the window (d < h), so its entity is in
//    the window's selection; each of those ends was found joined, and what joins it in the
//    window joins it in the whole drawing.
//  - Whatever could join e lies within JoinReach of it, so within d + reach of the pick: with
//    d + reach clear of h by a margin for rounding, every such entity meets the window and is in
//    its selection (crossing), and e is open in the whole drawing too. Arcs, circles and bulged
//    polyline segments are measured as the arcs the host selects by. (The embedded host tests an
//    arc by 64 chords a turn, which lie inside it by up to 0.0012 of its radius: the margin of an
//    eighth of the window covers that for arcs of up to some 100 window half-sizes.)
//  - At equal distance the earlier end of the whole selection comes first, whose order the
//    window's selection need not keep: when another entity's end at exactly d is open as well,
//    the window does not settle.
// A window that does not settle doubles; once it holds the drawing's extents (or the extents
// are unknown) the whole drawing is selected, as is the answer to a tie.
std::optional<TAcadPoint> NearestOpenEnd(Document& drawing, const TAcadPoint& pick,
                                         double tolerance) {
    const auto extents = DrawingExtents(drawing);
    if (!extents || !std::isfinite(pick.x) || !std::isfinite(pick.y)) {
        return NearestOpenEndOfAll(drawing, pick, tolerance);
    }
    const auto& [low, high] = *extents;
    const long double reach = JoinReach(tolerance);
    // The first window: a 256th of the drawing's larger side, and no smaller than a few
    // join reaches.
    constexpr long double kFirstShare = 1.0L / 256;
    constexpr int kMostWindows = 64;
    constexpr long double kLargestHalf = 1e300L;
    long double half =
        std::max((std::max(high.x - low.x, high.y - low.y)) * kFirstShare, 16 * reach);
    for (int window = 0; window < kMostWindows && half < kLargestHalf; ++window, half *= 2) {
        const TAcadPoint from{pick.x - half, pick.y - half, 0};
        const TAcadPoint to{pick.x + half, pick.y + half, 0};
        if (from.x <= low.x && from.y <= low.y && to.x >= high.x && to.y >= high.y) {
            break;
        }
        TempSelectionSet selection(drawing);
        selection->SelectByMode(kSelectCrossing, ToHostPoint(from), ToHostPoint(to),
                                LineworkFilter());
        const Linework work = ReadLinework(*selection);
        const auto found = FirstOpenEnd(work, pick, tolerance);
        // An eighth of the window covers the rounding of its corners to doubles and of the
        // distances, with room to spare.
        if (found && found->distance + reach + half / 8 <= half) {
            if (found->tied) {
                break;
            }
            return work.ends[found->end].at;
        }
    }
    return NearestOpenEndOfAll(drawing, pick, tolerance);
}

}  // namespace velmo
