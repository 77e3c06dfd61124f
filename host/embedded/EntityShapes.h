#pragma once

// The plane shape by which selections test an entity: its curves as segments and circles, its
// filled parts (text boxes, solids, block references) as quadrilaterals, and lone points.
//
// Per kind: a line is its segment; a polyline its segments (a bulged segment along its arc, as
// chords); a circle its curve; an arc or an ellipse its curve as chords; a text its box (below);
// a reference the box of its block's contents, placed as the reference places the block (its
// insertion point when the block is empty); a point, a solid, a 3D face, a leader and a spline
// (through its fit or control points) what they look like; any other kind the box of its points
// (codes 10 to 18), filled.

#include "dxf/DxfDocument.h"
#include "host/embedded/PlaneGeometry.h"

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace velmo::embedded {

struct EntityShape {
    std::vector<PlaneSegment> segments;
    // For each segment that stands for a piece of an arc or ellipse, how far the curve may stray
    // from it; empty when every segment is straight. The bounds and the crossing test widen by it,
    // so that a selection never misses a curve whose chords fall just short of the box.
    std::vector<double> segmentSlack;
    std::vector<PlaneCircle> circles;
    std::vector<PlaneQuad> areas;
    std::vector<PlanePoint> points;

    bool Empty() const {
        return segments.empty() && circles.empty() && areas.empty() && points.empty();
    }
    // The smallest box around the shape, around the curve itself where a segment stands for a
    // piece of an arc; nothing for an empty shape.
    std::optional<PlaneBox> Bounds() const;
    // Every part lies in the box.
    bool InsideBox(const PlaneBox& box) const;
    // Some part lies in the box or crosses its edge.
    bool MeetsBox(const PlaneBox& box) const;
    bool MeetsSegment(const PlaneSegment& s) const;
    // Distance from `p` to the nearest part (0 inside a filled part).
    double DistanceTo(PlanePoint p) const;
};

// An entity with the extents by which the spatial index finds it.
struct LocatedEntity {
    dxf::Object* entity = nullptr;
    PlaneBox extents;
};

// The extents of a block definition's contents, given by its BLOCK object; nothing when the
// block is empty.
using BlockExtentsLookup = std::function<std::optional<PlaneBox>(const dxf::Object& block)>;

EntityShape ShapeOfEntity(const dxf::Object& entity, const BlockExtentsLookup& blockExtents);

// ShapeOfEntity(entity, blockExtents).Bounds(), read without building the shape for the kinds a
// drawing is mostly made of: texts, and lines and light-weight polylines without bulges or
// application groups straight from their tags.
std::optional<PlaneBox> BoundsOfEntity(const dxf::Object& entity,
                                       const BlockExtentsLookup& blockExtents);
// Whether the entity is a block reference (INSERT).
bool IsInsert(const dxf::Object& entity);
// Whether the entity is of a kind whose shape is never empty and has just the bounds
// BoundsOfEntity gives (a line's segment, a text's frame): where those bounds lie in a box,
// the shape lies in it and meets it, without being built.
bool ShapeFillsItsBounds(const dxf::Object& entity);

// The box of a single-line text estimated from its height: 0.7 × height per character (1.0 ×
// height for full-width characters) times the width factor, from the baseline up one height,
// placed by its alignment and turned by its rotation.
struct TextFrame {
    PlanePoint reference;   // the point that places the text (10 for left, else 11)
    double rotation = 0.0;  // radians
    double width = 0.0;
    double height = 0.0;
    // The box in text coordinates: x along the baseline from the reference point, y across.
    double x0 = 0.0;
    double x1 = 0.0;
    double y0 = 0.0;
    double y1 = 0.0;

    PlaneQuad Box() const;
    // The left end of the baseline: where the text's insertion point (10) belongs.
    PlanePoint BaselineStart() const;
};

// The estimated width of `text` (DXF control codes such as %%d counted as one character).
double EstimateTextWidth(std::string_view text, double height, double widthFactor);

// What places a single-line text, as its tags give it.
struct TextLayout {
    dxf::Point3 insertion{};                    // 10
    std::optional<dxf::Point3> alignmentPoint;  // 11, when the text has one
    int horizontal = 0;                         // 72
    int vertical = 0;                           // 73 (74 for an attribute)
    std::string_view value;                     // 1, escapes decoded
    double height = 0.0;                        // 40
    double rotationDegrees = 0.0;               // 50
    double widthFactor = 1.0;                   // 41
};

// The frame of a TEXT, or of an ATTRIB or ATTDEF (whose vertical alignment is code 74).
TextFrame FrameOfText(const dxf::Object& text);
// The frame of a text laid out so, before its tags are written.
TextFrame FrameOfText(const TextLayout& layout);

}  // namespace velmo::embedded
