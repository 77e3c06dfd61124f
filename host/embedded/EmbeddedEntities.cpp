/*
 * Lets the tool read, change, erase and explode the entities of a DXF document through typed
 * handles, and names their classes. WrapEntity chooses a handle by the object's type; the handle
 * keeps the session and a pointer to the object and reads the document anew at each call. A method
 * counts its call, gets the object through Live, which throws once the entity was erased, checks
 * its arguments and makes its change inside ModelCall. Changes of shape and new entities are then
 * reported to the session, and this has to come after the change so that the session sees the
 * final tags.
 */
#include "dxf/DxfEntities.h"
#include "dxf/DxfText.h"
#include "host/embedded/EntityShapes.h"
#include "host/embedded/EntityTransform.h"
#include "host/embedded/HostObjects.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <span>
#include <vector>

namespace velmo::embedded {

namespace {

namespace gc = dxf::gc;

constexpr double kDegreesPerRadian = 180.0 / std::numbers::pi;
constexpr int kDimensionTypeMask = 0x0F;
constexpr int kTextWidthFactor = 41;
constexpr int kMInsertColumns = 70;
constexpr int kMInsertRows = 71;
// Bits of a POLYLINE's flags. Any of these, or of the two mesh bits below, makes a polyline other
// than plain.
constexpr std::int64_t kCurveFit = 2;
constexpr std::int64_t kSplineFit = 4;
constexpr std::int64_t kPolyline3d = 8;
constexpr int kFirstWithLwPolylines = 1014;  // R14
constexpr std::int64_t kPolygonMesh = 16;
constexpr std::int64_t kPolyfaceMesh = 64;

// One row of the table that ClassNameOf searches from the front, comparing types exactly.
// Polylines, dimensions and references with rows or columns are named before the search and do not
// get that far.
struct ClassName {
    std::string_view type;
    std::string_view name;
};

// Class names of the DXF entity types as a CAD's automation reports them.
constexpr ClassName kClassNames[] = {
    {"LINE", "AcDbLine"},
    {"LWPOLYLINE", "AcDbPolyline"},
    {"TEXT", "AcDbText"},
    {"CIRCLE", "AcDbCircle"},
    {"INSERT", "AcDbBlockReference"},
    {"MTEXT", "AcDbMText"},
    {"ARC", "AcDbArc"},
    {"LEADER", "AcDbLeader"},
    {"MULTILEADER", "AcDbMLeader"},
    {"MLEADER", "AcDbMLeader"},
    {"HATCH", "AcDbHatch"},
    {"SPLINE", "AcDbSpline"},
    {"ELLIPSE", "AcDbEllipse"},
    {"POINT", "AcDbPoint"},
    {"SOLID", "AcDbSolid"},
    {"TRACE", "AcDbTrace"},
    {"3DFACE", "AcDbFace"},
    {"ATTDEF", "AcDbAttributeDefinition"},
    {"ATTRIB", "AcDbAttribute"},
    {"XLINE", "AcDbXline"},
    {"RAY", "AcDbRay"},
    {"VIEWPORT", "AcDbViewport"},
    {"IMAGE", "AcDbRasterImage"},
    {"WIPEOUT", "AcDbWipeout"},
    {"3DSOLID", "AcDb3dSolid"},
    {"REGION", "AcDbRegion"},
    {"BODY", "AcDbBody"},
    {"TOLERANCE", "AcDbFcf"},
    {"MLINE", "AcDbMline"},
    {"SHAPE", "AcDbShape"},
    {"ACAD_TABLE", "AcDbTable"},
    {"OLE2FRAME", "AcDbOle2Frame"},
    {"OLEFRAME", "AcDbOleFrame"},
    {"MESH", "AcDbSubDMesh"},
    {"PDFUNDERLAY", "AcDbPdfReference"},
    {"DWFUNDERLAY", "AcDbDwfReference"},
    {"DGNUNDERLAY", "AcDbDgnReference"},
    {"ARC_DIMENSION", "AcDbArcDimension"},
    {"LARGE_RADIAL_DIMENSION", "AcDbRadialDimensionLarge"},
    {"HELIX", "AcDbHelix"},
    {"SURFACE", "AcDbSurface"},
    {"ACAD_PROXY_ENTITY", "AcDbProxyEntity"},
};

// DIMENSION by its type (70 & 0x0F).
constexpr std::string_view kDimensionNames[] = {
    "AcDbRotatedDimension",   "AcDbAlignedDimension", "AcDb2LineAngularDimension",
    "AcDbDiametricDimension", "AcDbRadialDimension",  "AcDb3PointAngularDimension",
    "AcDbOrdinateDimension",
};

// "AcDb" and the type's words, each capitalised.
std::string GenericClassName(std::string_view type) {
    // An underscore starts a new word and is dropped: "FOO_BAR" becomes "AcDbFooBar". A digit
    // counts as the first character of its word, so the letters after it turn small: "3DTHING"
    // becomes "AcDb3dthing".
    std::string name = "AcDb";
    bool wordStart = true;
    for (char c : type) {
        if (c == '_') {
            wordStart = true;
            continue;
        }
        if (c >= 'A' && c <= 'Z' && !wordStart) {
            c = static_cast<char>(c - 'A' + 'a');
        } else if (c >= 'a' && c <= 'z' && wordStart) {
            c = static_cast<char>(c - 'a' + 'A');
        }
        name += c;
        wordStart = false;
    }
    return name;
}

double ToDegrees(double radians) {
    return radians * kDegreesPerRadian;
}

Point3 ToHost(const dxf::Point3& p) {
    return {p[0], p[1], p[2]};
}

// Points from the tool pass through here on their way into the model. An infinite or undefined
// coordinate, z included, throws before the point is used.
dxf::Point3 ToModel(const Point3& p) {
    for (double c : p) {
        if (!std::isfinite(c)) {
            throw HostError("a point must have finite coordinates");
        }
    }
    return {p[0], p[1], p[2]};
}

// ---- Extended data as Variants

Variant ItemValue(const dxf::XDataItem& item) {
    // The alternatives are tried in turn: a point becomes an array of three doubles, a real a
    // double, an integer the type picked below, and what is left is a text.
    if (const dxf::Point3* p = std::get_if<dxf::Point3>(&item.value)) {
        return Variant(Variant::DoubleArray{(*p)[0], (*p)[1], (*p)[2]});
    }
    if (const double* d = std::get_if<double>(&item.value)) {
        return Variant(*d);
    }
    if (const std::int64_t* n = std::get_if<std::int64_t>(&item.value)) {
        // The group code decides as well as the size: 5 under the 16-bit code comes back as a
        // 16-bit integer, the same 5 under another integer code as a 32-bit one.
        if (item.code == gc::kXDataInt16 && *n >= std::numeric_limits<std::int16_t>::min() &&
            *n <= std::numeric_limits<std::int16_t>::max()) {
            return Variant(static_cast<std::int16_t>(*n));
        }
        if (*n >= std::numeric_limits<std::int32_t>::min() &&
            *n <= std::numeric_limits<std::int32_t>::max()) {
            return Variant(static_cast<std::int32_t>(*n));
        }
        // An integer beyond 32 bits is given as a double: 3000000000 becomes 3000000000.0. Doubles
        // hold whole numbers exactly up to 2^53.
        return Variant(static_cast<double>(*n));
    }
    return Variant(std::get<std::string>(item.value));
}

bool IsOneLineText(const std::string& s) {
    // The length 3 is needed: built from the bare literal, the view would end before the zero
    // character and the search would miss it. DXF text files give each value one line, so a line
    // break inside a text would shift the tags after it.
    return s.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
}

// One extended-data item from its group code and Variant; throws HostError for a value that
// does not fit the code.
dxf::XDataItem ItemFromVariant(int code, const Variant& value, std::size_t index) {
    // Named only for an error: the item's name is not spelled out for every item written.
    const auto where = [&] {
        return "extended data item " + std::to_string(index) + " (group code " +
               std::to_string(code) + ")";
    };
    // The code is checked before the value because it decides which kinds of value are allowed
    // below. What passes none of the number and point branches has to be a text.
    if (!gc::IsXDataItemCode(code)) {
        throw HostError(where() + ": not a group code of extended data");
    }
    if (code >= gc::kXDataPoint && code <= gc::kXDataWorldDirection) {
        if (!value.Holds<Variant::DoubleArray>() || value.As<Variant::DoubleArray>().size() != 3) {
            throw HostError(where() + ": a point must be an array of three doubles");
        }
        const auto& a = value.As<Variant::DoubleArray>();
        for (double c : a) {
            if (!std::isfinite(c)) {
                throw HostError(where() + ": coordinates must be finite");
            }
        }
        return {code, dxf::Point3{a[0], a[1], a[2]}};
    }
    // An integer Variant is taken for a real as well and stored as a double, so 3 is written as
    // the real 3.0. A text that looks like a number is refused.
    if (code >= gc::kXDataReal && code <= gc::kXDataScale) {
        if (!value.Holds<double>() && !value.Holds<std::int16_t>() &&
            !value.Holds<std::int32_t>()) {
            throw HostError(where() + ": must be a number");
        }
        if (!std::isfinite(value.ToDouble())) {
            throw HostError(where() + ": must be finite");
        }
        return {code, value.ToDouble()};
    }
    if (code == gc::kXDataInt16 || code == gc::kXDataInt32) {
        if (!value.Holds<std::int16_t>() && !value.Holds<std::int32_t>()) {
            throw HostError(where() + ": must be an integer");
        }
        const std::int32_t n = value.ToInt();
        // The value counts here, not the width of the Variant: a 32-bit 32767 is accepted under
        // the 16-bit code, 32768 is refused.
        if (code == gc::kXDataInt16 && (n < std::numeric_limits<std::int16_t>::min() ||
                                        n > std::numeric_limits<std::int16_t>::max())) {
            throw HostError(where() + ": out of the 16-bit range");
        }
        return {code, std::int64_t{n}};
    }
    if (!value.Holds<std::string>()) {
        throw HostError(where() + ": must be a text");
    }
    const std::string& s = value.As<std::string>();
    if (!IsOneLineText(s)) {
        throw HostError(where() + ": a text must be one line");
    }
    // A control item opens or closes a list, so its text is exactly one brace.
    if (code == gc::kXDataControl && s != "{" && s != "}") {
        throw HostError(where() + ": must be \"{\" or \"}\"");
    }
    // The text only has to parse as a handle; it is stored as the caller wrote it.
    if (code == gc::kXDataHandle && !dxf::ParseHandle(s)) {
        throw HostError(where() + ": must be a handle");
    }
    return {code, s};
}

// Refuses an empty name, line breaks and the punctuation listed below, before the name is used as
// the key of a group of extended data.
void RequireApplicationName(const std::string& name) {
    if (name.empty() || name.find_first_of("<>/\\\":;?*|=`\r\n") != std::string::npos) {
        throw HostError("extended data: \"" + name + "\" is not an application name");
    }
}

// ---- Handles

class EntityHandle : public virtual Entity {
public:
    EntityHandle(SessionPtr session, dxf::Object& object)
        : session_(std::move(session)), object_(&object) {}

