#pragma once

#include <span>

#include "geometry/AcadCtrl2016.h"
#include "geometry/EarSplit.h"

namespace velmo {

// Splits a closed outline (the last vertex joins the first) into triangles on its own vertices
// so that the smallest angle of any triangle is as large as it can be: the constrained Delaunay
// triangulation of the outline. Vertices that match their predecessor are merged first
// (MergeMatchingVertices); no triangle has no area (HasNoArea), so a vertex where the outline
// runs straight on is a corner only of triangles that have one.
//
// Numbering: the outline is walked counter-clockwise from its lowest, then leftmost, vertex. A
// triangle comes when the walk reaches its first corner; triangles that share that corner come
// in the order the walk reaches their second corner. Each triangle lists its corners in walk
// order (so counter-clockwise), z carried along.
//
// onCut (may be empty) is called once per diagonal, in triangle order, with the diagonal's
// corners in the order of the first triangle that has it, and that triangle; every call is made
// after the whole split has been found. An outline that is not a simple polygon with an area
// (fewer than three distinct vertices, all of them on a line, sides that cross, vertices that
// are not finite) gives succeeded false, no triangles and no calls.
EarSplitResult SplitWidestAngles(std::span<const TAcadPoint> outline, const CutCallback& onCut);

}  // namespace velmo
