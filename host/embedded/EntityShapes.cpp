/*
 * Reduces DXF entities to plane geometry made of segments, circles, quads and points, and answers
 * box, segment and distance questions from it. ShapeOfEntity picks a builder by entity type; arcs
 * become chords whose possible error is kept as a slack per segment, and blocks are sized through
 * the caller's blockExtents. BoundsOfEntity takes shortcuts for lines, texts and straight
 * light-weight polylines and otherwise builds the shape and asks it, so both ways have to agree.
 * Texts pass through TextFields, a TextLayout and a TextFrame, their width usually estimated from
 * the characters.
 */
#include "host/embedded/EntityShapes.h"

#include "dxf/DxfEntities.h"
#include "dxf/DxfText.h"
#include "host/embedded/BoundaryTrace.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace velmo::embedded {

namespace {

using dxf::Object;
namespace gc = dxf::gc;

constexpr double kDegree = std::numbers::pi / 180.0;
// Chords per full turn of an arc or ellipse.
constexpr int kChordsPerTurn = 64;
// How far an infinite line (XLINE, RAY) reaches for selection.
constexpr double kInfiniteReach = 1.0e9;
// Codes of the ARC and ELLIPSE fields used here.
constexpr int kArcStartAngle = 50;
constexpr int kArcEndAngle = 51;
constexpr int kEllipseMajorAxis = 11;
constexpr int kEllipseRatio = 40;
constexpr int kEllipseStart = 41;
constexpr int kEllipseEnd = 42;
constexpr int kSplineControlPoint = 10;
constexpr int kSplineFitPoint = 11;
constexpr int kTextWidthFactor = 41;
constexpr int kAttributeVertical = 74;
constexpr int kMTextReferenceWidth = 41;
constexpr int kMTextAttachment = 71;
constexpr int kMTextDirection = 11;
constexpr int kMTextRotation = 50;
constexpr int kDimensionBlock = 2;
constexpr int kXLineBase = 10;
constexpr int kXLineDirection = 11;
// Bits of the VERTEX flags. 128 without 64 marks a face record, which AddPolyline leaves out; 128
// with 64 (192) is a corner of the mesh and is kept.
constexpr std::int64_t kVertexFaceRecord = 128;
constexpr std::int64_t kVertexMeshVertex = 64;
constexpr std::int64_t kVertexSplineFrame = 16;
constexpr std::int64_t kPolylineClosed = 1;

// The type is compared with exact names throughout, so blanks around it have to go first.
std::string_view TypeOf(const Object& o) {
    return dxf::TrimBlanks(o.Type());
}

PlanePoint Flat(const dxf::Point3& p) {
    return {p[0], p[1]};
}

// A turn about the origin, its cosine and sine taken once for all the points it turns (the
// corners of a box).
struct Turn {
    explicit Turn(double radians) : c(std::cos(radians)), s(std::sin(radians)) {}
    // Counter-clockwise for positive angles: a quarter turn takes (4, 0) to (0, 4).
    PlanePoint operator()(PlanePoint v) const { return {v.x * c - v.y * s, v.x * s + v.y * c}; }

    double c;
    double s;
};

// Points joined one after another, with the slack of the segment that ends at each point (the
// first point's is not used); `closed` joins the last point back to the first, straight.
struct Chain {
    std::vector<PlanePoint> points;
    std::vector<double> slack;

    // Keeps the two vectors equally long; AddChain reads slack[i + 1] for the segment that ends at
    // points[i + 1].
    void Add(PlanePoint p, double s) {
        points.push_back(p);
        slack.push_back(s);
    }
};

void AddChain(EntityShape& shape, const Chain& chain, bool closed) {
    const std::vector<PlanePoint>& points = chain.points;
    // A lone point makes no segment, so it is kept as a point and the entity still has bounds and
    // can be hit. An empty chain falls through and adds nothing.
    if (points.size() == 1) {
        shape.points.push_back(points.front());
        return;
    }
    const bool curved =
        std::any_of(chain.slack.begin(), chain.slack.end(), [](double s) { return s > 0.0; });
    // segmentSlack may be shorter than segments, and a missing entry counts as 0. Before the first
    // curved chain is added, the straight segments already there need their zeros, or the new
    // slacks would line up with the wrong segments.
    if (curved) {
        shape.segmentSlack.resize(shape.segments.size(), 0.0);
    }
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        shape.segments.push_back({points[i], points[i + 1]});
        if (curved) {
            shape.segmentSlack.push_back(chain.slack[i + 1]);
        }
    }
    // With two points the closing segment would only retrace the first one. Closing is straight,
    // so its slack is 0.
    if (closed && points.size() > 2) {
        shape.segments.push_back({points.back(), points.front()});
        if (curved) {
            shape.segmentSlack.push_back(0.0);
        }
    }
}

// Straight segments through `points`.
void AddChain(EntityShape& shape, const std::vector<PlanePoint>& points, bool closed) {
    Chain chain;
    chain.points = points;
    chain.slack.assign(points.size(), 0.0);
    AddChain(shape, chain, closed);
}

