// New entities in model space or a block.

#include "dxf/DxfDocument.h"

#include "dxf/DxfDocumentParts.h"
#include "dxf/DxfEntities.h"
#include "dxf/DxfText.h"
#include "dxf/TextEncoding.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace velmo::dxf {

using namespace document_parts;

// New entities are built tag by tag and linked in before the end that EntityEnd finds, either of
// the ENTITIES section or of a block. A creator checks its input first, then starts the object,
// adds the common tags with AddEntityCommon and last its own, because readers depend on the tag
// order. R12 gets neither owners nor subclass markers, and older releases get simpler entities in
// place of those they lack. Copying and deleting treat an entity and the sub-entities linked right
// after it as one unit. Without a usable $CLAYER, new entities go on layer "0".
std::string Document::CurrentLayer() const {
    if (auto at = FindHeaderVar("$CLAYER"); at && *at + 1 < header_->tags_.size()) {
        const Tag& value = header_->tags_[*at + 1];
        if (value.code == gc::kLayer && value.shortSize > 0 && IsStorableValue(value.Value())) {
            return std::string(value.Value());
        }
    }
    return "0";
}

// Gives the handle to write as the owner, or an empty text when there is none to write. A block's
// entities take the owner that its BLOCK names, and only if that cannot be parsed is the
// BLOCK_RECORD looked up by name.
std::string Document::OwnerOf(const Space& space) const {
    if (IsR12()) {
        return {};
    }
    if (space.block != nullptr) {
        if (auto owner = space.block->ReadRaw(gc::kOwner); owner && ParseHandle(*owner)) {
            // Parsing and formatting again gives the handle the same spelling as the handles
            // written elsewhere here.
            return FormatHandle(*ParseHandle(*owner));
        }
        if (Object* record = FindTableEntry("BLOCK_RECORD", EntryName(*space.block))) {
            return FormatHandle(record->id_);
        }
        return {};
    }
    // The model space record is looked up once and remembered. A miss is remembered too, as an
    // empty text, so removing a record has to clear modelOwnerKnown_, as DeleteBlock does.
    if (!modelOwnerKnown_) {
        modelOwner_.clear();
        if (Object* record = FindTableEntry("BLOCK_RECORD", kModelSpaceName);
            record != nullptr && record->HasHandle()) {
            modelOwner_ = FormatHandle(record->id_);
        }
        modelOwnerKnown_ = true;
    }
    return modelOwner_;
}

// A null block in the space means model space, whose section is made if the drawing has none. A
// block must be one of this drawing's definitions, otherwise the call throws before anything is
// added.
Object* Document::EntityEnd(const Space& space) {
    if (space.block == nullptr) {
        // Sections are never removed, nor their ends replaced.
        if (entitiesEnd_ == nullptr) {
            entitiesEnd_ = EnsureSection("ENTITIES").end;
        }
        return entitiesEnd_;
    }
    const BlockRef* b = FindBlockRef(*space.block);
    if (b == nullptr) {
        throw std::invalid_argument("not the BLOCK of a block definition of this drawing");
    }
    return b->end;
}

// Counts the type tag, the handle if used, the layer, and after R12 the owner and entity marker
// too, plus the entity's own tags. A LINE after R12 with handles comes to 1 + 1 + 3 + 7 = 12. If
// no owner is known, one tag fewer is written.
std::size_t Document::EntityTagCount(std::size_t own) const {
    return 1 + (UsesHandles() ? 1 : 0) + (IsR12() ? 1 : 3) + own;
}

// Has to run right after StartObject and before the entity's own tags, which belong behind the
// layer. It also sets the entity flag, which CopyEntity and DeleteEntity insist on.
void Document::AddEntityCommon(Object& entity, const Space& space, std::string_view layer) {
    entity.flags_ |= Object::kEntity;
    if (!IsR12()) {
        const std::string owner = OwnerOf(space);
        if (!owner.empty()) {
            entity.tags_.push_back(RepeatTag(entity, lastOwnerTag_, gc::kOwner, owner));
        }
        entity.tags_.push_back(entity.MakeConstantTag(gc::kSubclass, kSubclassEntity));
    }
    entity.tags_.push_back(RepeatTag(entity, lastLayerTag_, gc::kLayer, layer));
}

