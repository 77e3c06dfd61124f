// What a drawing view asks of the loaded drawing while the user moves the cursor: the entity a
// pick would find, the end point to snap to, whether snapping is on.

#include "host/embedded/EmbeddedHost.h"

#include "dxf/DxfEntities.h"
#include "dxf/DxfText.h"
#include "host/embedded/HostObjects.h"
#include "host/embedded/Selection.h"
#include "host/embedded/Session.h"
#include "host/embedded/SystemVariables.h"

#include <cmath>

namespace velmo::embedded {

const dxf::Object* EmbeddedHost::EntityAt(const Point3& point) const {
    if (!session_ || !std::isfinite(point[0]) || !std::isfinite(point[1])) {
        return nullptr;
    }
    return PickNearest(*session_, {point[0], point[1]}, EntityFilter({}));
}

std::optional<Point3> EmbeddedHost::EndpointNear(const Point3& point, double reach) const {
    if (!session_ || !(reach > 0.0) || !std::isfinite(point[0]) || !std::isfinite(point[1])) {
        return std::nullopt;
    }
    const PlanePoint at{point[0], point[1]};
    const PlaneBox box = PlaneBox{at, at}.Grown(reach);
    std::optional<PlanePoint> best;
    double bestDistance = reach;
    const auto consider = [&](PlanePoint end) {
        const double d = Distance(end, at);
        if (d <= bestDistance) {
            best = end;
            bestDistance = d;
        }
    };
    for (dxf::Object* entity : session_->index.Candidates(box)) {
        const std::string_view type = dxf::TrimBlanks(entity->Type());
        if (type == "LINE") {
            for (const PlaneSegment& s : session_->index.ShapeOf(*entity).segments) {
                consider(s.a);
                consider(s.b);
            }
        } else if ((type == "LWPOLYLINE" || type == "POLYLINE") && IsPlainPolyline(*entity)) {
            // The vertices: a bulged segment's shape also holds the chord ends along its arc,
            // which are no end points.
            for (const dxf::Point3& v : dxf::Polyline(*entity).Vertices()) {
                consider({v[0], v[1]});
            }
        }
    }
    if (!best) {
        return std::nullopt;
    }
    return Point3{best->x, best->y, 0.0};
}

bool EmbeddedHost::SnapModeOn() const {
    return session_ && ReadSystemVariable(*session_, "SNAPMODE").ToInt() != 0;
}

}  // namespace velmo::embedded