// Points along an ellipse (a circle when ratio is 1) with centre c, major axis vector `major`,
// from parameter t0 to t1 (radians, counter-clockwise), each with the slack of its chord: the
// ellipse is a circle of the major radius pressed towards its major axis, so it strays from a
// chord no farther than that circle does, r (1 - cos(step / 2)), plus the roundings of the
// points.
Chain EllipsePoints(PlanePoint c, PlanePoint major, double ratio, double t0, double t1) {
    // Makes the parameters run forward: 350 to 10 degrees becomes 350 to 370, and equal ends
    // become a full turn.
    while (t1 <= t0) {
        t1 += 2.0 * std::numbers::pi;
    }
    // A quarter turn gets ceil(0.25 * 64) = 16 chords. The minimum of two gives even a tiny sweep
    // an inner point besides its ends.
    const int n = std::max(
        2, static_cast<int>(std::ceil((t1 - t0) / (2.0 * std::numbers::pi) * kChordsPerTurn)));
    // The major axis turned a quarter counter-clockwise and shortened by the ratio: (4, 0) with
    // ratio 0.5 gives (0, 2).
    const PlanePoint minor{-major.y * ratio, major.x * ratio};
    const double radius = std::hypot(major.x, major.y);
    const double step = (t1 - t0) / n;
    // For a quarter circle the step is pi / 32, so the first term is about 0.0012 of the radius.
    // The second grows with the size of the coordinates, as the rounding errors of the points do.
    const double slack =
        radius * (1.0 - std::cos(step / 2.0)) + 1e-12 * (std::fabs(c.x) + std::fabs(c.y) + radius);
    Chain chain;
    chain.points.reserve(static_cast<std::size_t>(n) + 1);
    chain.slack.reserve(static_cast<std::size_t>(n) + 1);
    for (int i = 0; i <= n; ++i) {
        // Taken from i and not by adding up steps, so errors do not pile up towards t1. The loop
        // includes n, which gives n + 1 points for n chords.
        const double t = t0 + (t1 - t0) * i / n;
        // A NaN slack would fail the later tests for `> 0.0` and pass for an exact segment;
        // infinity keeps the curve from being missed instead.
        chain.Add({c.x + major.x * std::cos(t) + minor.x * std::sin(t),
                   c.y + major.y * std::cos(t) + minor.y * std::sin(t)},
                  std::isfinite(slack) ? slack : HUGE_VAL);
    }
    return chain;
}

// Collects the points of a list whose x code repeats. Each x opens a new point with y = 0, and a y
// code fills the point opened last; a y before the first x is ignored. Numbers that do not parse
// count as 0, so the point still holds its place in the list.
std::vector<PlanePoint> RepeatedPoints(const Object& o, int code) {
    std::vector<PlanePoint> points;
    const auto& tags = o.Tags();
    const std::size_t end = o.DataEnd();
    for (std::size_t i = 1; i < end; ++i) {
        if (tags[i].code == code) {
            points.push_back({dxf::ParseDouble(tags[i].Value()).value_or(0.0), 0.0});
        } else if (!points.empty() && tags[i].code == code + dxf::kPointYOffset) {
            points.back().y = dxf::ParseDouble(tags[i].Value()).value_or(0.0);
        }
    }
    return points;
}

// Appends the way from the last point of `chain` to `b`: straight, or along the arc of
// `bulge` as chords.
void AppendBulged(Chain& chain, PlanePoint b, double bulge) {
    // Needs a chain that already has a point. The copy matters: Add may move the vector's storage,
    // and a reference would then dangle.
    const PlanePoint a = chain.points.back();
    double slack = 0.0;
    if (const auto arc = ArcOfBulge(a, b, bulge)) {
        // EllipsePoints runs counter-clockwise only, so a clockwise arc is traced from its far end
        // and turned round below. A start of 90 degrees with a sweep of -90 is traced from 0 to
        // 90, then reversed to run from 90 to 0.
        const double t0 = arc->sweep > 0.0 ? arc->start : arc->start + arc->sweep;
        Chain along =
            EllipsePoints(arc->center, {arc->radius, 0.0}, 1.0, t0, t0 + std::abs(arc->sweep));
        if (arc->sweep < 0.0) {
            std::reverse(along.points.begin(), along.points.end());
        }
        // The chords of one arc share one slack, which the last chord, ending at b, needs as well.
        slack = along.slack.back();
        // The ends are a and b themselves.
        for (std::size_t i = 1; i + 1 < along.points.size(); ++i) {
            // Leaving out the computed ends keeps neighbouring segments joined exactly at the
            // given vertices, free of the rounding in the arc's centre and radius.
            chain.Add(along.points[i], slack);
        }
    }
    // Without an arc this is the whole way, a straight segment with slack 0.
    chain.Add(b, slack);
}

// The vertices of a polyline with the bulge of the segment that starts at each; `closed` adds
// the segment from the last vertex back to the first.
void AddBulgedChain(EntityShape& shape, const std::vector<PlanePoint>& vertices,
                    const std::vector<double>& bulges, bool closed) {
    if (vertices.empty()) {
        return;
    }
    // A list of bulges shorter than the vertices is allowed; the segments beyond it are straight.
    const auto bulgeAt = [&](std::size_t i) { return i < bulges.size() ? bulges[i] : 0.0; };
    Chain chain;
    chain.Add(vertices.front(), 0.0);
    for (std::size_t i = 1; i < vertices.size(); ++i) {
        AppendBulged(chain, vertices[i], bulgeAt(i - 1));
    }
    // The bulge of the last vertex belongs to the closing segment and has no effect on an open
    // polyline. A closing segment without bulge is left to AddChain, which adds it straight.
    if (closed && vertices.size() > 1 && bulgeAt(vertices.size() - 1) != 0.0) {
        // The chain closes itself along the arc, back at the first vertex.
        AppendBulged(chain, vertices.front(), bulgeAt(vertices.size() - 1));
        AddChain(shape, chain, false);
        return;
    }
    AddChain(shape, chain, closed);
}

