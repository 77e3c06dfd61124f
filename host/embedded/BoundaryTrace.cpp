#include "host/embedded/BoundaryTrace.h"

#include <geos_c.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace velmo::embedded {

namespace {

// A GEOS context for one trace; GEOS reports its errors through the handler, which is ignored:
// every failing call also gives a null result, which is checked.
class GeosContext {
public:
    GeosContext() : handle_(GEOS_init_r()) {
        if (handle_ == nullptr) {
            throw std::runtime_error("cannot start GEOS");
        }
    }
    ~GeosContext() { GEOS_finish_r(handle_); }
    GeosContext(const GeosContext&) = delete;
    GeosContext& operator=(const GeosContext&) = delete;
    GEOSContextHandle_t get() const { return handle_; }

private:
    GEOSContextHandle_t handle_;
};

struct GeometryDeleter {
    GEOSContextHandle_t context;
    void operator()(GEOSGeometry* g) const { GEOSGeom_destroy_r(context, g); }
};
using Geometry = std::unique_ptr<GEOSGeometry, GeometryDeleter>;

GEOSGeometry* MakeSegment(GEOSContextHandle_t ctx, const PlaneSegment& s) {
    GEOSCoordSequence* seq = GEOSCoordSeq_create_r(ctx, 2, 2);
    if (seq == nullptr) {
        return nullptr;
    }
    GEOSCoordSeq_setXY_r(ctx, seq, 0, s.a.x, s.a.y);
    GEOSCoordSeq_setXY_r(ctx, seq, 1, s.b.x, s.b.y);
    return GEOSGeom_createLineString_r(ctx, seq);
}

std::vector<PlanePoint> RingPoints(GEOSContextHandle_t ctx, const GEOSGeometry* ring) {
    const GEOSCoordSequence* seq = GEOSGeom_getCoordSeq_r(ctx, ring);
    unsigned int size = 0;
    GEOSCoordSeq_getSize_r(ctx, seq, &size);
    std::vector<PlanePoint> points;
    points.reserve(size);
    for (unsigned int i = 0; i + 1 < size; ++i) {  // the last point repeats the first
        PlanePoint p;
        GEOSCoordSeq_getXY_r(ctx, seq, i, &p.x, &p.y);
        points.push_back(p);
    }
    char ccw = 0;
    GEOSCoordSeq_isCCW_r(ctx, seq, &ccw);
    if (!ccw) {
        std::reverse(points.begin(), points.end());
    }
    const auto lowest = std::min_element(points.begin(), points.end(), [](auto& l, auto& r) {
        return l.y < r.y || (l.y == r.y && l.x < r.x);
    });
    std::rotate(points.begin(), lowest, points.end());
    return points;
}

}  // namespace

std::optional<TracedBoundary> TraceBoundary(const std::vector<PlaneSegment>& segments,
                                            PlanePoint pick) {
    GeosContext context;
    GEOSContextHandle_t ctx = context.get();
    const GeometryDeleter del{ctx};

    std::vector<GEOSGeometry*> lines;
    lines.reserve(segments.size());
    for (const PlaneSegment& s : segments) {
        if (s.a == s.b) {
            continue;
        }
        if (GEOSGeometry* line = MakeSegment(ctx, s)) {
            lines.push_back(line);
        }
    }
    if (lines.empty()) {
        return std::nullopt;
    }
    // The collection takes the lines over.
    Geometry collection(GEOSGeom_createCollection_r(ctx, GEOS_MULTILINESTRING, lines.data(),
                                                    static_cast<unsigned int>(lines.size())),
                        del);
    if (!collection) {
        for (GEOSGeometry* line : lines) {
            GEOSGeom_destroy_r(ctx, line);
        }
        return std::nullopt;
    }
    Geometry noded(GEOSNode_r(ctx, collection.get()), del);
    if (!noded) {
        return std::nullopt;
    }
    const GEOSGeometry* nodedParts[] = {noded.get()};
    Geometry faces(GEOSPolygonize_r(ctx, nodedParts, 1), del);
    if (!faces) {
        return std::nullopt;
    }
    Geometry point(GEOSGeom_createPointFromXY_r(ctx, pick.x, pick.y), del);

    const GEOSGeometry* best = nullptr;
    double bestArea = 0.0;
    const int count = GEOSGetNumGeometries_r(ctx, faces.get());
    for (int i = 0; i < count; ++i) {
        const GEOSGeometry* face = GEOSGetGeometryN_r(ctx, faces.get(), i);
        // The face's outer ring decides: an island inside it does not take the point away.
        Geometry shell(
            GEOSGeom_createPolygon_r(ctx, GEOSGeom_clone_r(ctx, GEOSGetExteriorRing_r(ctx, face)),
                                     nullptr, 0),
            del);
        if (!shell || GEOSContains_r(ctx, shell.get(), point.get()) != 1) {
            continue;
        }
        double area = 0.0;
        GEOSArea_r(ctx, shell.get(), &area);
        if (best == nullptr || area < bestArea) {
            best = face;
            bestArea = area;
        }
    }
    if (best == nullptr) {
        return std::nullopt;
    }
    TracedBoundary boundary;
    boundary.outline = RingPoints(ctx, GEOSGetExteriorRing_r(ctx, best));
    boundary.min = boundary.max = boundary.outline.front();
    for (const PlanePoint& p : boundary.outline) {
        boundary.min = {std::min(boundary.min.x, p.x), std::min(boundary.min.y, p.y)};
        boundary.max = {std::max(boundary.max.x, p.x), std::max(boundary.max.y, p.y)};
    }
    return boundary;
}

}  // namespace velmo::embedded
