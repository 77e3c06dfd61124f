#pragma once

// The outline of a lot around a picked point, for the coordinate-method table: the region the
// CAD traces around the point, joined across the tool's own diagonals (lines on the side layer
// that run from vertex to vertex of the region) with the regions beyond them, so that a lot
// already split into triangles is one outline again.

#include "commands/SplitCommands.h"

#include <string>

namespace velmo {

struct LotOutline {
    std::vector<TAcadPoint> outline;  // counter-clockwise, no vertex repeated
    bool traced = false;              // the CAD traced a region around the point
    int arcs = 0;                     // edges of the traced regions that were arcs (kept as chords)
    int regions = 0;                  // how many traced regions were joined
};

// Nothing is left in the drawing: each traced boundary is erased again.
LotOutline TraceLotOutline(Document& drawing, const TAcadPoint& pick, const std::string& sideLayer,
                           Desktop& desktop);

}  // namespace velmo