void AddPolyline(EntityShape& shape, const Object& entity) {
    if (TypeOf(entity) == "LWPOLYLINE") {
        // The dxf wrapper is built from a non-const Object, hence the cast; here it is used for
        // reading only. AddInsert and AddMText do the same.
        const dxf::Polyline polyline(const_cast<Object&>(entity));
        std::vector<PlanePoint> points;
        for (const dxf::Point3& v : polyline.Vertices()) {
            points.push_back(Flat(v));
        }
        AddBulgedChain(shape, points, polyline.Bulges(), polyline.IsClosed());
        return;
    }
    // POLYLINE: its VERTEX entities, without the face records of a polyface mesh and the frame
    // points of a spline.
    std::vector<PlanePoint> points;
    std::vector<double> bulges;
    // The vertices are entities of their own that follow the POLYLINE in the document; the first
    // one that is not a sub-entity ends the walk.
    for (const Object* v = entity.Next(); v != nullptr && v->IsSubEntity(); v = v->Next()) {
        if (TypeOf(*v) != "VERTEX") {
            continue;
        }
        const std::int64_t flags = v->ReadInteger(gc::kVertexFlags).value_or(0);
        if ((flags & kVertexSplineFrame) != 0 ||
            ((flags & kVertexFaceRecord) != 0 && (flags & kVertexMeshVertex) == 0)) {
            continue;
        }
        // Points and bulges are pushed together, after the skips above, so that bulges[i] stays
        // the bulge of the segment leaving points[i].
        points.push_back(Flat(v->ReadPoint(gc::kVertexLocation).value_or(dxf::Point3{})));
        bulges.push_back(v->ReadDouble(gc::kVertexBulge).value_or(0.0));
    }
    const bool closed = (entity.ReadInteger(gc::kPolylineFlags).value_or(0) & kPolylineClosed) != 0;
    AddBulgedChain(shape, points, bulges, closed);
}

// Represents the block reference by the block's extents, placed as a quad. The quad keeps the
// rotation, so hits are tested against the turned box and not against a larger upright one.
void AddInsert(EntityShape& shape, const Object& entity, const BlockExtentsLookup& blockExtents) {
    const dxf::Insert insert(const_cast<Object&>(entity));
    const PlanePoint at = Flat(insert.InsertionPoint());
    const Object* block = entity.Doc().FindBlock(insert.BlockName());
    const std::optional<PlaneBox> extents = block ? blockExtents(*block) : std::nullopt;
    // An unknown block, or one without extents, leaves the insertion point as something to select.
    if (!extents) {
        shape.points.push_back(at);
        return;
    }
    const PlanePoint base = Flat(block->ReadPoint(gc::kBlockBasePoint).value_or(dxf::Point3{}));
    const dxf::Point3 scale = insert.Scale();
    const double rotation = insert.RotationDegrees() * kDegree;
    const Turn turn(rotation);
    // The order matters: move the base point to the origin, scale, turn, then move to the
    // insertion point. With base (1, 1), scale 2, a turn of 90 degrees and insertion at (10, 0),
    // the corner (3, 1) goes to (4, 0), then (0, 4), then (10, 4).
    auto place = [&](PlanePoint p) {
        const PlanePoint v = turn({(p.x - base.x) * scale[0], (p.y - base.y) * scale[1]});
        return PlanePoint{at.x + v.x, at.y + v.y};
    };
    shape.areas.push_back({place(extents->min), place({extents->max.x, extents->min.y}),
                           place(extents->max), place({extents->min.x, extents->max.y})});
}

// A box in text coordinates around the MTEXT's insertion point: its reference width (or the
// estimate of its longest line) by its lines, placed by its attachment point.
void AddMText(EntityShape& shape, const Object& entity) {
    const dxf::MText mtext(const_cast<Object&>(entity));
    const double height = mtext.Height();
    const std::string value = mtext.Value();
    int lines = 1;
    double longest = 0.0;
    std::size_t start = 0;
    // Splits the value at the paragraph mark \P, so "A\PB" has two lines. The last line, or a
    // value without a mark, runs to the end of the string.
    for (;;) {
        const std::size_t end = value.find("\\P", start);
        const std::string_view line =
            std::string_view(value).substr(start, end == std::string::npos ? end : end - start);
        longest = std::max(longest, EstimateTextWidth(line, height, 1.0));
        if (end == std::string::npos) {
            break;
        }
        ++lines;
        start = end + 2;
    }
    // A missing, zero or negative reference width gives no usable box, so the longest line stands
    // in for it.
    const double width = entity.ReadDouble(kMTextReferenceWidth).value_or(0.0) > 0.0
                             ? *entity.ReadDouble(kMTextReferenceWidth)
                             : longest;
    // One line is as high as the text, and each further line adds 5/3 of that: height 3 gives 3
    // for one line, 8 for two and 13 for three.
    const double total = height * (lines * 5.0 - 2.0) / 3.0;  // lines at 5/3 height spacing
    const int attachment = static_cast<int>(entity.ReadInteger(kMTextAttachment).value_or(1));
    const int column = (attachment - 1) % 3;  // 0 left, 1 centre, 2 right
    const int row = (attachment - 1) / 3;     // 0 top, 1 middle, 2 bottom
    // The box is laid out with the attachment point at the origin. Attachment 1 gives x0 = 0 and
    // y1 = 0, so the text hangs down to the right; attachment 5 gives column 1 and row 1, which
    // centres the box both ways.
    const double x0 = -width * column / 2.0;
    const double y1 = total * row / 2.0;
    double rotation = entity.ReadDouble(kMTextRotation).value_or(0.0);
    // A direction vector, when present, takes precedence over the rotation field.
    if (auto direction = entity.ReadPoint(kMTextDirection)) {
        rotation = std::atan2((*direction)[1], (*direction)[0]);
    }
    const PlanePoint at = Flat(mtext.InsertionPoint());
    const Turn turn(rotation);
    auto place = [&](double x, double y) {
        const PlanePoint v = turn({x, y});
        return PlanePoint{at.x + v.x, at.y + v.y};
    };
    shape.areas.push_back({place(x0, y1 - total), place(x0 + width, y1 - total),
                           place(x0 + width, y1), place(x0, y1)});
}

