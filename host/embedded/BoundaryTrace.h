#pragma once

#include "host/embedded/PlaneGeometry.h"

#include <optional>
#include <vector>

namespace velmo::embedded {

// Ends of the linework that lie closer than this join, as a CAD's boundary command closes gaps
// it cannot see; the same distance joins an end to a curve it stops short of or runs past.
inline constexpr double kBoundaryJoinTolerance = 0.001;

// An arc of a circle: from the angle `start` (radians) turning `sweep` radians, counter-clockwise
// when positive; a sweep of 2π is a whole circle.
struct PlaneArc {
    PlanePoint center;
    double radius = 0.0;
    double start = 0.0;
    double sweep = 0.0;
};

// The arc of the polyline segment a→b with `bulge` (the tangent of a quarter of its included
// angle, positive counter-clockwise); nothing for a straight segment or one of no length.
std::optional<PlaneArc> ArcOfBulge(PlanePoint a, PlanePoint b, double bulge);

struct TracedBoundary {
    // The outline, counter-clockwise, starting at its lowest (then leftmost) vertex, without
    // repeating the first vertex at the end. An arc of the boundary is kept as its chord, with
    // the arc's ends as vertices.
    std::vector<PlanePoint> outline;
    // For each vertex, the bulge of the edge to the next one: 0 for a straight edge, else the
    // tangent of a quarter of the arc's included angle, positive when it turns counter-clockwise.
    std::vector<double> bulges;
    // The bounding box of the boundary, arcs included.
    PlanePoint min;
    PlanePoint max;
};

// The outer boundary of the smallest closed region around `pick` that the segments and arcs
// enclose, as a CAD's boundary command traces it: ends closer than kBoundaryJoinTolerance are
// joined, the linework is noded where it meets or crosses, the faces of the resulting plane
// graph are formed, and the face holding the point gives its outline. Every vertex where other
// linework meets the outline stays in it. Islands inside the face are not traced. Nothing when
// the point lies in no closed region (or on the linework).
std::optional<TracedBoundary> TraceBoundary(const std::vector<PlaneSegment>& segments,
                                            PlanePoint pick,
                                            const std::vector<PlaneArc>& arcs = {});

}  // namespace velmo::embedded