namespace {

// Texts with static storage for MakeConstantTag, indexed by the alignment number itself, so only 0
// to 5 have an entry.
constexpr std::string_view kDigits[] = {"0", "1", "2", "3", "4", "5"};

// Inserting at the current tag count appends, so the order of calls is the order of tags in the
// file.
void AddTag(Object& o, int code, std::string_view value) {
    o.InsertTag(o.Tags().size(), code, value);
}

void AddDouble(Object& o, int code, double value) {
    o.InsertDouble(o.Tags().size(), code, value);
}

// The y and z codes follow from the x code by fixed offsets, as DXF has it: a point at 10 has its
// y at 20 and its z at 30. withZ is false for vertices whose height is stored once for the whole
// entity.
void AddPoint(Object& o, int code, const Point3& p, bool withZ = true) {
    AddDouble(o, code, p[0]);
    AddDouble(o, code + kPointYOffset, p[1]);
    if (withZ) {
        AddDouble(o, code + kPointZOffset, p[2]);
    }
}

}  // namespace

Object& Document::CreateLine(Space space, const Point3& start, const Point3& end) {
    RequireFinite(start);
    RequireFinite(end);
    // Six coordinates, and one subclass marker after R12.
    Object& line = StartObject("LINE", EntityEnd(space), EntityTagCount(IsR12() ? 6 : 7));
    AddEntityCommon(line, space, CurrentLayer());
    if (!IsR12()) {
        line.tags_.push_back(line.MakeConstantTag(gc::kSubclass, "AcDbLine"));
    }
    AddPoint(line, gc::kLineStart, start);
    AddPoint(line, gc::kLineEnd, end);
    return line;
}

// The z of the first vertex becomes the elevation of the whole polyline and the other z values are
// dropped: (0,0,5) and (1,0,7) both end up at height 5. Bulges are either empty, which means
// straight segments, or one for each vertex. All checks come before the first object is started.
Object& Document::CreateLwPolyline(Space space, const std::vector<Point3>& vertices, bool closed,
                                   const std::vector<double>& bulges) {
    if (vertices.empty()) {
        throw std::invalid_argument("a polyline needs at least one vertex");
    }
    if (!bulges.empty() && bulges.size() != vertices.size()) {
        throw std::invalid_argument("a polyline needs one bulge per vertex");
    }
    for (const Point3& v : vertices) {
        RequireFinite(v);
    }
    for (double b : bulges) {
        RequireFinite(b);
    }
    const auto bulgeAt = [&](std::size_t i) { return bulges.empty() ? 0.0 : bulges[i]; };
    Object* before = EntityEnd(space);
    const std::string layer = CurrentLayer();
    const double elevation = vertices.front()[2];
    // An LWPOLYLINE is one object. The older form needs a handle for the POLYLINE, each VERTEX and
    // the SEQEND, so 3 vertices take 5.
    RequireHandles(info_.release >= 1014 ? 1 : vertices.size() + 2);
    if (info_.release >= 1014) {
        Object& pl = StartObject("LWPOLYLINE", before);
        AddEntityCommon(pl, space, layer);
        AddTag(pl, gc::kSubclass, "AcDbPolyline");
        AddTag(pl, gc::kLwPolylineCount, std::to_string(vertices.size()));
        AddTag(pl, gc::kLwPolylineFlags, closed ? "1" : "0");
        // Zero is the default elevation and is left out, as are zero bulges below.
        if (elevation != 0.0) {
            AddDouble(pl, gc::kLwPolylineElevation, elevation);
        }
        for (std::size_t i = 0; i < vertices.size(); ++i) {
            AddPoint(pl, gc::kLwPolylineVertex, vertices[i], false);
            // The bulge has to follow the coordinates of its vertex directly, since only its
            // position tells which vertex it belongs to.
            if (bulgeAt(i) != 0.0) {
                AddDouble(pl, gc::kLwPolylineBulge, bulgeAt(i));
            }
        }
        return pl;
    }
    // R12 and R13 have no light-weight polyline: a 2D POLYLINE with its vertices.
    Object& pl = StartObject("POLYLINE", before);
    AddEntityCommon(pl, space, layer);
    if (!IsR12()) {
        AddTag(pl, gc::kSubclass, "AcDb2dPolyline");
    }
    AddTag(pl, gc::kPolylineFollows, "1");
    // The point carries nothing but the elevation, in its z.
    AddPoint(pl, gc::kPolylineDummyPoint, {0.0, 0.0, elevation});
    AddTag(pl, gc::kPolylineFlags, closed ? "1" : "0");
    // The vertices and the SEQEND name the POLYLINE as their owner. The text stays empty if the
    // drawing uses no handles.
    const std::string plHandle = pl.HasHandle() ? FormatHandle(pl.id_) : std::string();
    // Starts a sub-entity before the same end, so each one lands behind the one made before it.
    // Nothing else may be linked in there until the SEQEND is, because sub-entities belong to the
    // entity they follow.
    auto sub = [&](std::string_view type) -> Object& {
        Object& o = StartObject(type, before);
        o.flags_ |= Object::kEntity | Object::kSubEntity;
        if (!IsR12()) {
            if (!plHandle.empty()) {
                AddTag(o, gc::kOwner, plHandle);
            }
            AddTag(o, gc::kSubclass, kSubclassEntity);
        }
        AddTag(o, gc::kLayer, layer);
        return o;
    };
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        const Point3& v = vertices[i];
        Object& vertex = sub("VERTEX");
        if (!IsR12()) {
            AddTag(vertex, gc::kSubclass, "AcDbVertex");
            AddTag(vertex, gc::kSubclass, "AcDb2dVertex");
        }
        // Each vertex repeats the common elevation, not its own z.
        AddPoint(vertex, gc::kVertexLocation, {v[0], v[1], elevation});
        if (bulgeAt(i) != 0.0) {
            AddDouble(vertex, gc::kVertexBulge, bulgeAt(i));
        }
        AddTag(vertex, gc::kVertexFlags, "0");
    }
    // Closes the run of vertices and must come last.
    sub("SEQEND");
    return pl;
}