// Stands in for entities without a builder of their own: one upright box around the points found
// in the data. If there are none, the shape stays empty and has no bounds.
void AddPointBox(EntityShape& shape, const Object& entity) {
    std::optional<PlaneBox> box;
    const auto& tags = entity.Tags();
    const std::size_t end = entity.DataEnd();
    for (std::size_t i = 1; i + 1 < end; ++i) {
        // An x counts only when its y is the very next tag, which keeps a lone number with a code
        // from 10 to 18 from being taken for a point.
        if (tags[i].code >= 10 && tags[i].code <= 18 &&
            tags[i + 1].code == tags[i].code + dxf::kPointYOffset) {
            const PlanePoint p{dxf::ParseDouble(tags[i].Value()).value_or(0.0),
                               dxf::ParseDouble(tags[i + 1].Value()).value_or(0.0)};
            if (box) {
                box->Include(p);
            } else {
                box = PlaneBox{p, p};
            }
        }
    }
    if (box) {
        shape.areas.push_back(
            {box->min, {box->max.x, box->min.y}, box->max, {box->min.x, box->max.y}});
    }
}

// The bounds of a line from one pass over its tags, each coordinate the first of its code as
// Object::ReadPoint takes it (an end without both x and y at the origin); nothing (so that the
// shape is built) when an application group (102) interrupts its data.
std::optional<PlaneBox> LineBounds(const Object& entity) {
    const auto tags = entity.Tags();
    constexpr int kCodes[] = {gc::kLineStart, gc::kLineStart + dxf::kPointYOffset, gc::kLineEnd,
                              gc::kLineEnd + dxf::kPointYOffset};
    std::array<const dxf::Tag*, 4> found{};
    // Tag 0 is skipped here and in the other passes over the data.
    for (std::size_t i = 1; i < tags.size() && !Object::EndsData(tags[i]); ++i) {
        if (tags[i].code == gc::kAppData) {
            return std::nullopt;
        }
        // kCodes lists each x directly before its y, so the lambda below finds the y at k + 1 and
        // is called with 0 and 2. The null test lets the first tag of a code win over later ones.
        for (std::size_t k = 0; k < found.size(); ++k) {
            if (tags[i].code == kCodes[k] && found[k] == nullptr) {
                found[k] = &tags[i];
            }
        }
    }
    const auto point = [&](std::size_t k) {
        const auto x = found[k] ? dxf::ParseDouble(found[k]->Value()) : std::nullopt;
        const auto y = found[k + 1] ? dxf::ParseDouble(found[k + 1]->Value()) : std::nullopt;
        return x && y ? PlanePoint{*x, *y} : PlanePoint{};
    };
    return PlaneBox::Spanning(point(0), point(2));
}

// The bounds of a light-weight polyline, read from its tags as its vertices and the bounds of
// its chain of segments are read and formed by the shape; nothing (so that the shape is built)
// when a segment may bulge, when an application group (102) interrupts its data, or when it has
// no vertex.
std::optional<PlaneBox> StraightLwPolylineBounds(const Object& entity) {
    const auto tags = entity.Tags();
    std::optional<PlaneBox> box;
    std::optional<PlanePoint> first;
    std::optional<PlanePoint> previous;
    std::optional<PlanePoint> vertex;  // the last vertex read; its y may still follow
    std::size_t count = 0;
    // A vertex is complete only when the next x arrives or the data ends, so this runs at both
    // places. For (0, 0), (4, 0), (4, 3) the first call finds nothing, the next records the start,
    // the third spans the first two vertices, and the one after the loop includes (4, 3).
    const auto settle = [&] {
        if (!vertex) {
            return;
        }
        ++count;
        if (!previous) {
            first = vertex;
        } else if (box) {
            box->Include(PlaneBox::Spanning(*previous, *vertex));
        } else {
            box = PlaneBox::Spanning(*previous, *vertex);
        }
        previous = vertex;
    };
    for (std::size_t i = 1; i < tags.size() && !Object::EndsData(tags[i]); ++i) {
        const dxf::Tag& tag = tags[i];
        if (tag.code == gc::kAppData) {
            return std::nullopt;
        }
        if (tag.code == gc::kLwPolylineVertex) {
            settle();
            vertex = PlanePoint{dxf::ParseDouble(tag.Value()).value_or(0.0), 0.0};
        } else if (tag.code == gc::kLwPolylineVertex + dxf::kPointYOffset && vertex) {
            vertex->y = dxf::ParseDouble(tag.Value()).value_or(0.0);
        } else if (tag.code == gc::kLwPolylineBulge &&
                   dxf::ParseDouble(tag.Value()).value_or(0.0) != 0.0) {
            // The arc of a bulge can reach beyond its two vertices, so a box around the vertices
            // would be too small.
            return std::nullopt;
        }
    }
    settle();
    if (count == 0) {
        return std::nullopt;
    }
    // No segment was formed, so box is still empty; the single vertex is the bounds, just as
    // AddChain keeps a lone point.
    if (count == 1) {
        return PlaneBox{*first, *first};
    }
    // The closing segment of a closed polyline adds nothing: its ends are vertices.
    return box;
}

}  // namespace