    void ReadTagData(const std::string& application, Variant& types, Variant& values) override {
        Drawing().CountCall();
        const dxf::Object& o = Live();
        const auto items = session_->doc->ReadXData(o, application);
        // Both outputs are set here too, to empty Variants rather than empty arrays, so whatever
        // the caller's variables held before does not pass for data of this application.
        if (!items) {
            types = Variant();
            values = Variant();
            return;
        }
        // The application's name goes first under code 1001, in the spelling of its APPID entry
        // where there is one and otherwise as asked for. Both arrays start with this element and
        // grow together, so an index means the same item in each; WriteTagData expects the same
        // layout.
        const dxf::Object* app = session_->doc->FindTableEntry("APPID", application);
        Variant::Int16Array codes{static_cast<std::int16_t>(gc::kXDataApplication)};
        Variant::VariantArray data{
            Variant(app != nullptr ? dxf::Document::EntryName(*app) : application)};
        for (const dxf::XDataItem& item : *items) {
            codes.push_back(static_cast<std::int16_t>(item.code));
            data.push_back(ItemValue(item));
        }
        types = Variant(std::move(codes));
        values = Variant(std::move(data));
    }

    void WriteTagData(const Variant& types, const Variant& values) override {
        Drawing().CountCall();
        dxf::Object& o = Live();
        if (!types.Holds<Variant::Int16Array>()) {
            throw HostError("extended data: the group codes must be an array of 16-bit integers");
        }
        if (!values.Holds<Variant::VariantArray>()) {
            throw HostError("extended data: the values must be an array of Variants");
        }
        const auto& codes = types.As<Variant::Int16Array>();
        const auto& data = values.As<Variant::VariantArray>();
        if (codes.size() != data.size()) {
            throw HostError("extended data: " + std::to_string(codes.size()) + " group codes but " +
                            std::to_string(data.size()) + " values");
        }
        // This check also carries the loop below: since the first code opens a group,
        // groups.back() has a group to give when an ordinary item comes.
        if (codes.empty() || codes.front() != gc::kXDataApplication) {
            throw HostError("extended data must begin with group code 1001 (the application)");
        }
        // Every application's items, checked before anything is written.
        std::vector<std::pair<std::string, std::vector<dxf::XDataItem>>> groups;
        // Each 1001 opens a group and the items after it belong to that group. The codes 1001,
        // 1000, 1040, 1001, 1070 give two groups, the first with two items and the second with
        // one.
        for (std::size_t i = 0; i < codes.size(); ++i) {
            if (codes[i] == gc::kXDataApplication) {
                if (!data[i].Holds<std::string>()) {
                    throw HostError("extended data: the application name must be a text");
                }
                const std::string& name = data[i].As<std::string>();
                RequireApplicationName(name);
                for (const auto& group : groups) {
                    // Names that differ only in case are the same application: "Acme" and "ACME"
                    // in one call are refused.
                    if (dxf::EqualsIgnoreCase(group.first, name)) {
                        throw HostError("extended data: application \"" + name + "\" given twice");
                    }
                }
                // A name with no items behind it stays in the list and is written with an empty
                // list of items.
                groups.emplace_back(name, std::vector<dxf::XDataItem>{});
                continue;
            }
            // The index counts through the whole array, application names included, so an error
            // points at the element the caller passed.
            groups.back().second.push_back(ItemFromVariant(codes[i], data[i], i));
        }
        for (const auto& group : groups) {
            ModelCall([&] { session_->doc->WriteXData(o, group.first, group.second); });
        }
    }

