/*
 * Moves, turns and scales entities by rewriting the values of their tags in place. The table
 * kRules says for each entity type which group codes hold points, vectors, angles and lengths, and
 * PlaceOne walks an object's tags and treats each by the list its code is in. TransformEntity
 * first has WhyNotTransformable examine the entity and its sub-entities, and only then runs
 * PlaceOne on each of them. That order matters: PlaceOne takes the rule for granted, and a refusal
 * has to come before the first tag is written.
 */
#include "host/embedded/EntityTransform.h"

#include "dxf/DxfText.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <numbers>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

namespace velmo::embedded {

namespace {

using dxf::Object;
namespace gc = dxf::gc;

constexpr double kDegreesPerRadian = 180.0 / std::numbers::pi;
constexpr int kExtrusion = 210;
constexpr int kThickness = 39;

// How each kind of entity is placed: which codes hold points (every occurrence), direction
// vectors, angles and sizes.
struct KindRule {
    std::string_view type;
    // The code of the x coordinate; PlacePointAt finds y and z in the tags right after it.
    std::initializer_list<int> points;
    std::initializer_list<int> vectors;
    // The first code listed is the one PlaceOne adds when the entity has none of them and the
    // placement turns it.
    std::initializer_list<int> degrees;
    std::initializer_list<int> radians;
    std::initializer_list<int> lengths;  // scaled by the (uniform) scale
    // Also used when PlaceOne adds a missing scale factor to an INSERT. LWPOLYLINE leaves it
    // empty, since its one added tag, the elevation, names its subclass on the spot.
    std::string_view subclass;           // where a missing angle is added
    // True where tag-by-tag rewriting cannot express unequal x and y scales: a CIRCLE scaled 2 by
    // 1 would be an ellipse, which has no single radius.
    bool needsUniformScale;
};

constexpr int kLwPolylineConstantWidth = 43;
constexpr int kArcStart = 50;
constexpr int kArcEnd = 51;
constexpr int kMTextWidth = 41;
constexpr int kMTextDirection = 11;
constexpr int kMTextRotation = 50;
constexpr int kEllipseAxis = 11;
constexpr int kLeaderHorizontal = 211;
constexpr int kLeaderBlockOffset = 212;
constexpr int kLeaderAnnotationOffset = 213;
constexpr int kSplineStartTangent = 12;
constexpr int kSplineEndTangent = 13;
constexpr int kInsertColumnSpacing = 44;
constexpr int kInsertRowSpacing = 45;
constexpr int kBulge = 42;

// A type that is not listed is refused, so even SEQEND needs its empty row: without it no entity
// that ends in one could be placed. POLYLINE lists no points because its point carries only an
// elevation, which PlaceOne handles by itself.
const KindRule kRules[] = {
    {"LINE", {10, 11}, {}, {}, {}, {}, {}, false},
    {"POINT", {10}, {}, {}, {}, {}, {}, false},
    {"CIRCLE", {10}, {}, {}, {}, {gc::kCircleRadius}, {}, true},
    {"ARC", {10}, {}, {kArcStart, kArcEnd}, {}, {gc::kCircleRadius}, "AcDbArc", true},
    {"ELLIPSE", {10}, {kEllipseAxis}, {}, {}, {}, {}, true},
    {"TEXT",
     {gc::kTextInsertion, gc::kTextAlignmentPoint},
     {},
     {gc::kTextRotation},
     {},
     {gc::kTextHeight},
     "AcDbText",
     true},
    {"ATTDEF",
     {gc::kTextInsertion, gc::kTextAlignmentPoint},
     {},
     {gc::kTextRotation},
     {},
     {gc::kTextHeight},
     "AcDbText",
     true},
    {"ATTRIB",
     {gc::kTextInsertion, gc::kTextAlignmentPoint},
     {},
     {gc::kTextRotation},
     {},
     {gc::kTextHeight},
     "AcDbText",
     true},
    {"MTEXT",
     {gc::kMTextInsertion},
     {kMTextDirection},
     {},
     {kMTextRotation},
     {gc::kMTextHeight, kMTextWidth},
     "AcDbMText",
     true},
    {"LWPOLYLINE",
     {gc::kLwPolylineVertex},
     {},
     {},
     {},
     {gc::kLwPolylineStartWidth, gc::kLwPolylineEndWidth, kLwPolylineConstantWidth},
     {},
     false},
    {"POLYLINE", {}, {}, {}, {}, {gc::kLwPolylineStartWidth, gc::kLwPolylineEndWidth}, {}, false},
    {"VERTEX",
     {gc::kVertexLocation},
     {},
     {},
     {},
     {gc::kLwPolylineStartWidth, gc::kLwPolylineEndWidth},
     {},
     false},
    {"SEQEND", {}, {}, {}, {}, {}, {}, false},
    {"INSERT",
     {gc::kInsertPoint},
     {},
     {gc::kInsertRotation},
     {},
     {kInsertColumnSpacing, kInsertRowSpacing},
     "AcDbBlockReference",
     true},
    {"SOLID", {10, 11, 12, 13}, {}, {}, {}, {}, {}, false},
    {"TRACE", {10, 11, 12, 13}, {}, {}, {}, {}, {}, false},
    {"3DFACE", {10, 11, 12, 13}, {}, {}, {}, {}, {}, false},
    {"LEADER",
     {gc::kLeaderVertex},
     {kLeaderHorizontal, kLeaderBlockOffset, kLeaderAnnotationOffset},
     {},
     {},
     {gc::kLeaderTextHeight, gc::kLeaderTextWidth},
     {},
     false},
    {"SPLINE", {10, 11}, {kSplineStartTangent, kSplineEndTangent}, {}, {}, {}, {}, false},
    {"XLINE", {10}, {11}, {}, {}, {}, {}, false},
    {"RAY", {10}, {11}, {}, {}, {}, {}, false},
};

// The result points into kRules and stays valid for good; it is null for a type without a row.
// Blanks around the type are ignored.
const KindRule* RuleOf(const Object& o) {
    const std::string_view type = dxf::TrimBlanks(o.Type());
    for (const KindRule& rule : kRules) {
        if (rule.type == type) {
            return &rule;
        }
    }
    return nullptr;
}

bool Has(std::initializer_list<int> codes, int code) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// A value that does not parse counts as 0, so placing it writes a proper number in its stead.
double Number(const Object& o, std::size_t i) {
    return dxf::ParseDouble(o.ValueAt(i)).value_or(0.0);
}

// The entity and the VERTEX, ATTRIB and SEQEND that belong to it.
std::vector<Object*> WithSubEntities(Object& entity) {
    std::vector<Object*> all{&entity};
    // Sub-entities directly follow the entity they belong to, so the walk ends at the first object
    // that is not one.
    for (Object* o = entity.Next(); o != nullptr && o->IsSubEntity(); o = o->Next()) {
        all.push_back(o);
    }
    return all;
}

// Meant for LWPOLYLINE and VERTEX only, as code 42 means other things elsewhere, such as a scale
// factor of an INSERT. A bulge written out as 0 is a straight segment and does not count.
bool HasBulges(const Object& o) {
    for (std::size_t i : o.DataIndexes()) {
        if (o.Tags()[i].code == kBulge && Number(o, i) != 0.0) {
            return true;
        }
    }
    return false;
}

// Judges a single object; an empty string means it can be placed. The missing rule is tested first
// because the later reasons read the rule.
std::string WhyNotOne(const Object& o, const Placement& p) {
    const KindRule* rule = RuleOf(o);
    if (rule == nullptr) {
        return "a " + std::string(dxf::TrimBlanks(o.Type())) + " cannot be moved or turned here";
    }
    // An entity without an extrusion passes. The length of the vector does not matter, only its
    // direction: (0, 0, 2) passes, (0, 0, -1) is refused.
    if (auto extrusion = o.ReadPoint(kExtrusion)) {
        if (std::fabs((*extrusion)[0]) > 1e-12 || std::fabs((*extrusion)[1]) > 1e-12 ||
            (*extrusion)[2] <= 0.0) {
            return "a " + std::string(rule->type) + " in another coordinate system";
        }
    }
    // Adding the rotation to a stored angle is right only without mirroring, and a zero scale
    // would flatten the entity beyond recovery.
    if (p.scaleX <= 0.0 || p.scaleY <= 0.0 || p.scaleZ <= 0.0) {
        return "a mirrored or collapsed placement";
    }
    // A bulge describes a circular arc, which unequal scales would turn into an elliptical one.
    // Turning and uniform scaling leave a bulge as it is, which is why no rule lists its code.
    const bool curved = rule->needsUniformScale ||
                        ((rule->type == "LWPOLYLINE" || rule->type == "VERTEX") && HasBulges(o));
    if (!p.IsUniform() && curved) {
        return "a " + std::string(rule->type) + " under a scale that differs between x and y";
    }
    return {};
}

// Rewrites the point whose x tag is at `i`: its y follows it, then maybe its z.
void PlacePointAt(Object& o, std::size_t i, const Placement& p, bool zOnly = false) {
    const auto& tags = o.Tags();
    const int code = tags[i].code;
    // The y must be the very next tag; a code without it is not taken for a point and keeps its
    // value.
    const bool hasY = i + 1 < tags.size() && tags[i + 1].code == code + dxf::kPointYOffset;
    if (!hasY) {
        return;
    }
    const bool hasZ = i + 2 < tags.size() && tags[i + 2].code == code + dxf::kPointZOffset;
    // All coordinates are read before any is written, since a rotation mixes x and y. A missing z
    // counts as 0 here but is not added, so a 2D point stays 2D.
    const dxf::Point3 before{Number(o, i), Number(o, i + 1), hasZ ? Number(o, i + 2) : 0.0};
    dxf::Point3 after = p.Apply(before);
    if (zOnly) {
        after[0] = before[0];
        after[1] = before[1];
    }
    o.SetValue(i, dxf::FormatDouble(after[0]));
    o.SetValue(i + 1, dxf::FormatDouble(after[1]));
    if (hasZ) {
        o.SetValue(i + 2, dxf::FormatDouble(after[2]));
    }
}

// Works like PlacePointAt but through ApplyToVector, so the placement's from and to have no
// effect.
void PlaceVectorAt(Object& o, std::size_t i, const Placement& p) {
    const auto& tags = o.Tags();
    const int code = tags[i].code;
    if (!(i + 1 < tags.size() && tags[i + 1].code == code + dxf::kPointYOffset)) {
        return;
    }
    const bool hasZ = i + 2 < tags.size() && tags[i + 2].code == code + dxf::kPointZOffset;
    const dxf::Point3 before{Number(o, i), Number(o, i + 1), hasZ ? Number(o, i + 2) : 0.0};
    const dxf::Point3 after = p.ApplyToVector(before);
    o.SetValue(i, dxf::FormatDouble(after[0]));
    o.SetValue(i + 1, dxf::FormatDouble(after[1]));
    if (hasZ) {
        o.SetValue(i + 2, dxf::FormatDouble(after[2]));
    }
}

// Call only for an object that WhyNotOne has accepted: the rule is dereferenced without a test.
void PlaceOne(Object& o, const Placement& p) {
    const KindRule& rule = *RuleOf(o);
    const std::string_view type = rule.type;
    const double scale = p.scaleX;  // uniform wherever a size is scaled
    bool degreesSeen = false;
    bool radiansSeen = false;
    // These indexes hold for the whole loop because it only replaces values; tags are added after
    // it.
    const std::vector<std::size_t> data = o.DataIndexes();
    for (std::size_t i : data) {
        const int code = o.Tags()[i].code;
        if (type == "POLYLINE" && code == gc::kPolylineDummyPoint) {
            PlacePointAt(o, i, p, true);  // only its z, the elevation, is a coordinate
        } else if (Has(rule.points, code)) {
            PlacePointAt(o, i, p);
        } else if (Has(rule.vectors, code)) {
            if (code == kLeaderHorizontal || code == kMTextDirection || code == kEllipseAxis ||
                code == 11) {
                // Directions and axes turn; the axis of an ellipse also scales (uniformly).
                Placement turn = p;
                // Code 11 serves MTEXT, XLINE and RAY directions as well as the ellipse axis, so
                // all of these keep the scale; only the leader's code 211 is turned without it.
                if (code != kEllipseAxis) {
                    turn.scaleX = turn.scaleY = turn.scaleZ = 1.0;
                }
                PlaceVectorAt(o, i, turn);
            } else {
                PlaceVectorAt(o, i, p);
            }
        } else if (Has(rule.degrees, code)) {
            // Both angles of an ARC grow by the same amount, which keeps its sweep. The sum is not
            // brought back below 360: 350 turned by 30 degrees is written as 380.
            o.SetValue(i, dxf::FormatDouble(Number(o, i) + p.rotation * kDegreesPerRadian));
            degreesSeen = true;
        } else if (Has(rule.radians, code)) {
            o.SetValue(i, dxf::FormatDouble(Number(o, i) + p.rotation));
            radiansSeen = true;
        } else if (Has(rule.lengths, code)) {
            o.SetValue(i, dxf::FormatDouble(Number(o, i) * scale));
        } else if (type == "LWPOLYLINE" && code == gc::kLwPolylineElevation) {
            // The same map of z as in Placement::Apply. With from z 1, to z 4 and scaleZ 2, an
            // elevation of 3 becomes 4 + 2 · (3 - 1) = 8.
            o.SetValue(i, dxf::FormatDouble(p.to[2] + p.scaleZ * (Number(o, i) - p.from[2])));
        } else if (type == "INSERT" && code == gc::kInsertScaleX) {
            o.SetValue(i, dxf::FormatDouble(Number(o, i) * p.scaleX));
        } else if (type == "INSERT" && code == gc::kInsertScaleY) {
            o.SetValue(i, dxf::FormatDouble(Number(o, i) * p.scaleY));
        } else if (type == "INSERT" && code == gc::kInsertScaleZ) {
            o.SetValue(i, dxf::FormatDouble(Number(o, i) * p.scaleZ));
        } else if (code == kThickness) {
            o.SetValue(i, dxf::FormatDouble(Number(o, i) * p.scaleZ));
        }
    }
    // A missing angle means 0, so the rotation alone is its new value: a TEXT without one, turned
    // by a quarter turn, gets 90.
    if (p.rotation != 0.0 && !degreesSeen && rule.degrees.size() > 0) {
        o.WriteDouble(*rule.degrees.begin(), p.rotation * kDegreesPerRadian, rule.subclass);
    }
    // An MTEXT may give its direction as a vector, which the loop has already turned; an angle is
    // added only when it has neither.
    if (p.rotation != 0.0 && type == "MTEXT" && !radiansSeen && !o.FindData(kMTextDirection)) {
        o.WriteDouble(kMTextRotation, p.rotation, rule.subclass);
    }
    if (type == "INSERT" && (p.scaleX != 1.0 || p.scaleY != 1.0 || p.scaleZ != 1.0)) {
        const std::pair<int, double> scales[] = {{gc::kInsertScaleX, p.scaleX},
                                                 {gc::kInsertScaleY, p.scaleY},
                                                 {gc::kInsertScaleZ, p.scaleZ}};
        for (const auto& [code, factor] : scales) {
            // A missing factor means 1, so the placement's own factor is the product. Factors that
            // are present were multiplied in the loop and must not be touched again.
            if (!o.FindData(code) && factor != 1.0) {
                o.WriteDouble(code, factor, rule.subclass);
            }
        }
    }
    if (type == "LWPOLYLINE" && !o.FindData(gc::kLwPolylineElevation)) {
        // A missing elevation is 0, and this is the z map applied to 0: from z 2 to z 5 at scale 1
        // gives 3. A result of 0 needs no tag.
        const double elevation = p.to[2] - p.scaleZ * p.from[2];
        if (elevation != 0.0) {
            o.WriteDouble(gc::kLwPolylineElevation, elevation, "AcDbPolyline");
        }
    }
}

}  // namespace

Placement Placement::Translation(const dxf::Point3& from, const dxf::Point3& to) {
    Placement p;
    p.from = from;
    p.to = to;
    return p;
}

// With from and to both at the base, the base is the point that stays where it is.
Placement Placement::Rotation(const dxf::Point3& base, double radians) {
    Placement p;
    p.from = base;
    p.to = base;
    p.rotation = radians;
    return p;
}

dxf::Point3 Placement::Apply(const dxf::Point3& p) const {
    // For example, from (1, 0, 0), to (5, 5, 0), scale 2 and a quarter turn take (2, 0, 0) to the
    // offset (1, 0, 0), then (2, 0, 0), then (0, 2, 0), and so to (5, 7, 0).
    const dxf::Point3 v = ApplyToVector({p[0] - from[0], p[1] - from[1], p[2] - from[2]});
    return {to[0] + v[0], to[1] + v[1], to[2] + v[2]};
}

dxf::Point3 Placement::ApplyToVector(const dxf::Point3& v) const {
    // Scaling comes before turning, along the axes of the source; with unequal scales the other
    // order would give a different, skewed result.
    const double x = v[0] * scaleX;
    const double y = v[1] * scaleY;
    const double c = std::cos(rotation);
    const double s = std::sin(rotation);
    return {x * c - y * s, x * s + y * c, v[2] * scaleZ};
}

std::string WhyNotTransformable(const dxf::Object& entity, const Placement& placement) {
    // The cast only serves WithSubEntities, which hands out non-const pointers; nothing is written
    // through them here.
    Object& o = const_cast<Object&>(entity);
    // One unsuitable part refuses the whole entity: a single bulged VERTEX is enough under unequal
    // scales. The first reason found is returned.
    for (const Object* part : WithSubEntities(o)) {
        std::string why = WhyNotOne(*part, placement);
        if (!why.empty()) {
            return why;
        }
    }
    return {};
}

void TransformEntity(dxf::Object& entity, const Placement& placement) {
    const std::string why = WhyNotTransformable(entity, placement);
    if (!why.empty()) {
        throw std::invalid_argument(why);
    }
    for (Object* part : WithSubEntities(entity)) {
        PlaceOne(*part, placement);
    }
}

}  // namespace velmo::embedded
