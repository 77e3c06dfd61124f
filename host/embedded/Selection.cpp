#include "host/embedded/Selection.h"

#include "dxf/DxfEntities.h"
#include "dxf/DxfText.h"
#include "host/embedded/HostObjects.h"
#include "host/embedded/SystemVariables.h"
#include "host/embedded/Wildcard.h"

#include <algorithm>
#include <unordered_set>

namespace velmo::embedded {

namespace {

constexpr int kFilterType = 0;
constexpr int kFilterLayer = 8;
constexpr int kFilterBlockName = 2;
constexpr double kPickBoxFraction = 1.0 / 200.0;

}  // namespace

EntityFilter::EntityFilter(const SelectionFilter& filter) {
    if (filter.types.IsEmpty() && filter.values.IsEmpty()) {
        return;
    }
    if (!filter.types.Holds<Variant::Int16Array>()) {
        throw HostError("selection filter: the group codes must be an array of 16-bit integers");
    }
    if (!filter.values.Holds<Variant::VariantArray>()) {
        throw HostError("selection filter: the values must be an array of Variants");
    }
    const auto& codes = filter.types.As<Variant::Int16Array>();
    const auto& values = filter.values.As<Variant::VariantArray>();
    if (codes.size() != values.size()) {
        throw HostError("selection filter: " + std::to_string(codes.size()) + " group codes but " +
                        std::to_string(values.size()) + " values");
    }
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const int code = codes[i];
        if (code != kFilterType && code != kFilterLayer && code != kFilterBlockName) {
            throw HostError("selection filter: group code " + std::to_string(code) +
                            " is not supported (only 0, 2 and 8)");
        }
        if (!values[i].Holds<std::string>()) {
            throw HostError("selection filter: the value of group code " + std::to_string(code) +
                            " must be a text");
        }
        conditions_.emplace_back(code, values[i].As<std::string>());
    }
}

bool EntityFilter::Matches(const dxf::Object& entity) const {
    for (const auto& [code, pattern] : conditions_) {
        if (code == kFilterType) {
            const std::string_view type = ActsAsLightweightPolyline(entity)
                                              ? std::string_view("LWPOLYLINE")
                                              : dxf::TrimBlanks(entity.Type());
            if (!MatchesWildcard(type, pattern)) {
                return false;
            }
            continue;
        }
        std::string value;
        if (code == kFilterLayer) {
            value = dxf::ReadLayer(entity);
        } else {
            if (dxf::TrimBlanks(entity.Type()) != "INSERT") {
                return false;
            }
            value = dxf::Insert(const_cast<dxf::Object&>(entity)).BlockName();
        }
        if (!MatchesWildcard(value, pattern)) {
            return false;
        }
    }
    return true;
}

double PickBoxHalfSize(Session& session) {
    return ViewSize(session) * kPickBoxFraction;
}

std::vector<dxf::Object*> SelectInBox(Session& session, const PlaneBox& box, bool crossing,
                                      const EntityFilter& filter) {
    std::vector<dxf::Object*> found;
    for (dxf::Object* entity : session.index.Candidates(box)) {
        if (!filter.Matches(*entity)) {
            continue;
        }
        const EntityShape& shape = session.index.ShapeOf(*entity);
        if (shape.Empty()) {
            continue;
        }
        if (crossing ? shape.MeetsBox(box) : shape.InsideBox(box)) {
            found.push_back(entity);
        }
    }
    return found;
}

std::vector<dxf::Object*> SelectByFence(Session& session, const std::vector<PlanePoint>& points,
                                        const EntityFilter& filter) {
    std::unordered_set<const dxf::Object*> seen;
    std::vector<dxf::Object*> found;
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const PlaneSegment leg{points[i], points[i + 1]};
        for (dxf::Object* entity : session.index.Candidates(PlaneBox::Spanning(leg.a, leg.b))) {
            if (seen.count(entity) != 0 || !filter.Matches(*entity)) {
                continue;
            }
            if (session.index.ShapeOf(*entity).MeetsSegment(leg)) {
                seen.insert(entity);
                found.push_back(entity);
            }
        }
    }
    return found;
}

