// What a drawing view asks of the loaded drawing while the user moves the cursor: the entity a
// pick would find, the end point to snap to, whether snapping is on.

#include "host/embedded/EmbeddedHost.h"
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
    for (const dxf::Object* entity : session_->index.Candidates(box)) {
        const std::string_view type = entity->Type();
        // Arcs and circles are held as chords: their inner chord ends are no end points.
        if (type != "LINE" && type != "LWPOLYLINE" && type != "POLYLINE") {
            continue;
        }
        for (const PlaneSegment& s : session_->index.ShapeOf(*entity).segments) {
            for (const PlanePoint& end : {s.a, s.b}) {
                const double d = std::hypot(end.x - at.x, end.y - at.y);
                if (d <= bestDistance) {
                    best = end;
                    bestDistance = d;
                }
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