    // Does the same as EraseEntity. Either one throws for an entity that is already erased,
    // because Erase goes through Live.
    void DeleteObject() override {
        Drawing().CountCall();
        Erase();
    }
    void EraseEntity() override {
        Drawing().CountCall();
        Erase();
    }

    ObjectId ReadObjectId() override {
        Drawing().CountCall();
        // DocumentHandle::FetchObjectById casts the number back to a handle, so an id taken here
        // finds the entity again as long as it is not erased.
        return static_cast<ObjectId>(Live().Id());
    }

    void AssignLayer(const std::string& layer) override {
        Drawing().CountCall();
        dxf::Object& o = Live();
        const dxf::Object* entry = session_->doc->FindLayer(layer);
        if (entry == nullptr) {
            // A CAD's automation refuses a layer that does not exist; the commands ensure
            // their layers before they put entities on them.
            throw HostError("no layer named \"" + layer + "\"");
        }
        // Writes the name as the layer's table entry spells it, whatever the caller's spelling.
        // The entity's shape stays as it is, so EntityChanged is not called, unlike after a
        // rotation.
        ModelCall([&] { dxf::WriteLayer(o, dxf::Document::EntryName(*entry)); });
    }

    std::string ReadLayer() override {
        Drawing().CountCall();
        return dxf::ReadLayer(Live());
    }