// Writes a text placed by its insertion point, with no rotation or alignment tags.
Object& Document::CreateText(Space space, std::string_view text, const Point3& point,
                             double height) {
    RequireFinite(point);
    RequireFinite(height);
    RequireStorable(text);
    Object& t = StartObject("TEXT", EntityEnd(space));
    AddEntityCommon(t, space, CurrentLayer());
    if (!IsR12()) {
        t.tags_.push_back(t.MakeConstantTag(gc::kSubclass, "AcDbText"));
    }
    AddPoint(t, gc::kTextInsertion, point);
    AddDouble(t, gc::kTextHeight, height);
    AddTag(t, gc::kTextValue, text);
    if (!IsR12()) {
        // TEXT carries this marker twice after R12, the second time behind its main data, even if
        // nothing follows.
        t.tags_.push_back(t.MakeConstantTag(gc::kSubclass, "AcDbText"));
    }
    return t;
}

// Writes a text that is placed by its alignment point, on a layer given by the caller and not on
// the current one. Alignments that do not use that point are refused, and an empty layer name is
// refused as well.
Object& Document::CreatePlacedText(Space space, const PlacedText& text) {
    if (!TextAlignment{text.horizontal, text.vertical}.IsPlacedByAlignmentPoint()) {
        throw std::invalid_argument("a placed text is aligned by its alignment point alone");
    }
    RequireFinite(text.insertion);
    RequireFinite(text.alignmentPoint);
    RequireFinite(text.height);
    RequireFinite(text.rotationDegrees);
    RequireStorable(text.value);
    RequireStorable(text.layer);
    if (text.layer.empty()) {
        throw std::invalid_argument("a layer name cannot be empty");
    }
    // Insertion point, height, value, rotation, alignment point, the alignments that are not
    // 0, and two subclass markers after R12.
    const std::size_t own =
        9 + (text.horizontal != 0 ? 1 : 0) + (text.vertical != 0 ? 1 : 0) + (IsR12() ? 0 : 2);
    // With horizontal 1 and vertical 2 after R12, own is 9 + 1 + 1 + 2 = 13, and with handles the
    // whole entity has 18 tags. The count has to be kept in line with the tags added below.
    Object& t = StartObject("TEXT", EntityEnd(space), EntityTagCount(own));
    const auto number = [&](int code, double value) {
        t.tags_.push_back(t.MakeDoubleTag(code, value));
    };
    const auto point = [&](int code, const Point3& p) {
        number(code, p[0]);
        number(code + kPointYOffset, p[1]);
        number(code + kPointZOffset, p[2]);
    };
    AddEntityCommon(t, space, text.layer);
    if (!IsR12()) {
        t.tags_.push_back(t.MakeConstantTag(gc::kSubclass, "AcDbText"));
    }
    point(gc::kTextInsertion, text.insertion);
    number(gc::kTextHeight, text.height);
    t.tags_.push_back(t.MakeTag(gc::kTextValue, text.value));
    number(gc::kTextRotation, text.rotationDegrees);
    point(gc::kTextAlignmentPoint, text.alignmentPoint);
    // An alignment of 0 is the default and is left out, as the count above assumes.
    if (text.horizontal != 0) {
        t.tags_.push_back(t.MakeConstantTag(gc::kTextHorizontal, kDigits[text.horizontal]));
    }
    // The second marker stands between the two alignments, since the vertical one belongs to the
    // second part of TEXT.
    if (!IsR12()) {
        t.tags_.push_back(t.MakeConstantTag(gc::kSubclass, "AcDbText"));
    }
    if (text.vertical != 0) {
        t.tags_.push_back(t.MakeConstantTag(gc::kTextVertical, kDigits[text.vertical]));
    }
    return t;
}

