/*
 * Gives typed access to the tags of drawing entities such as lines, texts, polylines, block
 * inserts and leaders. A view checks the type of its object once and then keeps a pointer to it,
 * so the object must outlive the view. Values are read from the tags and written back to them at
 * each call, with nothing cached, so two views of one object see the same state. Getters answer
 * with a default when a tag is absent. Vertex lists are replaced as a whole: the old tags are
 * removed, the new ones inserted in their place, and the stored count brought into line.
 */
#include "dxf/DxfEntities.h"

#include "dxf/DxfText.h"

#include <algorithm>
#include <cmath>

namespace velmo::dxf {

namespace {

constexpr Point3 kOrigin{0.0, 0.0, 0.0};
constexpr std::string_view kSubclassEntity = "AcDbEntity";
constexpr std::string_view kSubclassText = "AcDbText";
constexpr std::string_view kSubclassPolyline = "AcDbPolyline";
constexpr std::string_view kSubclassLeader = "AcDbLeader";
constexpr std::string_view kSubclassBlockReference = "AcDbBlockReference";
constexpr std::string_view kSubclassCircle = "AcDbCircle";
constexpr std::string_view kSubclassLine = "AcDbLine";
constexpr std::int64_t kClosedFlag = 1;
constexpr std::int64_t kSplineFrameFlag = 16;

// The vertex setters call this for all coordinates before their first change, so a NaN or an
// infinity leaves the entity as it was.
void RequireFinite(double v) {
    if (!std::isfinite(v)) {
        throw std::invalid_argument("a drawing cannot hold a number that is not finite");
    }
}

// The index must be a valid tag position; a value that does not parse reads as 0.
double NumberAt(const Object& o, std::size_t i) {
    return ParseDouble(o.ValueAt(i)).value_or(0.0);
}

// Points given by repeated x codes `code`, each followed by its y (and z) tag.
std::vector<Point3> RepeatedPoints(const Object& o, int code, double z) {
    std::vector<Point3> points;
    const auto& tags = o.Tags();
    for (std::size_t i : o.DataIndexes()) {
        if (tags[i].code == code) {
            // An x tag opens a new point with y at 0 and z at the caller's default, which later
            // tags may overwrite. Tags x 1, y 2, x 5 thus give (1, 2, z) and (5, 0, z).
            points.push_back({NumberAt(o, i), 0.0, z});
        } else if (!points.empty() && tags[i].code == code + kPointYOffset) {
            points.back()[1] = NumberAt(o, i);
        } else if (!points.empty() && tags[i].code == code + kPointZOffset) {
            points.back()[2] = NumberAt(o, i);
        }
    }
    return points;
}

// Removes the data tags with the given codes; gives the index where the first of them stood.
std::optional<std::size_t> RemoveCodes(Object& o, std::initializer_list<int> codes) {
    const auto& tags = o.Tags();
    std::optional<std::size_t> first;
    std::vector<std::size_t> doomed;
    for (std::size_t i : o.DataIndexes()) {
        if (std::find(codes.begin(), codes.end(), tags[i].code) != codes.end()) {
            doomed.push_back(i);
            if (!first) {
                first = i;
            }
        }
    }
    // Erasing runs from the back, since each erased tag shifts the ones behind it. With indexes 3,
    // 4 and 7 the order is 7, 4, 3. Nothing in front of the first index is touched, so it still
    // marks the right place afterwards.
    for (auto it = doomed.rbegin(); it != doomed.rend(); ++it) {
        o.EraseTags(*it, 1);
    }
    return first;
}

// Blanks around the type are dropped so that the exact comparisons in this file work; case still
// matters.
std::string_view TypeOf(const Object& o) {
    return TrimBlanks(o.Type());
}

}  // namespace

// Throws unless the object's type is in the list. The list must not be empty, since the message
// names its first type as the one expected.
EntityView::EntityView(Object& object, std::initializer_list<std::string_view> types)
    : object_(&object) {
    const std::string_view type = TypeOf(object);
    if (std::find(types.begin(), types.end(), type) == types.end()) {
        throw std::invalid_argument("a " + std::string(type) + " is not a " +
                                    std::string(*types.begin()));
    }
}

std::string ReadLayer(const Object& entity) {
    const auto raw = entity.ReadRaw(gc::kLayer);
    // An entity without a layer tag lies on layer "0".
    return raw ? DecodeDxfEscapes(*raw) : std::string("0");
}

void WriteLayer(Object& entity, std::string_view layer) {
    if (layer.empty()) {
        throw std::invalid_argument("a layer name cannot be empty");
    }
    entity.WriteRaw(gc::kLayer, layer, kSubclassEntity);
    // The vertices of a POLYLINE are separate objects that follow it, each with a layer tag of its
    // own, so they are moved along. The walk ends at the first object that is not a sub-entity.
    if (TypeOf(entity) == "POLYLINE") {
        for (Object* o = entity.Next(); o != nullptr && o->IsSubEntity(); o = o->Next()) {
            o->WriteRaw(gc::kLayer, layer, kSubclassEntity);
        }
    }
}

// ---- Line, Circle

Point3 Line::Start() const {
    // A missing point reads as the origin, here and in the other point getters that fall back to
    // kOrigin.
    return object_->ReadPoint(gc::kLineStart).value_or(kOrigin);
}
Point3 Line::End() const {
    return object_->ReadPoint(gc::kLineEnd).value_or(kOrigin);
}
void Line::SetStart(const Point3& p) {
    object_->WritePoint(gc::kLineStart, p, kSubclassLine);
}
void Line::SetEnd(const Point3& p) {
    object_->WritePoint(gc::kLineEnd, p, kSubclassLine);
}

Point3 Circle::Center() const {
    return object_->ReadPoint(gc::kCircleCenter).value_or(kOrigin);
}
double Circle::Radius() const {
    return object_->ReadDouble(gc::kCircleRadius).value_or(0.0);
}
void Circle::SetCenter(const Point3& p) {
    object_->WritePoint(gc::kCircleCenter, p, kSubclassCircle);
}
void Circle::SetRadius(double r) {
    RequireFinite(r);
    object_->WriteDouble(gc::kCircleRadius, r, kSubclassCircle);
}

// ---- Text

namespace {

// Automation alignment i is kAlignmentPairs[i].
constexpr TextAlignment kAlignmentPairs[] = {
    {0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {0, 3}, {1, 3},
    {2, 3}, {0, 2}, {1, 2}, {2, 2}, {0, 1}, {1, 1}, {2, 1},
};

}  // namespace

// Looks up the automation number of a pair, or gives nullopt for a pair not in the table. {2, 3}
// is found at index 8.
std::optional<int> AutomationAlignment(const TextAlignment& alignment) {
    // Aligned, middle and fit ignore the vertical alignment.
    TextAlignment a = alignment;
    // The table lists horizontal 3 to 5 with vertical 0 only, so {4, 2} becomes {4, 0} and gives
    // 4.
    if (a.horizontal >= 3 && a.horizontal <= 5) {
        a.vertical = 0;
    }
    for (int i = 0; i < static_cast<int>(std::size(kAlignmentPairs)); ++i) {
        if (kAlignmentPairs[i] == a) {
            return i;
        }
    }
    return std::nullopt;
}

// The way back from AutomationAlignment, for numbers 0 to 14; 10 gives {1, 2}. A pair such as {4,
// 2} does not survive the round trip and comes back as {4, 0}.
std::optional<TextAlignment> DxfAlignment(int automationAlignment) {
    if (automationAlignment < 0 ||
        automationAlignment >= static_cast<int>(std::size(kAlignmentPairs))) {
        return std::nullopt;
    }
    return kAlignmentPairs[automationAlignment];
}

std::string Text::Value() const {
    const auto raw = object_->ReadRaw(gc::kTextValue);
    return raw ? DecodeDxfEscapes(*raw) : std::string();
}

void Text::SetValue(std::string_view utf8) {
    object_->WriteRaw(gc::kTextValue, utf8, kSubclassText);
}

double Text::Height() const {
    return object_->ReadDouble(gc::kTextHeight).value_or(0.0);
}

void Text::SetHeight(double height) {
    RequireFinite(height);
    object_->WriteDouble(gc::kTextHeight, height, kSubclassText);
}

double Text::RotationDegrees() const {
    return object_->ReadDouble(gc::kTextRotation).value_or(0.0);
}

void Text::SetRotationDegrees(double degrees) {
    RequireFinite(degrees);
    object_->WriteDouble(gc::kTextRotation, degrees, kSubclassText);
}

Point3 Text::InsertionPoint() const {
    return object_->ReadPoint(gc::kTextInsertion).value_or(kOrigin);
}

void Text::SetInsertionPoint(const Point3& p) {
    object_->WritePoint(gc::kTextInsertion, p, kSubclassText);
}

TextAlignment Text::Alignment() const {
    // Missing tags read as 0 and 0, which is left-aligned on the baseline.
    return {static_cast<int>(object_->ReadInteger(gc::kTextHorizontal).value_or(0)),
            static_cast<int>(object_->ReadInteger(gc::kTextVertical).value_or(0))};
}

void Text::SetAlignment(const TextAlignment& alignment) {
    if (alignment.horizontal < 0 || alignment.horizontal > 5 || alignment.vertical < 0 ||
        alignment.vertical > 3) {
        throw std::invalid_argument("no such text alignment");
    }
    const bool left = alignment.horizontal == 0 && alignment.vertical == 0;
    // Any alignment but left on the baseline is placed by the alignment point. If the text has
    // none yet, it starts at the insertion point; an existing one is kept.
    if (!left && !object_->FindData(gc::kTextAlignmentPoint)) {
        object_->WritePoint(gc::kTextAlignmentPoint, InsertionPoint(), kSubclassText);
    }
    // Zero is the default and is written only over an existing tag. Going from {1, 2} to {0, 0}
    // sets both tags to 0, while a text that has neither tag gains none.
    if (alignment.horizontal != 0 || object_->FindData(gc::kTextHorizontal)) {
        object_->WriteInteger(gc::kTextHorizontal, alignment.horizontal, kSubclassText);
    }
    if (alignment.vertical != 0 || object_->FindData(gc::kTextVertical)) {
        // A TEXT carries the AcDbText marker twice, and the vertical alignment belongs behind the
        // second one, hence the extra argument.
        object_->WriteInteger(gc::kTextVertical, alignment.vertical, kSubclassText, 1);
    }
}

Point3 Text::AlignmentPoint() const {
    if (auto p = object_->ReadPoint(gc::kTextAlignmentPoint)) {
        return *p;
    }
    // Without a point of its own the text is aligned at its insertion point.
    return InsertionPoint();
}

void Text::SetAlignmentPoint(const Point3& p) {
    object_->WritePoint(gc::kTextAlignmentPoint, p, kSubclassText);
}

// ---- MText

std::string MText::Value() const {
    std::string raw;
    for (std::size_t i : object_->DataIndexes()) {
        const int code = object_->Tags()[i].code;
        // Long text is split over several tags, so the pieces are joined in the order in which
        // they stand.
        if (code == gc::kMTextValueMore || code == gc::kMTextValue) {
            raw += object_->ValueAt(i);
        }
    }
    // Decoding waits until the pieces are joined, because an escape may be cut in two at the
    // border between them.
    return DecodeDxfEscapes(raw, true);
}

Point3 MText::InsertionPoint() const {
    return object_->ReadPoint(gc::kMTextInsertion).value_or(kOrigin);
}

double MText::Height() const {
    return object_->ReadDouble(gc::kMTextHeight).value_or(0.0);
}

// ---- Arc

Point3 Arc::Center() const {
    return object_->ReadPoint(gc::kCircleCenter).value_or(kOrigin);
}
double Arc::Radius() const {
    return object_->ReadDouble(gc::kCircleRadius).value_or(0.0);
}
double Arc::StartDegrees() const {
    return object_->ReadDouble(gc::kArcStartAngle).value_or(0.0);
}
double Arc::EndDegrees() const {
    // The default is 360, not 0, so an arc with neither angle reads as a full circle instead of an
    // empty one.
    return object_->ReadDouble(gc::kArcEndAngle).value_or(360.0);
}

// ---- Polyline

bool Polyline::IsLightweight() const {
    // The two polyline types store their vertices differently: an LWPOLYLINE in its own tags, a
    // POLYLINE in the objects that follow it. The methods below branch on this.
    return TypeOf(*object_) == "LWPOLYLINE";
}

std::vector<Point3> Polyline::Vertices() const {
    if (IsLightweight()) {
        // A lightweight vertex has just x and y; the one elevation of the entity serves as z for
        // them all.
        const double elevation = object_->ReadDouble(gc::kLwPolylineElevation).value_or(0.0);
        return RepeatedPoints(*object_, gc::kLwPolylineVertex, elevation);
    }
    std::vector<Point3> points;
    for (Object* v = object_->Next(); v != nullptr && v->IsSubEntity(); v = v->Next()) {
        if (TypeOf(*v) != "VERTEX") {
            continue;
        }
        // Control points of a spline frame are not on the drawn line, so they are left out. The
        // test looks at one bit, so flags of 17 are skipped as well as 16.
        if (v->ReadInteger(gc::kVertexFlags).value_or(0) & kSplineFrameFlag) {
            continue;
        }
        points.push_back(v->ReadPoint(gc::kVertexLocation).value_or(kOrigin));
    }
    return points;
}

// Gives one bulge per vertex, with the same indexes as Vertices(); a vertex without a bulge tag
// gets 0.
std::vector<double> Polyline::Bulges() const {
    std::vector<double> bulges;
    if (IsLightweight()) {
        const auto& tags = object_->Tags();
        for (std::size_t i : object_->DataIndexes()) {
            if (tags[i].code == gc::kLwPolylineVertex) {
                // Each x tag opens an entry, and a bulge tag belongs to the vertex before it. Two
                // vertices with a bulge of 0.5 behind the second give {0, 0.5}.
                bulges.push_back(0.0);
            } else if (tags[i].code == gc::kLwPolylineBulge && !bulges.empty()) {
                bulges.back() = NumberAt(*object_, i);
            }
        }
        return bulges;
    }
    for (Object* v = object_->Next(); v != nullptr && v->IsSubEntity(); v = v->Next()) {
        // The filter must stay the same as in Vertices(), or bulges and vertices would no longer
        // line up.
        if (TypeOf(*v) != "VERTEX" ||
            (v->ReadInteger(gc::kVertexFlags).value_or(0) & kSplineFrameFlag)) {
            continue;
        }
        bulges.push_back(v->ReadDouble(gc::kVertexBulge).value_or(0.0));
    }
    return bulges;
}

bool Polyline::IsClosed() const {
    return (object_->ReadInteger(gc::kPolylineFlags).value_or(0) & kClosedFlag) != 0;
}

void Polyline::SetClosed(bool closed) {
    std::int64_t flags = object_->ReadInteger(gc::kPolylineFlags).value_or(0);
    // Only the closed bit changes and the other flags are kept: closing turns 128 into 129, and
    // opening turns it back into 128.
    flags = closed ? (flags | kClosedFlag) : (flags & ~kClosedFlag);
    object_->WriteInteger(gc::kPolylineFlags, flags,
                          IsLightweight() ? kSubclassPolyline : std::string_view("AcDb2dPolyline"));
}

// Replaces the vertex positions. A POLYLINE must keep its number of vertices, while an LWPOLYLINE
// may get any number, but its widths, bulges and vertex ids are dropped.
void Polyline::SetVertices(const std::vector<Point3>& vertices) {
    for (const Point3& v : vertices) {
        for (double c : v) {
            RequireFinite(c);
        }
    }
    if (!IsLightweight()) {
        // These are the vertices that Vertices() gives, in the same order, so a list read there
        // can be changed and passed back.
        std::vector<Object*> existing;
        for (Object* v = object_->Next(); v != nullptr && v->IsSubEntity(); v = v->Next()) {
            if (TypeOf(*v) == "VERTEX" &&
                !(v->ReadInteger(gc::kVertexFlags).value_or(0) & kSplineFrameFlag)) {
                existing.push_back(v);
            }
        }
        // Checked before the first write, so a refused list leaves all positions as they were.
        if (existing.size() != vertices.size()) {
            throw std::invalid_argument("the number of vertices of a POLYLINE cannot change");
        }
        for (std::size_t i = 0; i < vertices.size(); ++i) {
            existing[i]->WritePoint(gc::kVertexLocation, vertices[i]);
        }
        return;
    }
    Object& o = *object_;
    // Widths, bulges and ids belong to single old vertices and would attach themselves to the
    // wrong new ones, so they go too. Bulges() then gives zeros.
    const auto first = RemoveCodes(
        o, {gc::kLwPolylineVertex, gc::kLwPolylineVertex + kPointYOffset, gc::kLwPolylineStartWidth,
            gc::kLwPolylineEndWidth, gc::kLwPolylineBulge, gc::kLwPolylineVertexId});
    // The new tags take the place of the first removed one; without any, the place is asked for by
    // subclass.
    std::size_t pos = first ? *first : o.InsertionIndex(kSubclassPolyline, 0);
    for (const Point3& v : vertices) {
        // Each insert moves pos on by one, which keeps the tags in order: from 8, the first vertex
        // takes 8 and 9, the second 10 and 11.
        o.InsertDouble(pos++, gc::kLwPolylineVertex, v[0]);
        o.InsertDouble(pos++, gc::kLwPolylineVertex + kPointYOffset, v[1]);
    }
    o.WriteInteger(gc::kLwPolylineCount, static_cast<std::int64_t>(vertices.size()),
                   kSubclassPolyline);
    // The z of the first vertex becomes the elevation of all: z values 5 and 9 are stored as 5. A
    // zero is written only over an existing tag, so that the old elevation does not remain.
    if (!vertices.empty() && (vertices.front()[2] != 0.0 || o.FindData(gc::kLwPolylineElevation))) {
        o.WriteDouble(gc::kLwPolylineElevation, vertices.front()[2], kSubclassPolyline);
    }
}

// ---- Insert

std::string Insert::BlockName() const {
    const auto raw = object_->ReadRaw(gc::kInsertBlockName);
    return raw ? DecodeDxfEscapes(*raw) : std::string();
}

Point3 Insert::InsertionPoint() const {
    return object_->ReadPoint(gc::kInsertPoint).value_or(kOrigin);
}

void Insert::SetInsertionPoint(const Point3& p) {
    object_->WritePoint(gc::kInsertPoint, p, kSubclassBlockReference);
}

Point3 Insert::Scale() const {
    // A missing factor means unscaled, so the default is 1; with 0 the block would shrink to
    // nothing.
    return {object_->ReadDouble(gc::kInsertScaleX).value_or(1.0),
            object_->ReadDouble(gc::kInsertScaleY).value_or(1.0),
            object_->ReadDouble(gc::kInsertScaleZ).value_or(1.0)};
}

double Insert::RotationDegrees() const {
    return object_->ReadDouble(gc::kInsertRotation).value_or(0.0);
}

void Insert::SetRotationDegrees(double degrees) {
    RequireFinite(degrees);
    object_->WriteDouble(gc::kInsertRotation, degrees, kSubclassBlockReference);
}

// ---- Leader

std::vector<Point3> Leader::Vertices() const {
    // Leader vertices carry their own z; one without a z tag lies at 0.
    return RepeatedPoints(*object_, gc::kLeaderVertex, 0.0);
}

// Works like the lightweight case of Polyline::SetVertices, but with a z tag for each vertex, so
// heights may differ from vertex to vertex.
void Leader::SetVertices(const std::vector<Point3>& vertices) {
    for (const Point3& v : vertices) {
        for (double c : v) {
            RequireFinite(c);
        }
    }
    Object& o = *object_;
    // The z tags have to be removed as well, since RepeatedPoints would otherwise apply leftover
    // ones to the new vertices.
    const auto first = RemoveCodes(o, {gc::kLeaderVertex, gc::kLeaderVertex + kPointYOffset,
                                       gc::kLeaderVertex + kPointZOffset});
    std::size_t pos = first ? *first : o.InsertionIndex(kSubclassLeader, 0);
    for (const Point3& v : vertices) {
        // Three tags per vertex: starting at 5, the second vertex begins at 8.
        o.InsertDouble(pos++, gc::kLeaderVertex, v[0]);
        o.InsertDouble(pos++, gc::kLeaderVertex + kPointYOffset, v[1]);
        o.InsertDouble(pos++, gc::kLeaderVertex + kPointZOffset, v[2]);
    }
    // The stored count must match the number of x tags just inserted; an empty list stores 0.
    o.WriteInteger(gc::kLeaderVertexCount, static_cast<std::int64_t>(vertices.size()),
                   kSubclassLeader);
}

}  // namespace velmo::dxf