    void RotateEntity(const Point3& base, double radians) override {
        Drawing().CountCall();
        dxf::Object& o = Live();
        if (!std::isfinite(radians)) {
            throw HostError("a rotation must be a finite angle");
        }
        ModelCall([&] { TransformEntity(o, Placement::Rotation(ToModel(base), radians)); });
        // Reached only when the transformation did not throw. The session has to hear of the new
        // shape, or searches by place would go on with the old one.
        session_->EntityChanged(o);
    }

    void RefreshEntity() override {
        Drawing().CountCall();
        // There is nothing to fetch again, as values are read from the document at each call. What
        // remains is the check that the entity still exists.
        Live();
    }

    std::string ReadClassName() override {
        Drawing().CountCall();
        return ClassNameOf(Live());
    }

    EntityPtr QueryKind(EntityKind kind) override {
        Drawing().CountCall();
        Live();
        // Gives this very handle and not a new one, so what a text handle remembers is kept.
        // shared_from_this needs a handle owned by a shared pointer, as the Wrap functions make
        // it.
        return IsKind(kind) ? shared_from_this() : nullptr;
    }

protected:
    // The entity, or HostError once it was erased.
    dxf::Object& Live() const {
        // Asked again at each call, because the entity may have been erased through another handle
        // since the last one.
        if (object_->IsDeleted()) {
            throw HostError("the entity was erased");
        }
        return *object_;
    }
    Session& Drawing() const { return *session_; }
    const SessionPtr& SharedSession() const { return session_; }
    // The plain handle claims no kind; each typed handle overrides this for its own kind, and
    // QueryKind rests on it.
    virtual bool IsKind(EntityKind) const { return false; }

private:
    void Erase() {
        dxf::Object& o = Live();
        ModelCall([&] { session_->EraseEntity(o); });
    }

