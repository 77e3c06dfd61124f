#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <vector>

#include "geometry/AcadCtrl2016.h"

namespace velmo {

// Called once per ear cut, in order, with the diagonal (from, to) and the triangle cut off.
using CutCallback =
    std::function<void(const TAcadPoint& from, const TAcadPoint& to, const TAcadTriangle& ear)>;

struct EarSplitResult {
    // The ears in cutting order; on success followed by the last three vertices.
    std::vector<TAcadTriangle> triangles;
    // True when the outline came down to three vertices (n - 2 triangles).
    bool succeeded = false;
};

// The outline without the vertices that match the vertex kept before them (the last vertex is
// also compared with the first): each run of matching vertices is kept as its first vertex.
// Both splits start from it, so that no triangle has a side shorter than the point tolerance.
std::vector<TAcadPoint> MergeMatchingVertices(std::span<const TAcadPoint> outline);

// Cuts a closed outline (the last vertex joins the first) into triangles by removing ears,
// trying first the corner nearest to 60 degrees and then the two corners beside it.
// Vertices that match their predecessor are merged first (MergeMatchingVertices), and an ear
// that has no area (HasNoArea), or whose diagonal runs within the point tolerance of another
// vertex, is refused like an ear whose diagonal fails: a vertex where the outline runs straight
// on stays until it can be cut off in a triangle that has an area. Three vertices left on one
// line end the split as failed.
// progress, when given, is told now and then how far the split is, from 0 to 1: the share of
// the vertices cut off or of the passes allowed, whichever is larger.
// viewSize is the height of the drawing's view; inside tests cast rays 10 * viewSize long, so
// it should cover the outline. onCut may be empty. The split gives up after 4 * n passes (n
// after merging); the ears cut until then stay in the result and have been reported.
using SplitProgress = std::function<void(double fraction)>;
EarSplitResult SplitIntoTriangles(std::span<const TAcadPoint> outline, double viewSize,
                                  const CutCallback& onCut,
                                  const SplitProgress& progress = nullptr);

// Workers of the split, public for testing. An outline here is the first `count` points of
// the span (count is clamped to its size); vertex `count - 1` joins vertex 0.
namespace ear_split {

// Two points match when they differ by less than 0.001 in x and in y.
inline constexpr long double kMatchTolerance = kPointTolerance;

// The vertex at cyclic index i (i mod count, also for negative i). Throws
// std::invalid_argument when count is 0.
TAcadPoint VertexAt(std::span<const TAcadPoint> outline, std::size_t count, std::ptrdiff_t i);

// True when one of the first count points of list matches point.
bool IsListedPoint(const TAcadPoint& point, std::span<const TAcadPoint> list, std::size_t count);

// Removes the lowest-indexed vertex that matches point, moving later vertices down by one, and
// returns count - 1; returns count unchanged when none matches.
std::size_t RemoveVertex(const TAcadPoint& point, std::span<TAcadPoint> outline, std::size_t count);

// Crossing test: counts the edges hit by the upward ray from point, rayLength long; a hit
// within 0.001 of an edge end counts a half. Inside when the sum, rounded half up, is odd.
// Edges farther above than rayLength are not seen.
bool IsInsideOutline(const TAcadPoint& point, std::span<const TAcadPoint> outline,
                     std::size_t count, long double rayLength);

// True when the segment a-b meets an edge of the outline farther than 0.001 from both a and b.
bool DiagonalCrossesOutline(const TAcadPoint& a, const TAcadPoint& b,
                            std::span<const TAcadPoint> outline, std::size_t count);

// Ear test on the diagonal a-b: its midpoint inside the remaining and the full outline, and no
// crossing with either. The tip between a and b is not looked at.
bool IsValidEar(const TAcadPoint& a, const TAcadPoint& b, std::span<const TAcadPoint> remaining,
                std::size_t remainingCount, std::span<const TAcadPoint> full, std::size_t fullCount,
                double viewSize);

}  // namespace ear_split
}  // namespace velmo
