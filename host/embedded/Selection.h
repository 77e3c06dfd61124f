#pragma once

// Selections over model space: the entities a window, a crossing window, a fence or a pick
// finds, through the spatial index and then the exact test of each candidate's shape, and the
// filters that narrow them.
//
// Filters: the group codes are ANDed, as a CAD does. Group 0 matches the DXF entity type
// ("TEXT", "LWPOLYLINE") with the CAD's wildcards ("TEXT,CIRCLE", "*LINE"), group 8 the layer
// name, group 2 the block name of a reference (other kinds never match it). Other group codes,
// and values that are not texts, raise HostError, as does a filter whose arrays have the wrong
// shape (types not an array of 16-bit integers, values not an array of Variants, lengths that
// differ).

#include "host/Automation.h"
#include "host/embedded/BoundaryTrace.h"
#include "host/embedded/Session.h"
#include "host/embedded/Wildcard.h"

#include <string>
#include <utility>
#include <vector>

namespace velmo::embedded {

class EntityFilter {
public:
    // Checks the shape and the group codes; throws HostError.
    explicit EntityFilter(const SelectionFilter& filter);
    bool Matches(const dxf::Object& entity) const;

private:
    std::vector<std::pair<int, WildcardPattern>> conditions_;
};

// The half side of the pick box around a picked point: VIEWSIZE / 200.
double PickBoxHalfSize(Session& session);

// Mode 0 (window): entities lying wholly inside the box; mode 1 (crossing): entities inside it
// or crossing its edge. In drawing order.
std::vector<dxf::Object*> SelectInBox(Session& session, const PlaneBox& box, bool crossing,
                                      const EntityFilter& filter);
// Entities crossed by the fence through `points` (at least two): leg by leg, in drawing order
// within a leg.
std::vector<dxf::Object*> SelectByFence(Session& session, const std::vector<PlanePoint>& points,
                                        const EntityFilter& filter);
// The entity nearest to `point` among those passing through the pick box around it; the most
// recent one of equally near ones. Nothing when none passes.
dxf::Object* PickNearest(Session& session, PlanePoint point, const EntityFilter& filter);
// The last entity of model space, when it passes the filter.
dxf::Object* LastEntity(Session& session, const EntityFilter& filter);
// True when `pick` certainly lies in no closed region of the linework (lines, polylines, arcs,
// circles): a ray from it along one of the axes leaves `extents` meeting none of them, not
// even within `tolerance` (the distance over which a boundary trace joins ends). Curved
// linework counts by its bounding box, so that the test never misses a crossing; a false
// answer means only that the trace has to look.
bool OutsideEveryRegion(const Session& session, PlanePoint pick, const PlaneBox& extents,
                        double tolerance);
// True when a path leads from `pick` out of the drawing staying farther than three times
// `tolerance` (the distance over which a boundary trace joins ends) from every line, polyline,
// arc and circle: then no boundary trace, of the whole drawing or of any window of it, finds a
// region around the point. The path is looked for on a grid of cells over the drawing, each
// linework marking the cells it comes near; a false answer means only that no such path was
// found (the point may lie in a region, or a way out may be narrower than a cell).
bool ClearPathOut(const Session& session, PlanePoint pick, double tolerance);

// The linework by which a boundary trace finds regions.
struct BoundaryLinework {
    std::vector<PlaneSegment> segments;
    std::vector<PlaneArc> arcs;
};
// Appends the linework of `entity`: a line or polyline as its segments, except that the bulged
// segments of a plain polyline go as arcs, as do an arc and a circle; nothing for other kinds.
void AppendBoundaryLinework(const Session& session, dxf::Object& entity,
                            BoundaryLinework& linework);

// Every entity of model space that passes the filter, in drawing order.
std::vector<dxf::Object*> AllEntities(Session& session, const EntityFilter& filter);

}  // namespace velmo::embedded
