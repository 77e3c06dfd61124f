#pragma once

// The triangle data tag: extended data under "LT_VELMO" on a number text, holding the
// triangle's three side lengths in drawing units, unrounded. It is the drawing's only record of
// a triangle, and drawings annotated earlier must stay readable, so its layout never changes:
//   index 0: type 1001, the application name "LT_VELMO";
//   index 1: type 1010, a point whose x, y, z are the lengths of c0–c1, c1–c2 and c2–c0.

#include "geometry/AcadCtrl2016.h"
#include "host/Automation.h"

#include <array>
#include <optional>

namespace velmo {

inline constexpr char kTriangleTagApplication[] = "LT_VELMO";

// Attaches the tag of the triangle c0, c1, c2 to `text`.
void WriteTriangleTag(Entity& text, const TAcadPoint& c0, const TAcadPoint& c1,
                      const TAcadPoint& c2);

// The three lengths of the tag on `entity`, or nothing when it carries no tag of the accepted
// shape (types an array of 16-bit integers, values an array of Variants whose item 1 is an
// array of three numbers).
std::optional<std::array<double, 3>> ReadTriangleTag(Entity& entity);

}  // namespace velmo