// Returns nothing for an empty shape. Chords with slack are grown by it, so the box takes in the
// curve itself and may be slightly larger than the curve needs.
std::optional<PlaneBox> EntityShape::Bounds() const {
    std::optional<PlaneBox> box;
    auto include = [&](const PlaneBox& b) {
        if (box) {
            box->Include(b);
        } else {
            box = b;
        }
    };
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const PlaneBox chord = PlaneBox::Spanning(segments[i].a, segments[i].b);
        const double slack = i < segmentSlack.size() ? segmentSlack[i] : 0.0;
        include(slack > 0.0 ? chord.Grown(slack) : chord);
    }
    for (const PlaneCircle& c : circles) {
        include(PlaneBox{c.center, c.center}.Grown(c.radius));
    }
    for (const PlaneQuad& q : areas) {
        include(BoundsOf(q));
    }
    for (const PlanePoint& p : points) {
        include(PlaneBox{p, p});
    }
    return box;
}

// An empty shape is not inside any box. Because the bounds include the slack, a curve that fits
// with less than its slack to spare is reported as not inside.
bool EntityShape::InsideBox(const PlaneBox& box) const {
    const auto bounds = Bounds();
    return bounds && box.Contains(*bounds);
}

// A curve lies within its slack of the chord, so the box is grown by that much before the chord is
// tested. A curve is therefore not missed by the chord cutting the corner, though one that passes
// just outside may be reported as meeting the box.
bool EntityShape::MeetsBox(const PlaneBox& box) const {
    const auto meets = [&](std::size_t i) {
        const double slack = i < segmentSlack.size() ? segmentSlack[i] : 0.0;
        return SegmentIntersectsBox(segments[i], slack > 0.0 ? box.Grown(slack) : box);
    };
    bool any = false;
    for (std::size_t i = 0; i < segments.size() && !any; ++i) {
        any = meets(i);
    }
    return any ||
           std::any_of(circles.begin(), circles.end(),
                       [&](const PlaneCircle& c) { return CircleIntersectsBox(c, box); }) ||
           std::any_of(areas.begin(), areas.end(),
                       [&](const PlaneQuad& q) { return QuadIntersectsBox(q, box); }) ||
           std::any_of(points.begin(), points.end(),
                       [&](const PlanePoint& p) { return box.Contains(p); });
}

// Chords are tested as they are, without their slack, so for a curve the answer is that of its
// chords.
bool EntityShape::MeetsSegment(const PlaneSegment& s) const {
    // Rounding seldom leaves a distance of exactly 0, so a point this close counts as lying on the
    // segment.
    constexpr double kOnSegment = 1e-9;
    return std::any_of(segments.begin(), segments.end(),
                       [&](const PlaneSegment& t) { return SegmentsIntersect(s, t); }) ||
           std::any_of(circles.begin(), circles.end(),
                       [&](const PlaneCircle& c) { return CircleIntersectsSegment(c, s); }) ||
           std::any_of(areas.begin(), areas.end(),
                       [&](const PlaneQuad& q) { return QuadIntersectsSegment(q, s); }) ||
           std::any_of(points.begin(), points.end(),
                       [&](const PlanePoint& p) { return DistanceToSegment(p, s) <= kOnSegment; });
}

// Gives infinity for an empty shape, so it loses against any real distance. For a curve the
// distance is to its chords, not corrected by the slack.
double EntityShape::DistanceTo(PlanePoint p) const {
    double best = HUGE_VAL;
    for (const PlaneSegment& s : segments) {
        best = std::min(best, DistanceToSegment(p, s));
    }
    for (const PlaneCircle& c : circles) {
        // Measured to the outline and not to the disc: a point 3 from the centre of a circle of
        // radius 5 is 2 away.
        best = std::min(best, std::fabs(Distance(p, c.center) - c.radius));
    }
    for (const PlaneQuad& q : areas) {
        best = std::min(best, DistanceToQuad(q, p));
    }
    for (const PlanePoint& q : points) {
        best = std::min(best, Distance(p, q));
    }
    return best;
}