dxf::Object* PickNearest(Session& session, PlanePoint point, const EntityFilter& filter) {
    const double half = PickBoxHalfSize(session);
    const PlaneBox box = PlaneBox{point, point}.Grown(half);
    dxf::Object* best = nullptr;
    double bestDistance = 0.0;
    // Candidates come in drawing order: a later entity at the same distance wins, as the one
    // drawn on top.
    for (dxf::Object* entity : session.index.Candidates(box)) {
        if (!filter.Matches(*entity)) {
            continue;
        }
        const EntityShape& shape = session.index.ShapeOf(*entity);
        if (shape.Empty() || !shape.MeetsBox(box)) {
            continue;
        }
        const double d = shape.DistanceTo(point);
        if (best == nullptr || d <= bestDistance) {
            best = entity;
            bestDistance = d;
        }
    }
    return best;
}

dxf::Object* LastEntity(Session& session, const EntityFilter& filter) {
    dxf::Object* last = session.doc->LastModelSpaceEntity();
    return last != nullptr && filter.Matches(*last) ? last : nullptr;
}

std::vector<dxf::Object*> AllEntities(Session& session, const EntityFilter& filter) {
    std::vector<dxf::Object*> found;
    for (dxf::Object& entity : session.doc->ModelSpace()) {
        if (filter.Matches(entity)) {
            found.push_back(&entity);
        }
    }
    return found;
}

namespace {

// The distance between two segments is at most `tolerance`.
bool SegmentsWithin(const PlaneSegment& s, const PlaneSegment& t, double tolerance) {
    return SegmentsIntersect(s, t) || DistanceToSegment(s.a, t) <= tolerance ||
           DistanceToSegment(s.b, t) <= tolerance || DistanceToSegment(t.a, s) <= tolerance ||
           DistanceToSegment(t.b, s) <= tolerance;
}

// Whether `entity` bounds regions, and if so whether it is straight throughout.
enum class Linework { None, Straight, Curved };

Linework LineworkKind(dxf::Object& entity) {
    const std::string_view type = dxf::TrimBlanks(entity.Type());
    if (type == "LINE") {
        return Linework::Straight;
    }
    if (type == "ARC" || type == "CIRCLE") {
        return Linework::Curved;
    }
    if (type != "LWPOLYLINE" && type != "POLYLINE") {
        return Linework::None;
    }
    if (!IsPlainPolyline(entity)) {
        return Linework::Curved;
    }
    const std::vector<double> bulges = dxf::Polyline(entity).Bulges();
    return std::any_of(bulges.begin(), bulges.end(), [](double b) { return b != 0.0; })
               ? Linework::Curved
               : Linework::Straight;
}

}  // namespace

bool OutsideEveryRegion(const Session& session, PlanePoint pick, const PlaneBox& extents,
                        double tolerance) {
    const PlaneBox reach = extents.Grown(tolerance + 1.0);
    if (!reach.Contains(pick)) {
        return true;
    }
    const PlanePoint ends[] = {
        {reach.max.x, pick.y}, {reach.min.x, pick.y}, {pick.x, reach.max.y}, {pick.x, reach.min.y}};
    for (const PlanePoint end : ends) {
        const PlaneSegment ray{pick, end};
        const PlaneBox corridor = PlaneBox::Spanning(pick, end).Grown(tolerance);
        bool blocked = false;
        for (dxf::Object* entity : session.index.Candidates(corridor)) {
            const Linework kind = LineworkKind(*entity);
            if (kind == Linework::Curved) {
                blocked = true;  // its box meets the corridor
            } else if (kind == Linework::Straight) {
                const EntityShape& shape = session.index.ShapeOf(*entity);
                blocked = std::any_of(
                    shape.segments.begin(), shape.segments.end(),
                    [&](const PlaneSegment& s) { return SegmentsWithin(ray, s, tolerance); });
            }
            if (blocked) {
                break;
            }
        }
        if (!blocked) {
            return true;
        }
    }
    return false;
}

}  // namespace velmo::embedded