    SessionPtr session_;
    // Not owned. The object has to stay readable after it is erased, since Live asks the object
    // itself whether it is deleted.
    dxf::Object* object_;
};

class LineHandle : public EntityHandle, public Line {
public:
    using EntityHandle::EntityHandle;
    Point3 ReadStartPoint() override {
        Drawing().CountCall();
        return ToHost(dxf::Line(Live()).Start());
    }
    Point3 ReadEndPoint() override {
        Drawing().CountCall();
        return ToHost(dxf::Line(Live()).End());
    }

private:
    bool IsKind(EntityKind kind) const override { return kind == EntityKind::Line; }
};

// Serves LWPOLYLINE and also the plain POLYLINE of older drawings that ActsAsLightweightPolyline
// accepts; dxf::Polyline reads both.
class LwPolylineHandle : public EntityHandle, public LwPolyline {
public:
    using EntityHandle::EntityHandle;
    std::vector<double> ReadVertices() override {
        Drawing().CountCall();
        std::vector<double> flat;
        // x and y alternate, so vertex i stands at 2i and 2i + 1: three vertices give six numbers.
        // The z coordinate is not passed on.
        for (const dxf::Point3& v : dxf::Polyline(Live()).Vertices()) {
            flat.push_back(v[0]);
            flat.push_back(v[1]);
        }
        return flat;
    }
    bool ReadClosedFlag() override {
        Drawing().CountCall();
        return dxf::Polyline(Live()).IsClosed();
    }
    double ReadBulge(int index) override {
        Drawing().CountCall();
        const std::vector<double> bulges = dxf::Polyline(Live()).Bulges();
        // With four bulges the indices 0 to 3 are valid. The sign is tested first, as the cast
        // would turn a negative index into a huge one.
        if (index < 0 || static_cast<std::size_t>(index) >= bulges.size()) {
            throw HostError("the polyline has no vertex " + std::to_string(index));
        }
        return bulges[static_cast<std::size_t>(index)];
    }
    // Gives the first `count` bulges for one counted call, where ReadBulge costs a call and a
    // reading of the whole polyline for each vertex. A count of 0 gives an empty list.
    std::vector<double> ReadBulges(int count) override {
        Drawing().CountCall();
        std::vector<double> bulges = dxf::Polyline(Live()).Bulges();
        // The error names the last vertex asked for: a count of 6 on a polyline with four bulges
        // names vertex 5. A negative count is named as it is.
        if (count < 0 || static_cast<std::size_t>(count) > bulges.size()) {
            throw HostError("the polyline has no vertex " +
                            std::to_string(count < 0 ? count : count - 1));
        }
        // Can only shorten the list, since a count above its size was refused.
        bulges.resize(static_cast<std::size_t>(count));
        return bulges;
    }

private:
    bool IsKind(EntityKind kind) const override { return kind == EntityKind::LwPolyline; }
};

class CircleHandle : public EntityHandle, public Circle {
public:
    using EntityHandle::EntityHandle;
    Point3 ReadCenter() override {
        Drawing().CountCall();
        return ToHost(dxf::Circle(Live()).Center());
    }
    double ReadRadius() override {
        Drawing().CountCall();
        return dxf::Circle(Live()).Radius();
    }

private:
    bool IsKind(EntityKind kind) const override { return kind == EntityKind::Circle; }
};

class ArcHandle : public EntityHandle, public Arc {
public:
    using EntityHandle::EntityHandle;
    Point3 ReadCenter() override {
        Drawing().CountCall();
        return ToHost(dxf::Arc(Live()).Center());
    }
    double ReadRadius() override {
        Drawing().CountCall();
        return dxf::Arc(Live()).Radius();
    }
    Point3 ReadStartPoint() override {
        Drawing().CountCall();
        return PointAt(dxf::Arc(Live()).StartDegrees());
    }
    Point3 ReadEndPoint() override {
        Drawing().CountCall();
        return PointAt(dxf::Arc(Live()).EndDegrees());
    }

private:
    bool IsKind(EntityKind kind) const override { return kind == EntityKind::Arc; }
    // An arc is stored by its centre, radius and angles, so its end points are worked out here:
    // centre (10, 5), radius 2 and 90 degrees give (10, 7). z is the centre's.
    Point3 PointAt(double degrees) {
        const dxf::Arc arc(Live());
        const dxf::Point3 c = arc.Center();
        const double radians = degrees / kDegreesPerRadian;
        return {c[0] + arc.Radius() * std::cos(radians), c[1] + arc.Radius() * std::sin(radians),
                c[2]};
    }
};

// Both values have to be 0. A text that is left horizontally but has another vertical alignment is
// placed by its alignment point.
bool IsLeft(const dxf::TextAlignment& a) {
    return a.horizontal == 0 && a.vertical == 0;
}

// In DXF, 3 is aligned and 5 is fit: the baseline runs from the insertion point to the alignment
// point. Both points are given, so neither can be worked out from the other.
bool IsByBothPoints(const dxf::TextAlignment& a) {
    return a.horizontal == 3 || a.horizontal == 5;
}

// For an alignment placed by the alignment point alone, puts the insertion point where the
// left end of the baseline lands, as a CAD does when it regenerates a text. Gives true when it
// placed it.
bool PlaceInsertionPoint(dxf::Object& o) {
    dxf::Text text(o);
    const dxf::TextAlignment a = text.Alignment();
    // Without a stored alignment point there is nothing to place the text from, so its insertion
    // point stays.
    if (IsLeft(a) || IsByBothPoints(a) || !o.FindData(gc::kTextAlignmentPoint)) {
        return false;
    }
    // The frame is worked out from the text's present tags, so alignment, rotation and alignment
    // point have to be written before this is called. It lies in the plane, hence z is taken from
    // the alignment point.
    const PlanePoint start = FrameOfText(o).BaselineStart();
    text.SetInsertionPoint({start.x, start.y, text.AlignmentPoint()[2]});
    return true;
}

// True when writing `p` as the point of `code` would leave the object's tags as they are.
bool HoldsPoint(const dxf::Object& o, int code, const dxf::Point3& p) {
    // Coordinates are compared as the text that would be written, so an equal number in another
    // spelling counts as different and merely costs a rewrite. A missing z matches only 0.
    const auto x = o.FindData(code);
    const auto y = o.FindData(code + dxf::kPointYOffset);
    const auto z = o.FindData(code + dxf::kPointZOffset);
    return x && y && o.ValueAt(*x) == dxf::FormatDouble(p[0]) &&
           o.ValueAt(*y) == dxf::FormatDouble(p[1]) &&
           (z ? o.ValueAt(*z) == dxf::FormatDouble(p[2]) : p[2] == 0.0);
}

// A text has two points, and its alignment decides which of them places it. For alignments placed
// by the alignment point the insertion point follows from the other tags, so the methods that
// change alignment, rotation or alignment point work it out again through Place.
class TextHandle : public EntityHandle, public Text {
public:
    using EntityHandle::EntityHandle;

