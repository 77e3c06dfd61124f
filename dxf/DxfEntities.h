#pragma once

// Typed views of the entities the tool reads and writes. A view holds the entity's Object and
// reads and writes its tags in place; constructing a view of another kind of entity throws
// std::invalid_argument. Values cross in DXF's own units: world coordinates, angles in degrees.
// Texts come with their \U+ and \M+ escapes decoded and are stored as given (the writer adds
// escapes for what the file's code page lacks).

#include "dxf/DxfDocument.h"

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::dxf {

// Layer (8) of any entity; "0" when the entity names none.
std::string ReadLayer(const Object& entity);
// Sets the layer; for a POLYLINE its VERTEX and SEQEND follow.
void WriteLayer(Object& entity, std::string_view layer);

class EntityView {
public:
    Object& Entity() const { return *object_; }

protected:
    EntityView(Object& object, std::initializer_list<std::string_view> types);
    Object* object_;
};

class Line : public EntityView {
public:
    explicit Line(Object& object) : EntityView(object, {"LINE"}) {}
    Point3 Start() const;
    Point3 End() const;
    void SetStart(const Point3& p);
    void SetEnd(const Point3& p);
};

class Circle : public EntityView {
public:
    explicit Circle(Object& object) : EntityView(object, {"CIRCLE"}) {}
    Point3 Center() const;
    double Radius() const;
    void SetCenter(const Point3& p);
    void SetRadius(double r);
};

// An arc, counter-clockwise from its start angle to its end angle (degrees).
class Arc : public EntityView {
public:
    explicit Arc(Object& object) : EntityView(object, {"ARC"}) {}
    Point3 Center() const;
    double Radius() const;
    double StartDegrees() const;
    double EndDegrees() const;
};

// Horizontal (72: 0 left, 1 center, 2 right, 3 aligned, 4 middle, 5 fit) and vertical
// (73: 0 baseline, 1 bottom, 2 middle, 3 top) alignment of a TEXT.
struct TextAlignment {
    int horizontal = 0;
    int vertical = 0;
    bool operator==(const TextAlignment&) const = default;

    // Whether the alignment point alone places the text (the insertion point then follows from
    // its frame): not left on the baseline, which the insertion point places, nor aligned or
    // fit, which both points place; false outside the pairs' ranges.
    bool IsPlacedByAlignmentPoint() const {
        return horizontal >= 0 && horizontal <= 5 && vertical >= 0 && vertical <= 3 &&
               (horizontal != 0 || vertical != 0) && horizontal != 3 && horizontal != 5;
    }
};

// The automation alignment (0 left … 14 bottom right) of a DXF pair, or nothing for a pair
// with no automation value.
std::optional<int> AutomationAlignment(const TextAlignment& alignment);
// The DXF pair of an automation alignment; nothing outside 0 to 14.
std::optional<TextAlignment> DxfAlignment(int automationAlignment);

class Text : public EntityView {
public:
    explicit Text(Object& object) : EntityView(object, {"TEXT"}) {}
    std::string Value() const;
    void SetValue(std::string_view utf8);
    double Height() const;
    void SetHeight(double height);
    double RotationDegrees() const;
    void SetRotationDegrees(double degrees);
    Point3 InsertionPoint() const;
    void SetInsertionPoint(const Point3& p);
    TextAlignment Alignment() const;
    // Another alignment than left places the text by its alignment point: when the text has
    // none yet it gets the insertion point.
    void SetAlignment(const TextAlignment& alignment);
    // The alignment point (11); the insertion point when the text has none.
    Point3 AlignmentPoint() const;
    void SetAlignmentPoint(const Point3& p);
};

// Multi-line text (read only).
class MText : public EntityView {
public:
    explicit MText(Object& object) : EntityView(object, {"MTEXT"}) {}
    // The chunks (3 … 1) joined, escapes decoded; formatting codes stay.
    std::string Value() const;
    Point3 InsertionPoint() const;
    double Height() const;
};

// LWPOLYLINE, or a 2D POLYLINE with its VERTEX entities.
class Polyline : public EntityView {
public:
    explicit Polyline(Object& object) : EntityView(object, {"LWPOLYLINE", "POLYLINE"}) {}
    bool IsLightweight() const;
    // Vertices in order; for LWPOLYLINE z is the elevation. Spline frame points of a POLYLINE
    // (VERTEX flag 16) are left out.
    std::vector<Point3> Vertices() const;
    // The bulge (42) of the segment that starts at each vertex, in the order of Vertices(); 0
    // for a straight segment. A bulge is the tangent of a quarter of the arc's included angle,
    // positive when the arc turns counter-clockwise.
    std::vector<double> Bulges() const;
    bool IsClosed() const;
    // Replaces the vertices (widths and bulges are dropped; LWPOLYLINE elevation from the
    // first vertex). For a POLYLINE the VERTEX entities are written anew.
    void SetVertices(const std::vector<Point3>& vertices);
    void SetClosed(bool closed);
};

class Insert : public EntityView {
public:
    explicit Insert(Object& object) : EntityView(object, {"INSERT"}) {}
    std::string BlockName() const;
    Point3 InsertionPoint() const;
    void SetInsertionPoint(const Point3& p);
    // Scale factors x, y, z (1 when absent).
    Point3 Scale() const;
    double RotationDegrees() const;
    void SetRotationDegrees(double degrees);
};

class Leader : public EntityView {
public:
    explicit Leader(Object& object) : EntityView(object, {"LEADER"}) {}
    std::vector<Point3> Vertices() const;
    void SetVertices(const std::vector<Point3>& vertices);
};

}  // namespace velmo::dxf
