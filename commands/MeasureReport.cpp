#include "commands/MeasureReport.h"

#include "annotate/TriangleTag.h"
#include "host/HostSteps.h"
#include "host/Points.h"

#include <algorithm>
#include <cmath>
#include <limits>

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
    std::optional<TAcadPoint> nearest;
    long double best = std::numeric_limits<long double>::infinity();
    for (std::size_t e = 0; e < ends.size(); ++e) {
        const TAcadPoint& p = ends[e].at;
        const long double distance = PointDistance(p, pick);
        if (distance >= best) {
            continue;
        }
        bool joined = false;
        for (std::size_t f = 0; f < ends.size() && !joined; ++f) {
            joined = f != e && PointDistance(p, ends[f].at) < tolerance;
        }
        for (std::size_t k = 0; k < curves.size() && !joined; ++k) {
            joined = owners[k] != ends[e].entity && LiesOn(p, curves[k], tolerance);
        }
        if (!joined) {
            best = distance;
            nearest = p;
        }
    }
    return nearest;
}

}  // namespace velmo