    std::string ReadTextString() override {
        Drawing().CountCall();
        return dxf::Text(Live()).Value();
    }

    int ReadAlignment() override {
        Drawing().CountCall();
        // An alignment that has no automation number is reported as left.
        return dxf::AutomationAlignment(dxf::Text(Live()).Alignment()).value_or(kAlignLeft);
    }

    void WriteAlignment(int alignment) override {
        Drawing().CountCall();
        dxf::Object& o = Live();
        const std::optional<dxf::TextAlignment> wanted = dxf::DxfAlignment(alignment);
        if (!wanted) {
            throw HostError("no text alignment " + std::to_string(alignment));
        }
        dxf::Text text(o);
        // Read before the new alignment is written, because it tells which of the two points holds
        // the text now.
        const dxf::TextAlignment before = text.Alignment();
        // The point that placed the text before places it after.
        const dxf::Point3 anchor = IsLeft(before) || IsByBothPoints(before) ? text.InsertionPoint()
                                                                            : text.AlignmentPoint();
        // A left-aligned text at (10, 5) that is centred gets (10, 5) as its alignment point, and
        // its insertion point moves half the estimated width to the left: for a width of 8, to (6,
        // 5).
        ModelCall([&] {
            text.SetAlignment(*wanted);
            if (IsLeft(*wanted)) {
                text.SetInsertionPoint(anchor);
            } else if (IsByBothPoints(*wanted)) {
                // The baseline starts at the anchor and runs the text's estimated width.
                const double width = EstimateTextWidth(
                    text.Value(), text.Height(), o.ReadDouble(kTextWidthFactor).value_or(1.0));
                // With the anchor at (10, 5), a width of 8 and a rotation of 90 degrees, the
                // alignment point becomes (10, 13).
                const double r = text.RotationDegrees() / kDegreesPerRadian;
                text.SetInsertionPoint(anchor);
                text.SetAlignmentPoint(
                    {anchor[0] + width * std::cos(r), anchor[1] + width * std::sin(r), anchor[2]});
            } else {
                // The usual case of a change between two alignments placed by the same point: it
                // is stored already and its tags stay untouched. Where it is missing it is
                // written, as PlaceInsertionPoint does nothing without it.
                if (!HoldsPoint(o, gc::kTextAlignmentPoint, anchor)) {
                    text.SetAlignmentPoint(anchor);
                }
                Place(o);
            }
        });
        Drawing().EntityChanged(o);
    }

    void WriteRotation(double radians) override {
        Drawing().CountCall();
        dxf::Object& o = Live();
        if (!std::isfinite(radians)) {
            throw HostError("a rotation must be a finite angle");
        }
        // The rotation is written first because Place reads it. The text turns about the point
        // that places it, so the insertion point of a centred text moves, while that of a
        // left-aligned one stays.
        ModelCall([&] {
            dxf::Text(o).SetRotationDegrees(ToDegrees(radians));
            Place(o);
        });
        Drawing().EntityChanged(o);
    }

    double ReadRotation() override {
        Drawing().CountCall();
        return dxf::Text(Live()).RotationDegrees() / kDegreesPerRadian;
    }

    Point3 ReadAlignmentPoint() override {
        Drawing().CountCall();
        return ToHost(dxf::Text(Live()).AlignmentPoint());
    }

    void WriteAlignmentPoint(const Point3& point) override {
        Drawing().CountCall();
        dxf::Object& o = Live();
        dxf::Text text(o);
        if (IsLeft(text.Alignment())) {
            // As a CAD's automation: a left-aligned text is placed by its insertion point only.
            throw HostError("the alignment point of a left-aligned text cannot be set");
        }
        const dxf::Point3 at = ToModel(point);
        // Leaving without EntityChanged is right only because the tags are known to be the same.
        if (IsPlacedAt(o, at)) {
            return;  // the text stands there already (a new label's alignment set just before)
        }
        // For aligned and fit texts only the end of the baseline moves; for the others Place
        // brings the insertion point along.
        ModelCall([&] {
            text.SetAlignmentPoint(at);
            Place(o);
        });
        Drawing().EntityChanged(o);
    }

