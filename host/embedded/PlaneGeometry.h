#pragma once

// Plane geometry of the selection tests: points, segments, boxes, convex quadrilaterals and
// circles, and whether they meet. Touching counts as meeting.

#include <array>

namespace velmo::embedded {

struct PlanePoint {
    double x = 0.0;
    double y = 0.0;
    bool operator==(const PlanePoint&) const = default;
};

struct PlaneSegment {
    PlanePoint a;
    PlanePoint b;
};

// An axis-parallel rectangle; min.x <= max.x and min.y <= max.y.
struct PlaneBox {
    PlanePoint min;
    PlanePoint max;

    // The box spanned by two opposite corners given in any order.
    static PlaneBox Spanning(PlanePoint a, PlanePoint b);
    // The box grown by `margin` on every side.
    PlaneBox Grown(double margin) const;
    void Include(PlanePoint p);
    void Include(const PlaneBox& other);
    // Inline: the index's scans test every box of the drawing.
    bool Contains(PlanePoint p) const {
        return min.x <= p.x && p.x <= max.x && min.y <= p.y && p.y <= max.y;
    }
    bool Contains(const PlaneBox& other) const {
        return Contains(other.min) && Contains(other.max);
    }
    bool Intersects(const PlaneBox& other) const {
        return min.x <= other.max.x && other.min.x <= max.x && min.y <= other.max.y &&
               other.min.y <= max.y;
    }
    double Width() const { return max.x - min.x; }
    double Height() const { return max.y - min.y; }
};

// A convex quadrilateral, corners in order around it (either way); a text box, a filled solid.
using PlaneQuad = std::array<PlanePoint, 4>;

struct PlaneCircle {
    PlanePoint center;
    double radius = 0.0;
};

double Distance(PlanePoint a, PlanePoint b);
double DistanceToSegment(PlanePoint p, const PlaneSegment& s);

bool SegmentsIntersect(const PlaneSegment& s, const PlaneSegment& t);
bool SegmentIntersectsBox(const PlaneSegment& s, const PlaneBox& box);

// Inside or on the boundary of the quadrilateral.
bool QuadContains(const PlaneQuad& q, PlanePoint p);
bool QuadIntersectsBox(const PlaneQuad& q, const PlaneBox& box);
bool QuadIntersectsSegment(const PlaneQuad& q, const PlaneSegment& s);
// 0 inside the quadrilateral, else the distance to its boundary.
double DistanceToQuad(const PlaneQuad& q, PlanePoint p);
PlaneBox BoundsOf(const PlaneQuad& q);

// The circle's curve (not its disc) meets the box / the segment.
bool CircleIntersectsBox(const PlaneCircle& c, const PlaneBox& box);
bool CircleIntersectsSegment(const PlaneCircle& c, const PlaneSegment& s);

}  // namespace velmo::embedded
