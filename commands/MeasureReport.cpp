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
    const long double from = angleOf(c.a);
    long double sweep = Turn(angleOf(c.b) - from);
    if (sweep == 0) {
        sweep = kTwoPi;
    }
    const long double slack = tolerance / c.radius;
    const long double at = Turn(angleOf(p) - from + slack);
    return at <= sweep + 2 * slack;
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
        if (i < numbers.size()) {
            r.number = numbers[i];
        }
        if (writtenArea) {
            r.written = writtenArea({static_cast<double>(PointDistance(t.p1, t.p2)),
                                     static_cast<double>(PointDistance(t.p2, t.p3)),
                                     static_cast<double>(PointDistance(t.p3, t.p1))});
        }
        r.smallestAngle = SmallestAngle(t);
        reported.push_back(std::move(r));
    }
    return reported;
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

std::optional<TAcadPoint> NearestOpenEnd(Document& drawing, const TAcadPoint& pick,
                                         double tolerance) {
    TempSelectionSet selection(drawing);
    selection->SelectByMode(kSelectAll, {}, {},
                            SelectionFilter::EntityType("LINE,LWPOLYLINE,ARC,CIRCLE"));
    std::vector<Curve> curves;
    std::vector<std::size_t> owners;  // the entity of each curve
    std::vector<End> ends;
    const int count = selection->CountItems();
    for (int i = 0; i < count; ++i) {
        const EntityPtr entity = selection->ItemAt(i);
        const std::string kind = entity->ReadClassName();
        const auto index = static_cast<std::size_t>(i);
        const auto add = [&](const Curve& c) {
            curves.push_back(c);
            owners.push_back(index);
        };
        if (kind == "AcDbLine") {
            const LinePtr line = AsLine(entity);
            Curve c;
            c.a = FromHostPoint(line->ReadStartPoint());
            c.b = FromHostPoint(line->ReadEndPoint());
            add(c);
            ends.push_back({c.a, index});
            ends.push_back({c.b, index});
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
            for (std::size_t k = 0; k + 1 < vertices.size(); ++k) {
                Curve c;
                c.a = vertices[k];
                c.b = vertices[k + 1];
                add(c);
            }
            if (closed && vertices.size() > 2) {
                Curve c;
                c.a = vertices.back();
                c.b = vertices.front();
                add(c);
            } else if (!closed) {
                ends.push_back({vertices.front(), index});
                ends.push_back({vertices.back(), index});
            }
        } else if (kind == "AcDbArc") {
            const ArcPtr arc = AsArc(entity);
            Curve c;
            c.kind = Curve::Kind::Arc;
            c.center = FromHostPoint(arc->ReadCenter());
            c.radius = arc->ReadRadius();
            c.a = FromHostPoint(arc->ReadStartPoint());
            c.b = FromHostPoint(arc->ReadEndPoint());
            add(c);
            ends.push_back({c.a, index});
            ends.push_back({c.b, index});
        } else if (kind == "AcDbCircle") {
            const CirclePtr circle = AsCircle(entity);
            Curve c;
            c.kind = Curve::Kind::Circle;
            c.center = FromHostPoint(circle->ReadCenter());
            c.radius = circle->ReadRadius();
            add(c);
        }
    }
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
    const double reach = 2 * tolerance;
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
    for (const std::size_t e : order) {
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
        if (!joined) {
            return p;
        }
    }
    return std::nullopt;
}

}  // namespace velmo