Object& Document::CreateCircle(Space space, const Point3& center, double radius) {
    // The layer text is a temporary that lives until the call returns, which is long enough for
    // the view passed on.
    return CreateCircle(space, center, radius, CurrentLayer());
}

Object& Document::CreateCircle(Space space, const Point3& center, double radius,
                               std::string_view layer) {
    RequireFinite(center);
    RequireFinite(radius);
    RequireStorable(layer);
    if (layer.empty()) {
        throw std::invalid_argument("a layer name cannot be empty");
    }
    // Three center coordinates and the radius, and one subclass marker after R12.
    Object& c = StartObject("CIRCLE", EntityEnd(space), EntityTagCount(IsR12() ? 4 : 5));
    AddEntityCommon(c, space, layer);
    if (!IsR12()) {
        c.tags_.push_back(c.MakeConstantTag(gc::kSubclass, "AcDbCircle"));
    }
    AddPoint(c, gc::kCircleCenter, center);
    AddDouble(c, gc::kCircleRadius, radius);
    return c;
}

Object& Document::CreateInsert(Space space, std::string_view name, const Point3& point) {
    RequireFinite(point);
    // FindBlock returns only a BLOCK whose name it could read, so the name is read again below
    // without a check.
    Object* block = FindBlock(name);
    if (block == nullptr) {
        throw std::invalid_argument("no block named \"" + std::string(name) + "\"");
    }
    // The name as the definition spells it.
    std::string stored(*block->ReadRaw(gc::kBlockName));
    // A spelling that cannot be written back gives way to the one the caller used, which matched
    // the same block.
    if (!IsStorableValue(stored)) {
        stored = std::string(name);
    }
    Object& ins = StartObject("INSERT", EntityEnd(space));
    AddEntityCommon(ins, space, CurrentLayer());
    if (!IsR12()) {
        AddTag(ins, gc::kSubclass, "AcDbBlockReference");
    }
    AddTag(ins, gc::kInsertBlockName, stored);
    AddPoint(ins, gc::kInsertPoint, point);
    return ins;
}