EntityShape ShapeOfEntity(const dxf::Object& entity, const BlockExtentsLookup& blockExtents) {
    EntityShape shape;
    const std::string_view type = TypeOf(entity);
    // A point that is missing or cannot be read falls back to the origin, so the builders below
    // need no failure path for it.
    const auto point = [&](int code) {
        return Flat(entity.ReadPoint(code).value_or(dxf::Point3{}));
    };
    if (type == "LINE") {
        shape.segments.push_back({point(gc::kLineStart), point(gc::kLineEnd)});
    } else if (type == "LWPOLYLINE" || type == "POLYLINE") {
        AddPolyline(shape, entity);
    } else if (type == "CIRCLE") {
        // Kept as a true circle with no chords and no slack, unlike ARC below.
        shape.circles.push_back(
            {point(gc::kCircleCenter), entity.ReadDouble(gc::kCircleRadius).value_or(0.0)});
    } else if (type == "ARC") {
        const double r = entity.ReadDouble(gc::kCircleRadius).value_or(0.0);
        // With the major axis along +x and ratio 1, the ellipse parameter equals the arc's angle.
        // Missing angles give 0 to 360, a full circle.
        AddChain(shape,
                 EllipsePoints(point(gc::kCircleCenter), {r, 0.0}, 1.0,
                               entity.ReadDouble(kArcStartAngle).value_or(0.0) * kDegree,
                               entity.ReadDouble(kArcEndAngle).value_or(360.0) * kDegree),
                 false);
    } else if (type == "ELLIPSE") {
        // The major axis is a vector from the centre and not a second point, and the parameters
        // are already in radians, so neither needs converting.
        AddChain(shape,
                 EllipsePoints(point(gc::kCircleCenter), point(kEllipseMajorAxis),
                               entity.ReadDouble(kEllipseRatio).value_or(1.0),
                               entity.ReadDouble(kEllipseStart).value_or(0.0),
                               entity.ReadDouble(kEllipseEnd).value_or(2.0 * std::numbers::pi)),
                 false);
    } else if (type == "TEXT" || type == "ATTDEF" || type == "ATTRIB") {
        shape.areas.push_back(FrameOfText(entity).Box());
    } else if (type == "MTEXT") {
        AddMText(shape, entity);
    } else if (type == "INSERT") {
        AddInsert(shape, entity, blockExtents);
    } else if (type == "POINT") {
        shape.points.push_back(point(10));
    } else if (type == "SOLID" || type == "TRACE") {
        // The corners 1, 2, 4, 3 go around it.
        shape.areas.push_back({point(gc::kSolidFirst), point(gc::kSolidSecond),
                               point(gc::kSolidFourth), point(gc::kSolidThird)});
    } else if (type == "3DFACE") {
        AddChain(shape,
                 {point(gc::kSolidFirst), point(gc::kSolidSecond), point(gc::kSolidThird),
                  point(gc::kSolidFourth)},
                 true);
    } else if (type == "LEADER") {
        AddChain(shape, RepeatedPoints(entity, gc::kLeaderVertex), false);
    } else if (type == "SPLINE") {
        // Fit points lie on the curve and are preferred. With fewer than two of them the control
        // points are joined instead; that polygon may run beside the curve, and no slack is
        // recorded for it.
        std::vector<PlanePoint> points = RepeatedPoints(entity, kSplineFitPoint);
        if (points.size() < 2) {
            points = RepeatedPoints(entity, kSplineControlPoint);
        }
        AddChain(shape, points, false);
    } else if (type == "XLINE" || type == "RAY") {
        const PlanePoint base = point(kXLineBase);
        const PlanePoint d = point(kXLineDirection);
        const double length = std::hypot(d.x, d.y);
        // Dividing by the length makes the reach the same for any direction vector: (3, 4) has
        // length 5 and goes 0.6e9 in x and 0.8e9 in y. A zero vector has no direction, so the base
        // point is kept alone.
        if (length > 0.0) {
            const PlanePoint far{base.x + d.x / length * kInfiniteReach,
                                 base.y + d.y / length * kInfiniteReach};
            const PlanePoint back = type == "RAY"
                                        ? base
                                        : PlanePoint{base.x - d.x / length * kInfiniteReach,
                                                     base.y - d.y / length * kInfiniteReach};
            shape.segments.push_back({back, far});
        } else {
            shape.points.push_back(base);
        }
    } else if (type == "DIMENSION") {
        // The dimension's picture is its anonymous block, drawn where it stands.
        const auto name = entity.ReadRaw(kDimensionBlock);
        const Object* block = name ? entity.Doc().FindBlock(dxf::TrimBlanks(*name)) : nullptr;
        const std::optional<PlaneBox> extents = block ? blockExtents(*block) : std::nullopt;
        if (extents) {
            // Used without the base point, scale or turn that AddInsert applies, since the block's
            // geometry is already in place.
            shape.areas.push_back({extents->min,
                                   {extents->max.x, extents->min.y},
                                   extents->max,
                                   {extents->min.x, extents->max.y}});
        } else {
            AddPointBox(shape, entity);
        }
    } else {
        AddPointBox(shape, entity);
    }
    return shape;
}

// The shortcuts spare building the shape and must give the same box as the last line would. One
// that returns nothing falls through to the full shape, so a change to a builder above has to be
// carried over to its shortcut.
std::optional<PlaneBox> BoundsOfEntity(const dxf::Object& entity,
                                       const BlockExtentsLookup& blockExtents) {
    const std::string_view type = TypeOf(entity);
    if (type == "LINE") {
        if (auto box = LineBounds(entity)) {
            return box;
        }
    }
    if (type == "TEXT" || type == "ATTDEF" || type == "ATTRIB") {
        return BoundsOf(FrameOfText(entity).Box());
    }
    if (type == "LWPOLYLINE") {
        if (auto box = StraightLwPolylineBounds(entity)) {
            return box;
        }
    }
    return ShapeOfEntity(entity, blockExtents).Bounds();
}

bool IsInsert(const dxf::Object& entity) {
    return TypeOf(entity) == "INSERT";
}

// For these types the shape is one straight segment or one quad, without slack, so it touches all
// four sides of its bounds.
bool ShapeFillsItsBounds(const dxf::Object& entity) {
    const std::string_view type = TypeOf(entity);
    return type == "LINE" || type == "TEXT" || type == "ATTDEF" || type == "ATTRIB";
}

