#pragma once

// Moving, turning and placing entities in place, tag by tag: what MOVE, RotateEntity and the
// explosion of a block reference do to the entities they touch. Only the coordinates, angles
// and sizes change; every other tag stays as it was.

#include "dxf/DxfDocument.h"

#include <string>

namespace velmo::embedded {

// The map p → to + R(rotation) · S · (p − from), with S = diag(scaleX, scaleY) in the plane and
// z → to.z + scaleZ · (z − from.z).
struct Placement {
    dxf::Point3 from{};
    dxf::Point3 to{};
    double rotation = 0.0;  // radians, counter-clockwise
    double scaleX = 1.0;
    double scaleY = 1.0;
    double scaleZ = 1.0;

    static Placement Translation(const dxf::Point3& from, const dxf::Point3& to);
    static Placement Rotation(const dxf::Point3& base, double radians);

    dxf::Point3 Apply(const dxf::Point3& p) const;
    // A direction vector: turned and scaled, not moved.
    dxf::Point3 ApplyToVector(const dxf::Point3& v) const;
    bool IsUniform() const { return scaleX == scaleY; }
};

// Empty when TransformEntity can place the entity (with its VERTEX, ATTRIB and SEQEND) by
// `placement`; otherwise why not: kinds without a rule here (hatches, dimensions, …), entities
// in another coordinate system than the world's (extrusion other than +z), mirroring (a
// negative scale), and curves or texts under a scale that differs between x and y.
std::string WhyNotTransformable(const dxf::Object& entity, const Placement& placement);

// Places the entity by `placement`. Throws std::invalid_argument when WhyNotTransformable
// gives a reason; the entity is then unchanged.
void TransformEntity(dxf::Object& entity, const Placement& placement);

}  // namespace velmo::embedded
