#pragma once

#include "geometry/AcadCtrl2016.h"
#include "host/Automation.h"

namespace velmo {

// A kernel point as the host takes it: three doubles.
inline Point3 ToHostPoint(const TAcadPoint& p) {
    return {static_cast<double>(p.x), static_cast<double>(p.y), static_cast<double>(p.z)};
}

// A host point widened to a kernel point.
inline TAcadPoint FromHostPoint(const Point3& p) {
    return {p[0], p[1], p[2]};
}

}  // namespace velmo