    Point3 ReadInsertionPoint() override {
        Drawing().CountCall();
        return ToHost(dxf::Text(Live()).InsertionPoint());
    }

private:
    bool IsKind(EntityKind kind) const override { return kind == EntityKind::Text; }

    // PlaceInsertionPoint, noting the tags it left.
    void Place(dxf::Object& o) {
        // Cleared first, so that a text whose insertion point was not placed leaves the list
        // empty, which IsPlacedAt takes as a no.
        placed_.clear();
        if (PlaceInsertionPoint(o)) {
            placed_.assign(o.Tags().begin(), o.Tags().end());
        }
    }

    // True when this handle placed the text's insertion point last, nothing changed the text
    // since, and its alignment point is `p` already: placing it again would write the same tags.
    bool IsPlacedAt(const dxf::Object& o, const dxf::Point3& p) const {
        // The sizes are compared before the bytes, so memcmp stays inside both arrays. A mismatch
        // costs no more than placing the text once more.
        const std::span<const dxf::Tag> tags = o.Tags();
        return !placed_.empty() && placed_.size() == tags.size() &&
               std::memcmp(placed_.data(), tags.data(), tags.size() * sizeof(dxf::Tag)) == 0 &&
               HoldsPoint(o, gc::kTextAlignmentPoint, p);
    }

    // The tags as the last placement left them (empty when there was none): tag values are
    // never changed in place, so equal tags hold equal values.
    std::vector<dxf::Tag> placed_;
};

class BlockReferenceHandle : public EntityHandle, public BlockReference {
public:
    using EntityHandle::EntityHandle;

    Point3 ReadReferencePoint() override {
        Drawing().CountCall();
        return ToHost(dxf::Insert(Live()).InsertionPoint());
    }
    std::string ReadReferenceName() override {
        Drawing().CountCall();
        return dxf::Insert(Live()).BlockName();
    }