// The first vertex is the tip of the arrow. After R12 the result is the LEADER. In R12 the leader
// is drawn as separate entities and the result is its last LINE, so the caller gets no single
// object that stands for the whole.
Object& Document::CreateLeader(Space space, const std::vector<Point3>& vertices,
                               std::optional<double> arrowSize) {
    if (vertices.size() < 2) {
        throw std::invalid_argument("a leader needs at least two vertices");
    }
    for (const Point3& v : vertices) {
        RequireFinite(v);
    }
    if (arrowSize) {
        RequireFinite(*arrowSize);
    }
    // R12: an arrowhead and a line per segment; else the leader and the ACAD application.
    RequireHandles(IsR12() ? vertices.size() : 3);
    Object* before = EntityEnd(space);
    const std::string layer = CurrentLayer();
    if (IsR12()) {
        // Only a variable read as a real number counts. One that is missing or of another kind
        // gives the fallback.
        auto headerNumber = [&](std::string_view var, double fallback) {
            if (auto v = ReadHeaderVar(var)) {
                if (const double* d = std::get_if<double>(&*v)) {
                    return *d;
                }
            }
            return fallback;
        };
        double scale = headerNumber("$DIMSCALE", 1.0);
        // A scale of zero or less would leave no arrowhead, so it counts as 1.
        if (scale <= 0.0) {
            scale = 1.0;
        }
        // The scale applies to a size given by the caller as well: 0.18 at a scale of 10 gives an
        // arrowhead 1.8 long.
        const double length = arrowSize.value_or(headerNumber("$DIMASZ", 0.18)) * scale;
        const double dx = vertices[1][0] - vertices[0][0];
        const double dy = vertices[1][1] - vertices[0][1];
        const double d = std::hypot(dx, dy);
        // If the first two vertices coincide in x and y there is no direction to divide by, so the
        // arrowhead is left out and the lines are still drawn.
        if (d > 0.0 && length > 0.0) {
            const double ux = dx / d;
            const double uy = dy / d;
            // Half the width of the arrowhead, whose base is thus a third of its length. For a tip
            // at (0,0), direction (1,0) and length 6, w is 1 and the base corners are (6,1) and
            // (6,-1).
            const double w = length / 6.0;
            const Point3& tip = vertices[0];
            const Point3 b1{tip[0] + ux * length - uy * w, tip[1] + uy * length + ux * w, tip[2]};
            const Point3 b2{tip[0] + ux * length + uy * w, tip[1] + uy * length - ux * w, tip[2]};
            Object& solid = StartObject("SOLID", before);
            AddEntityCommon(solid, space, layer);
            AddPoint(solid, gc::kSolidFirst, tip);
            AddPoint(solid, gc::kSolidSecond, b1);
            AddPoint(solid, gc::kSolidThird, b2);
            // A SOLID has four corners, and repeating the third makes it a triangle.
            AddPoint(solid, gc::kSolidFourth, b2);
        }
        // Set by the loop at least once, because fewer than two vertices were refused above.
        Object* last = nullptr;
        for (std::size_t i = 0; i + 1 < vertices.size(); ++i) {
            Object& line = StartObject("LINE", before);
            AddEntityCommon(line, space, layer);
            AddPoint(line, gc::kLineStart, vertices[i]);
            AddPoint(line, gc::kLineEnd, vertices[i + 1]);
            last = &line;
        }
        return *last;
    }
    // The current dimension style as the file names it, else the first one it has.
    std::string style = "Standard";
    if (auto at = FindHeaderVar("$DIMSTYLE");
        at && *at + 1 < header_->tags_.size() && header_->tags_[*at + 1].code == gc::kName) {
        style = std::string(header_->tags_[*at + 1].Value());
    }
    // The leader must name a style that the table holds, so an unknown one is replaced by the
    // first entry's name.
    if (FindTableEntry("DIMSTYLE", style) == nullptr) {
        const auto styles = TableEntries("DIMSTYLE");
        if (!styles.empty()) {
            if (auto name = styles.front()->ReadRaw(gc::kName)) {
                style = std::string(*name);
            }
        }
    }
    // Covers an empty name and one that cannot be written back.
    if (style.empty() || !IsStorableValue(style)) {
        style = "Standard";
    }
    Object& leader = StartObject("LEADER", before);
    AddEntityCommon(leader, space, layer);
    AddTag(leader, gc::kSubclass, "AcDbLeader");
    AddTag(leader, gc::kLeaderDimStyle, style);
    AddTag(leader, gc::kLeaderArrowhead, "1");
    AddTag(leader, gc::kLeaderPathType, "0");
    AddTag(leader, gc::kLeaderAnnotationType, "3");
    AddTag(leader, gc::kLeaderHooklineDirection, "0");
    AddTag(leader, gc::kLeaderHasHookline, "0");
    AddTag(leader, gc::kLeaderTextHeight, "0.0");
    AddTag(leader, gc::kLeaderTextWidth, "0.0");
    AddTag(leader, gc::kLeaderVertexCount, std::to_string(vertices.size()));
    for (const Point3& v : vertices) {
        AddPoint(leader, gc::kLeaderVertex, v);
    }
    // The size overrides the dimension style for this leader alone: the group code of the setting
    // and then its value, between braces after DSTYLE. Without a size the style's own applies.
    if (arrowSize) {
        WriteXData(leader, kAcadApplication,
                   {{gc::kXDataString, std::string("DSTYLE")},
                    {gc::kXDataControl, std::string("{")},
                    {gc::kXDataInt16, std::int64_t{gc::kDimArrowSize}},
                    {gc::kXDataReal, *arrowSize},
                    {gc::kXDataControl, std::string("}")}});
    }
    return leader;
}

