/*
 * Supplies the default, step-by-step versions of the compound host operations and the checked
 * conversions from a general entity to one kind. The defaults are built from the pure virtual
 * calls of the same interface, so a host gets them without extra code and may override them with
 * something faster.
 */
#include "host/Automation.h"

namespace velmo {

namespace {

// Both the host's QueryKind and the C++ cast must agree: a null answer from QueryKind casts to
// null and ends in the same error as an object of another type.
template <typename T>
std::shared_ptr<T> AsKind(const EntityPtr& entity, EntityKind kind, const char* name) {
    if (!entity) {
        throw HostError(std::string("no entity to use as ") + name);
    }
    if (auto typed = std::dynamic_pointer_cast<T>(entity->QueryKind(kind))) {
        return typed;
    }
    throw HostError(entity->ReadClassName() + " is not " + name);
}

}  // namespace

TextPtr Block::CreateAlignedText(const std::string& text, const Point3& point, double height,
                                 double rotation, int alignment, const std::string& layer) {
    const TextPtr created = CreateText(text, point, height);
    created->WriteRotation(rotation);
    created->WriteAlignment(alignment);
    // Comes after WriteAlignment, which keeps the text where it stands; this call then puts the
    // aligned text at the point.
    created->WriteAlignmentPoint(point);
    created->AssignLayer(layer);
    return created;
}

CirclePtr Block::CreateCircleOnLayer(const Point3& center, double radius,
                                     const std::string& layer) {
    const CirclePtr created = CreateCircle(center, radius);
    created->AssignLayer(layer);
    return created;
}

std::vector<double> LwPolyline::ReadBulges(int count) {
    std::vector<double> bulges;
    // A count of 3 reads indices 0, 1 and 2; zero or a negative count gives an empty list.
    for (int index = 0; index < count; ++index) {
        bulges.push_back(ReadBulge(index));
    }
    return bulges;
}

LinePtr AsLine(const EntityPtr& entity) {
    return AsKind<Line>(entity, EntityKind::Line, "a line");
}
LwPolylinePtr AsLwPolyline(const EntityPtr& entity) {
    return AsKind<LwPolyline>(entity, EntityKind::LwPolyline, "a light-weight polyline");
}
TextPtr AsText(const EntityPtr& entity) {
    return AsKind<Text>(entity, EntityKind::Text, "a text");
}
CirclePtr AsCircle(const EntityPtr& entity) {
    return AsKind<Circle>(entity, EntityKind::Circle, "a circle");
}
ArcPtr AsArc(const EntityPtr& entity) {
    return AsKind<Arc>(entity, EntityKind::Arc, "an arc");
}
BlockReferencePtr AsBlockReference(const EntityPtr& entity) {
    return AsKind<BlockReference>(entity, EntityKind::BlockReference, "a block reference");
}

}  // namespace velmo
