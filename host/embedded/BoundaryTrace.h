#pragma once

#include "host/embedded/PlaneGeometry.h"

#include <optional>
#include <vector>

namespace velmo::embedded {

struct TracedBoundary {
    // The outline, counter-clockwise, starting at its lowest (then leftmost) vertex, without
    // repeating the first vertex at the end.
    std::vector<PlanePoint> outline;
    // Its bounding box.
    PlanePoint min;
    PlanePoint max;
};

// The outer boundary of the smallest closed region around `pick` that the segments enclose, as
// a CAD's boundary command traces it: the segments are noded where they meet or cross, the
// faces of the resulting plane graph are formed, and the face holding the point gives its
// outline. Every vertex where another segment meets the outline stays in it. Islands inside
// the face are not traced. Nothing when the point lies in no closed region (or on a segment).
std::optional<TracedBoundary> TraceBoundary(const std::vector<PlaneSegment>& segments,
                                            PlanePoint pick);

}  // namespace velmo::embedded