// Copies an entity with its sub-entities to the end of the given space, which may be another one
// than the source's. The copies get new handles and owners.
Object& Document::CopyEntity(const Object& entity, Space space) {
    if (!entity.IsEntity() || entity.IsSubEntity() || &entity.Doc() != this) {
        throw std::invalid_argument(
            "only an entity of this drawing (not a VERTEX, ATTRIB or SEQEND) is copied");
    }
    // Counted before anything is made, so that the handles are asked for in one go. A POLYLINE
    // with 4 vertices and a SEQEND needs 6.
    std::size_t objects = 1;
    for (const Object* o = entity.next_; o != nullptr && o->IsSubEntity(); o = o->next_) {
        ++objects;
    }
    RequireHandles(objects);
    Object* before = EntityEnd(space);
    const std::string owner = OwnerOf(space);
    // StartObject writes the type and any handle and the new owner comes next, so the source is
    // read from its second tag on and its own handle and owner are left out.
    auto copyOne = [&](const Object& src, const std::string& newOwner) -> Object& {
        Object& o = StartObject(src.Type(), before);
        o.flags_ |= Object::kEntity | (src.flags_ & Object::kSubEntity);
        if (!IsR12() && !newOwner.empty()) {
            AddTag(o, gc::kOwner, newOwner);
        }
        const auto& tags = src.tags_;
        bool handleSeen = false;
        bool ownerSeen = false;
        for (std::size_t i = 1; i < tags.size(); ++i) {
            const Tag& t = tags[i];
            // Application groups are left out whole, as they hold links such as reactors and the
            // extension dictionary, which belong to the source. For a group from tag 5 to 8, i
            // ends on 8 and the loop goes on at 9.
            if (IsAppDataStart(t)) {
                while (i + 1 < tags.size() && !IsAppDataEnd(tags[i + 1])) {
                    ++i;
                }
                ++i;
                continue;
            }
            // Only the first handle and the first owner before DataEnd are dropped. Later tags
            // with the same codes are data of the entity and are kept.
            const bool inData = i < src.DataEnd();
            if (inData && t.code == gc::kHandle && !handleSeen) {
                handleSeen = true;
                continue;
            }
            if (inData && t.code == gc::kOwner && !ownerSeen) {
                ownerSeen = true;
                continue;
            }
            // The copy goes to model space or a block, so it must not keep the paper space flag.
            if (inData && t.code == gc::kPaperSpace) {
                continue;
            }
            o.tags_.push_back(t);
        }
        return o;
    };
    Object& copy = copyOne(entity, owner);
    const std::string parent = copy.HasHandle() ? FormatHandle(copy.id_) : std::string();
    // If the source is the last in its space, its copy now follows its sub-entities. The copy is
    // no sub-entity itself, so the walk stops there and does not run on into the new objects.
    for (Object* s = entity.next_; s != nullptr && s->IsSubEntity(); s = s->next_) {
        copyOne(*s, parent);
    }
    return copy;
}

// Removes the entity, its sub-entities and its extension dictionary. An entity already deleted is
// refused.
void Document::DeleteEntity(Object& entity) {
    if (!entity.IsEntity() || entity.IsSubEntity() || &entity.Doc() != this || entity.IsDeleted()) {
        throw std::invalid_argument(
            "only an entity of this drawing (not a VERTEX, ATTRIB or SEQEND) is deleted");
    }
    // Its extension dictionary goes with it.
    const auto& tags = entity.tags_;
    for (std::size_t i = 1; i + 1 < tags.size(); ++i) {
        if (IsAppDataStart(tags[i]) && TrimBlanks(tags[i].Value()) == "{ACAD_XDICTIONARY") {
            for (std::size_t k = i + 1; k < tags.size() && !IsAppDataEnd(tags[k]); ++k) {
                if (tags[k].code != gc::kHardOwner) {
                    continue;
                }
                Object* dict = FindByHandle(tags[k].Value());
                const auto dictOwner = dict ? dict->ReadRaw(gc::kOwner) : std::nullopt;
                // A dictionary is removed only if it names this entity as its owner, so one that
                // belongs to another object stays.
                if (dictOwner && entity.HasHandle() && ParseHandle(*dictOwner) == entity.id_) {
                    Unlink(*dict);
                    Forget(*dict);
                }
            }
        }
    }
    // Read before the entity is unlinked, since its sub-entities are found only through the chain.
    Object* o = entity.next_;
    Unlink(entity);
    Forget(entity);
    // Ends at the first object that is not a sub-entity, which is the next entity or the end of
    // the space.
    while (o != nullptr && o->IsSubEntity()) {
        Object* next = o->next_;
        Unlink(*o);
        Forget(*o);
        o = next;
    }
}

}  // namespace velmo::dxf