// Counts narrow characters as 0.7 and full-width ones as 1.0 of the height. "AB" at height 10
// gives 14, and "%%c10" counts as three characters and gives 21. No font is consulted.
double EstimateTextWidth(std::string_view text, double height, double widthFactor) {
    constexpr double kNarrow = 0.7;
    constexpr double kFull = 1.0;
    double units = 0.0;
    std::size_t i = 0;
    while (i < text.size()) {
        // A "%%" at the very end has nothing to control and is counted below as two ordinary
        // characters.
        if (text.compare(i, 2, "%%") == 0 && i + 2 < text.size()) {
            // %%nnn is one character; %%u, %%o and %%k switch underline, overline and
            // strike-through and take no room; %%c, %%d, %%p, %%% are one character.
            std::size_t j = i + 2;
            // Takes at most three digits, so in "%%0655" the last 5 is a character of its own.
            while (j < text.size() && j < i + 5 && text[j] >= '0' && text[j] <= '9') {
                ++j;
            }
            if (j > i + 2) {
                units += kNarrow;
                i = j;
                continue;
            }
            // Setting this bit turns an ASCII capital into its small letter, so %%U and %%u are
            // treated alike.
            const char c = static_cast<char>(text[i + 2] | 0x20);
            if (c != 'u' && c != 'o' && c != 'k') {
                units += kNarrow;
            }
            i += 3;
            continue;
        }
        // One UTF-8 character: its code point decides narrow or full width.
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 1;
        char32_t cp = lead;
        // The lead byte tells the length and gives the top bits. The bytes EA B0 80 leave 0x0A,
        // and the loop below makes that 0xAC00, a full-width character. A byte below 0xC0 stands
        // alone and counts as narrow.
        if (lead >= 0xF0) {
            length = 4;
            cp = lead & 0x07;
        } else if (lead >= 0xE0) {
            length = 3;
            cp = lead & 0x0F;
        } else if (lead >= 0xC0) {
            length = 2;
            cp = lead & 0x1F;
        }
        // The test against the size stops a character cut off at the end of the text from reading
        // past it; i then passes the end and the outer loop finishes.
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k) {
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        // Half-width kana lie above the 0x1100 limit but are drawn narrow, so they need an
        // exception.
        const bool halfWidthKana = cp >= 0xFF61 && cp <= 0xFF9F;
        units += (cp < 0x1100 || halfWidthKana) ? kNarrow : kFull;
        i += length;
    }
    // A zero or negative width factor would collapse or mirror the text, so it counts as 1.
    return units * height * (widthFactor > 0.0 ? widthFactor : 1.0);
}

namespace {

// The fields of a text (or attribute) its frame is measured from: the first tag of each code
// in the text's own data, as Object::FindData finds it.
class TextFields {
public:
    // The order has to match codes[] in the constructor, which is indexed by these values. kCount
    // is both the number of fields and the answer for a code that is no field.
    enum Field {
        kInsertX,
        kInsertY,
        kAlignX,
        kAlignY,
        kHorizontal,
        kVertical,
        kValue,
        kHeight,
        kRotation,
        kWidthFactor,
        kCount
    };

    explicit TextFields(const Object& text) {
        // An attribute keeps its vertical alignment in 74 (its 73 is the field length).
        const std::string_view type = TypeOf(text);
        const int verticalCode =
            (type == "ATTRIB" || type == "ATTDEF") ? kAttributeVertical : gc::kTextVertical;
        const int codes[kCount] = {
            gc::kTextInsertion,      gc::kTextInsertion + dxf::kPointYOffset,
            gc::kTextAlignmentPoint, gc::kTextAlignmentPoint + dxf::kPointYOffset,
            gc::kTextHorizontal,     verticalCode,
            gc::kTextValue,          gc::kTextHeight,
            gc::kTextRotation,       kTextWidthFactor};
        // One pass over the data; an application group (102), which FindData passes over,
        // sends every field through FindData instead.
        const auto tags = text.Tags();
        bool grouped = false;
        for (std::size_t i = 1; i < tags.size() && !Object::EndsData(tags[i]) && !grouped; ++i) {
            const int code = tags[i].code;
            grouped = code == gc::kAppData;
            // The vertical code depends on the entity type, which the static FieldOf cannot know,
            // so it is checked first.
            const int k = code == verticalCode ? kVertical : FieldOf(code);
            if (k != kCount && !values_[k]) {
                values_[k] = tags[i].Value();
            }
        }
        if (grouped) {
            // Overwrites whatever the pass had collected, since tags inside the group may have
            // been taken for the text's own.
            for (int k = 0; k < kCount; ++k) {
                values_[k] = text.ReadRaw(codes[k]);
            }
        }
    }

    std::optional<std::string_view> Raw(Field f) const { return values_[f]; }
    std::optional<double> Double(Field f) const {
        // A missing field and one that is not a number both give nothing, so the caller's default
        // covers both.
        return values_[f] ? dxf::ParseDouble(*values_[f]) : std::nullopt;
    }
    std::optional<std::int64_t> Integer(Field f) const {
        return values_[f] ? dxf::ParseInteger(*values_[f]) : std::nullopt;
    }
    // As Object::ReadPoint, without z: nothing unless both x and y are numbers.
    std::optional<PlanePoint> Point(Field x, Field y) const {
        const auto px = Double(x);
        const auto py = Double(y);
        return px && py ? std::optional<PlanePoint>(PlanePoint{*px, *py}) : std::nullopt;
    }

private:
    // The field a code other than the vertical alignment's stands for; kCount for none.
    static int FieldOf(int code) {
        switch (code) {
            case gc::kTextInsertion:
                return kInsertX;
            case gc::kTextInsertion + dxf::kPointYOffset:
                return kInsertY;
            case gc::kTextAlignmentPoint:
                return kAlignX;
            case gc::kTextAlignmentPoint + dxf::kPointYOffset:
                return kAlignY;
            case gc::kTextHorizontal:
                return kHorizontal;
            case gc::kTextValue:
                return kValue;
            case gc::kTextHeight:
                return kHeight;
            case gc::kTextRotation:
                return kRotation;
            case kTextWidthFactor:
                return kWidthFactor;
            default:
                return kCount;
        }
    }