    void ExplodeReference() override {
        Drawing().CountCall();
        dxf::Object& o = Live();
        Session& session = Drawing();
        // Everything that can be refused is checked before the first copy is made, so a refusal
        // leaves the drawing as it was.
        const dxf::Insert insert(o);
        dxf::Object* block = session.doc->FindBlock(insert.BlockName());
        if (block == nullptr) {
            throw HostError("no block named \"" + insert.BlockName() + "\"");
        }
        // A missing count reads as 1, so only a reference that really repeats its block is
        // refused.
        if (o.ReadInteger(kMInsertColumns).value_or(1) > 1 ||
            o.ReadInteger(kMInsertRows).value_or(1) > 1) {
            throw HostError("a reference with rows and columns is not exploded");
        }
        dxf::Space space = dxf::Space::Model();
        // The copies go where the reference stands: into model space when the index has it, else
        // into the block that owns it. A reference with neither is taken to be in paper space.
        if (!session.index.Contains(o)) {
            dxf::Object* owner = session.OwningBlock(o);
            if (owner == nullptr) {
                throw HostError("a reference in paper space is not exploded");
            }
            // The copies would go into the very block they are taken from.
            if (owner == block) {
                throw HostError("a block that holds a reference to itself is not exploded");
            }
            space = dxf::Space::Block(*owner);
        }
        // As an INSERT places its block: the base point goes to the insertion point, scaled and
        // then rotated. With base (1, 1), insertion point (10, 20), scale 2 and 90 degrees, a
        // point (3, 1) lands on (10, 24). A block without a base point uses the origin.
        Placement placement;
        placement.from = block->ReadPoint(gc::kBlockBasePoint).value_or(dxf::Point3{});
        placement.to = insert.InsertionPoint();
        placement.rotation = insert.RotationDegrees() / kDegreesPerRadian;
        const dxf::Point3 scale = insert.Scale();
        placement.scaleX = scale[0];
        placement.scaleY = scale[1];
        placement.scaleZ = scale[2];
        std::vector<dxf::Object*> parts;
        // One part that cannot be transformed stops the whole explosion. The parts are also listed
        // before any copying, so the walk over the block is over when new entities are added.
        for (dxf::Object& part : session.doc->BlockEntities(*block)) {
            const std::string why = WhyNotTransformable(part, placement);
            if (!why.empty()) {
                throw HostError("cannot explode the reference to \"" + insert.BlockName() +
                                "\": " + why);
            }
            parts.push_back(&part);
        }
        // Each copy is transformed before the session hears of it, so it is reported in its final
        // place. The reference itself is not erased here.
        ModelCall([&] {
            for (dxf::Object* part : parts) {
                dxf::Object& copy = session.doc->CopyEntity(*part, space);
                TransformEntity(copy, placement);
                session.EntityCreated(copy, space);
            }
        });
    }

private:
    bool IsKind(EntityKind kind) const override { return kind == EntityKind::BlockReference; }
};

}  // namespace

bool IsPlainPolyline(const dxf::Object& entity) {
    const std::string_view type = dxf::TrimBlanks(entity.Type());
    if (type == "LWPOLYLINE") {
        return true;
    }
    // The closed bit, 1, is not among those tested: flags 1 is still plain, while 9 (closed and
    // 3D) is not.
    const std::int64_t flags = entity.ReadInteger(gc::kPolylineFlags).value_or(0);
    return type == "POLYLINE" &&
           (flags & (kCurveFit | kSplineFit | kPolyline3d | kPolygonMesh | kPolyfaceMesh)) == 0;
}

// In a drawing of a release before lightweight polylines, a plain POLYLINE stands in for one.
// ClassNameOf and WrapEntity both ask here, so the reported class and the handle agree.
bool ActsAsLightweightPolyline(const dxf::Object& entity) {
    return dxf::TrimBlanks(entity.Type()) == "POLYLINE" &&
           entity.Doc().Release() < kFirstWithLwPolylines && IsPlainPolyline(entity);
}

std::string ClassNameOf(const dxf::Object& entity) {
    const std::string_view type = dxf::TrimBlanks(entity.Type());
    // Has to come before the POLYLINE branch, which would call the same object a 2D polyline.
    if (ActsAsLightweightPolyline(entity)) {
        return "AcDbPolyline";
    }
    if (type == "POLYLINE") {
        const std::int64_t flags = entity.ReadInteger(gc::kPolylineFlags).value_or(0);
        // The order decides when several bits are set: polyface mesh, then polygon mesh, then 3D.
        // Curve-fit and spline-fit polylines without these bits count as 2D.
        if (flags & kPolyfaceMesh) {
            return "AcDbPolyFaceMesh";
        }
        if (flags & kPolygonMesh) {
            return "AcDbPolygonMesh";
        }
        return (flags & kPolyline3d) ? "AcDb3dPolyline" : "AcDb2dPolyline";
    }
    if (type == "DIMENSION") {
        // The mask drops the higher flag bits: 161 & 15 is 1, an aligned dimension. The result
        // lies between 0 and 15, and 7 and above, which have no name in the table, give the
        // general "AcDbDimension".
        const auto kind = static_cast<std::size_t>(entity.ReadInteger(gc::kFlags).value_or(0) &
                                                   kDimensionTypeMask);
        return std::string(kind < std::size(kDimensionNames) ? kDimensionNames[kind]
                                                             : std::string_view("AcDbDimension"));
    }
    // Tested before the table, which would name any INSERT a block reference. WrapEntity relies on
    // the difference.
    if (type == "INSERT" && (entity.ReadInteger(kMInsertColumns).value_or(1) > 1 ||
                             entity.ReadInteger(kMInsertRows).value_or(1) > 1)) {
        return "AcDbMInsertBlock";
    }
    for (const ClassName& c : kClassNames) {
        if (c.type == type) {
            return std::string(c.name);
        }
    }
    return GenericClassName(type);
}

// Does not look at the type, so the caller has to pass a TEXT object; the same goes for WrapCircle
// and circles.
TextPtr WrapText(const SessionPtr& session, dxf::Object& text) {
    return std::make_shared<TextHandle>(session, text);
}

CirclePtr WrapCircle(const SessionPtr& session, dxf::Object& circle) {
    return std::make_shared<CircleHandle>(session, circle);
}

// Makes a new handle at each call. Two handles of one entity share the object, but not what a text
// handle remembers of its last placing.
EntityPtr WrapEntity(const SessionPtr& session, dxf::Object& entity) {
    const std::string_view type = dxf::TrimBlanks(entity.Type());
    if (type == "LINE") {
        return std::make_shared<LineHandle>(session, entity);
    }
    if (type == "LWPOLYLINE" || ActsAsLightweightPolyline(entity)) {
        return std::make_shared<LwPolylineHandle>(session, entity);
    }
    if (type == "TEXT") {
        return WrapText(session, entity);
    }
    if (type == "CIRCLE") {
        return WrapCircle(session, entity);
    }
    if (type == "ARC") {
        return std::make_shared<ArcHandle>(session, entity);
    }
    // Asking for the class keeps references with rows or columns out: they get the plain handle,
    // which has no reference methods.
    if (type == "INSERT" && ClassNameOf(entity) == "AcDbBlockReference") {
        return std::make_shared<BlockReferenceHandle>(session, entity);
    }
    // Other types can still be erased, rotated, put on a layer and given extended data; QueryKind
    // gives null for each kind.
    return std::make_shared<EntityHandle>(session, entity);
}

}  // namespace velmo::embedded
