/*
 * Intersection tests and distances for segments, boxes, quadrilaterals and circles in the plane,
 * free of any state. The sign of Cross, which tells the side of a line a point is on, carries
 * SegmentsIntersect and QuadContains, and the box and quadrilateral tests are put together from
 * those two. Quadrilaterals count as filled, circles as bare curves. Comparisons are exact,
 * without a tolerance, and a segment that just touches another segment or a circle meets it.
 */
#include "host/embedded/PlaneGeometry.h"

#include <algorithm>
#include <cmath>

namespace velmo::embedded {

namespace {

// Twice the signed area of the triangle a, b, c: > 0 when c lies left of a→b.
double Cross(PlanePoint a, PlanePoint b, PlanePoint c) {
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

int Sign(double v) {
    return (v > 0.0) - (v < 0.0);
}

// `p`, known to be collinear with s, lies within s's box.
bool WithinSpan(const PlaneSegment& s, PlanePoint p) {
    return std::min(s.a.x, s.b.x) <= p.x && p.x <= std::max(s.a.x, s.b.x) &&
           std::min(s.a.y, s.b.y) <= p.y && p.y <= std::max(s.a.y, s.b.y);
}

// The edges run round the outline in one direction, which QuadContains relies on when it compares
// sides.
std::array<PlaneSegment, 4> Edges(const PlaneQuad& q) {
    return {{{q[0], q[1]}, {q[1], q[2]}, {q[2], q[3]}, {q[3], q[0]}}};
}

std::array<PlaneSegment, 4> Edges(const PlaneBox& b) {
    const PlanePoint c1{b.max.x, b.min.y};
    const PlanePoint c3{b.min.x, b.max.y};
    return {{{b.min, c1}, {c1, b.max}, {b.max, c3}, {c3, b.min}}};
}

}  // namespace

PlaneBox PlaneBox::Spanning(PlanePoint a, PlanePoint b) {
    return {{std::min(a.x, b.x), std::min(a.y, b.y)}, {std::max(a.x, b.x), std::max(a.y, b.y)}};
}

PlaneBox PlaneBox::Grown(double margin) const {
    return {{min.x - margin, min.y - margin}, {max.x + margin, max.y + margin}};
}

// Only widens the box, so the box must already hold a real point; BoundsOf starts from the first
// corner for this reason.
void PlaneBox::Include(PlanePoint p) {
    min = {std::min(min.x, p.x), std::min(min.y, p.y)};
    max = {std::max(max.x, p.x), std::max(max.y, p.y)};
}

void PlaneBox::Include(const PlaneBox& other) {
    Include(other.min);
    Include(other.max);
}

double Distance(PlanePoint a, PlanePoint b) {
    return std::hypot(b.x - a.x, b.y - a.y);
}

double DistanceToSegment(PlanePoint p, const PlaneSegment& s) {
    const double dx = s.b.x - s.a.x;
    const double dy = s.b.y - s.a.y;
    const double length2 = dx * dx + dy * dy;
    // A segment of no length is a point, and the division below would fail for it.
    if (length2 == 0.0) {
        return Distance(p, s.a);
    }
    // The clamp keeps the foot of the perpendicular on the segment. For (0, 0) to (10, 0) and the
    // point (13, 4), t is 1.3, becomes 1, and the distance is 5, measured to the end.
    const double t = std::clamp(((p.x - s.a.x) * dx + (p.y - s.a.y) * dy) / length2, 0.0, 1.0);
    return Distance(p, {s.a.x + t * dx, s.a.y + t * dy});
}

bool SegmentsIntersect(const PlaneSegment& s, const PlaneSegment& t) {
    const int d1 = Sign(Cross(t.a, t.b, s.a));
    const int d2 = Sign(Cross(t.a, t.b, s.b));
    const int d3 = Sign(Cross(s.a, s.b, t.a));
    const int d4 = Sign(Cross(s.a, s.b, t.b));
    // Each segment has its ends strictly on opposite sides of the other: a true crossing.
    if (d1 * d2 < 0 && d3 * d4 < 0) {
        return true;
    }
    // A zero means that an end lies on the other's line, and it counts only within the other's
    // span. This covers touching ends and collinear overlaps.
    return (d1 == 0 && WithinSpan(t, s.a)) || (d2 == 0 && WithinSpan(t, s.b)) ||
           (d3 == 0 && WithinSpan(s, t.a)) || (d4 == 0 && WithinSpan(s, t.b));
}

bool SegmentIntersectsBox(const PlaneSegment& s, const PlaneBox& box) {
    // A segment wholly inside the box meets none of its edges, so the ends are tested first.
    if (box.Contains(s.a) || box.Contains(s.b)) {
        return true;
    }
    if (!box.Intersects(PlaneBox::Spanning(s.a, s.b))) {
        return false;
    }
    for (const PlaneSegment& edge : Edges(box)) {
        if (SegmentsIntersect(s, edge)) {
            return true;
        }
    }
    return false;
}

// The quadrilateral must be convex, in either winding: a point is outside when it is left of one
// edge and right of another. For the unit square and (2, 0.5), the bottom edge gives left and the
// right edge gives right. Points on the outline count as inside, and an edge of no length has no
// say.
bool QuadContains(const PlaneQuad& q, PlanePoint p) {
    bool left = false;
    bool right = false;
    for (const PlaneSegment& e : Edges(q)) {
        const double c = Cross(e.a, e.b, p);
        left = left || c > 0.0;
        right = right || c < 0.0;
    }
    return !(left && right);
}

bool QuadIntersectsBox(const PlaneQuad& q, const PlaneBox& box) {
    if (!box.Intersects(BoundsOf(q))) {
        return false;
    }
    for (const PlaneSegment& e : Edges(q)) {
        if (SegmentIntersectsBox(e, box)) {
            return true;
        }
    }
    // No edge meets the box: the box lies wholly inside the quadrilateral or apart from it.
    return QuadContains(q, box.min);
}

bool QuadIntersectsSegment(const PlaneQuad& q, const PlaneSegment& s) {
    // One end is enough: if only the other end lies inside, the segment crosses an edge.
    if (QuadContains(q, s.a)) {
        return true;
    }
    for (const PlaneSegment& e : Edges(q)) {
        if (SegmentsIntersect(e, s)) {
            return true;
        }
    }
    return false;
}

double DistanceToQuad(const PlaneQuad& q, PlanePoint p) {
    if (QuadContains(q, p)) {
        return 0.0;
    }
    double best = DistanceToSegment(p, {q[0], q[1]});
    for (const PlaneSegment& e : Edges(q)) {
        best = std::min(best, DistanceToSegment(p, e));
    }
    return best;
}

PlaneBox BoundsOf(const PlaneQuad& q) {
    PlaneBox box{q[0], q[0]};
    for (const PlanePoint& p : q) {
        box.Include(p);
    }
    return box;
}

// Distance from the centre varies without jumps across the box, so the curve meets it exactly when
// the radius lies between the extremes. A box wholly within the circle does not meet it: for
// radius 5 about the origin and the box (1, 1) to (2, 2), the farthest distance is only about
// 2.83.
bool CircleIntersectsBox(const PlaneCircle& c, const PlaneBox& box) {
    // The nearest and the farthest point of the box from the centre enclose the radius.
    const double nx = std::clamp(c.center.x, box.min.x, box.max.x);
    const double ny = std::clamp(c.center.y, box.min.y, box.max.y);
    const double nearest = Distance(c.center, {nx, ny});
    const double fx =
        std::max(std::fabs(c.center.x - box.min.x), std::fabs(c.center.x - box.max.x));
    const double fy =
        std::max(std::fabs(c.center.y - box.min.y), std::fabs(c.center.y - box.max.y));
    const double farthest = std::hypot(fx, fy);
    return nearest <= c.radius && c.radius <= farthest;
}

bool CircleIntersectsSegment(const PlaneCircle& c, const PlaneSegment& s) {
    const double nearest = DistanceToSegment(c.center, s);
    // Along a segment the distance from the centre is greatest at one of the ends, so these two
    // suffice.
    const double farthest = std::max(Distance(c.center, s.a), Distance(c.center, s.b));
    return nearest <= c.radius && c.radius <= farthest;
}

}  // namespace velmo::embedded