    // The views do not own their characters, so these fields are good only while the entity's tags
    // stay unchanged.
    std::array<std::optional<std::string_view>, kCount> values_{};
};

}  // namespace

TextFrame FrameOfText(const dxf::Object& entity) {
    const TextFields fields(entity);
    using F = TextFields;
    TextLayout layout;
    const PlanePoint insertion = fields.Point(F::kInsertX, F::kInsertY).value_or(PlanePoint{});
    layout.insertion = {insertion.x, insertion.y, 0.0};
    // Stays unset unless both coordinates are there; the layout overload then falls back to the
    // insertion point.
    if (const std::optional<PlanePoint> a = fields.Point(F::kAlignX, F::kAlignY)) {
        layout.alignmentPoint = dxf::Point3{a->x, a->y, 0.0};
    }
    layout.horizontal = static_cast<int>(fields.Integer(F::kHorizontal).value_or(0));
    layout.vertical = static_cast<int>(fields.Integer(F::kVertical).value_or(0));
    const auto raw = fields.Raw(F::kValue);
    // Escapes are decoded before measuring, so that the width is estimated from the characters
    // they stand for and not from their spelling.
    const std::string value = raw ? dxf::DecodeDxfEscapes(*raw) : std::string();
    layout.value = value;
    layout.height = fields.Double(F::kHeight).value_or(0.0);
    layout.rotationDegrees = fields.Double(F::kRotation).value_or(0.0);
    layout.widthFactor = fields.Double(F::kWidthFactor).value_or(1.0);
    return FrameOfText(layout);
}

// Works out the box in the text's own axes, x along the baseline and with the reference point as
// origin. Only Box and BaselineStart turn it into the drawing.
TextFrame FrameOfText(const TextLayout& layout) {
    const dxf::Point3& insertion = layout.insertion;
    const std::optional<dxf::Point3>& alignmentPoint = layout.alignmentPoint;
    const int horizontal = layout.horizontal;
    const int vertical = layout.vertical;
    TextFrame frame;
    frame.height = std::max(0.0, layout.height);
    frame.rotation = layout.rotationDegrees * kDegree;
    frame.width = EstimateTextWidth(layout.value, frame.height, layout.widthFactor);
    // Horizontal 3 is aligned, 5 is fit and 4 is middle. Without an alignment point, any
    // justification is treated as left and placed by the insertion point.
    const bool byBothPoints = (horizontal == 3 || horizontal == 5) && alignmentPoint;
    const bool left = (horizontal == 0 && vertical == 0) || !alignmentPoint;
    if (byBothPoints) {
        // Aligned and fit: the baseline runs from the insertion to the alignment point.
        const double dx = (*alignmentPoint)[0] - insertion[0];
        const double dy = (*alignmentPoint)[1] - insertion[1];
        // Coinciding points give neither a direction nor a width, so the estimated width and the
        // stored rotation remain.
        if (dx != 0.0 || dy != 0.0) {
            frame.width = std::hypot(dx, dy);
            frame.rotation = std::atan2(dy, dx);
        }
        frame.reference = Flat(insertion);
        frame.x1 = frame.width;
        frame.y1 = frame.height;
        return frame;
    }
    frame.reference = Flat(left ? insertion : *alignmentPoint);
    // The clamp brings values outside the known range to left or right. Column 0, 1 or 2 moves the
    // box left by none, half or all of its width: a right-aligned text of width 14 runs from -14
    // to 0.
    const int column = left ? 0 : (horizontal == 4 ? 1 : std::clamp(horizontal, 0, 2));
    frame.x0 = -frame.width * column / 2.0;
    frame.x1 = frame.x0 + frame.width;
    // Baseline (0) and bottom (1) both start at 0, as no room is set aside for descenders. Middle
    // puts half the height below the reference point, top all of it, and horizontal 4 centres the
    // height whatever the vertical value is.
    double bottom = 0.0;
    if (!left && horizontal == 4) {
        bottom = -frame.height / 2.0;
    } else if (!left && vertical == 2) {
        bottom = -frame.height / 2.0;
    } else if (!left && vertical == 3) {
        bottom = -frame.height;
    }
    frame.y0 = bottom;
    frame.y1 = bottom + frame.height;
    return frame;
}

// The corners go round from the lower left one, counter-clockwise in the text's own axes, as the
// areas built for MTEXT do.
PlaneQuad TextFrame::Box() const {
    const Turn turn(rotation);
    auto place = [&](double x, double y) {
        const PlanePoint v = turn({x, y});
        return PlanePoint{reference.x + v.x, reference.y + v.y};
    };
    return {place(x0, y0), place(x1, y0), place(x1, y1), place(x0, y1)};
}

// The same point as the first corner of Box, so for middle or top alignment it lies below the
// reference point in the text's own axes.
PlanePoint TextFrame::BaselineStart() const {
    const PlanePoint v = Turn(rotation)({x0, y0});
    return {reference.x + v.x, reference.y + v.y};
}

}  // namespace velmo::embedded
