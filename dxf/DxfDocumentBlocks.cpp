// Block definitions and model space.

#include "dxf/DxfDocument.h"

#include "dxf/DxfDocumentParts.h"
#include "dxf/DxfText.h"
#include "dxf/TextEncoding.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace velmo::dxf {

using namespace document_parts;

// Block definitions are kept as BLOCK and ENDBLK pairs in blocks_, and lookups by name or by
// object scan that list in order. The entities of a block are the objects linked between the two,
// so a range runs from the object after BLOCK up to ENDBLK. Model space is read from the ENTITIES
// section without its paper space entities. CreateBlock and DeleteBlock change the linked objects,
// blocks_ and, after R12, the BLOCK_RECORD entry together, so that names, ranges and owners stay
// in step.
std::vector<Object*> Document::BlockDefinitions() const {
    std::vector<Object*> blocks;
    blocks.reserve(blocks_.size());
    for (const BlockRef& b : blocks_) {
        blocks.push_back(b.begin);
    }
    return blocks;
}

// A BLOCK without a readable name is passed over, and the first match wins if two definitions
// share a name.
Object* Document::FindBlock(std::string_view name) const {
    for (const BlockRef& b : blocks_) {
        const auto raw = b.begin->ReadRaw(gc::kBlockName);
        if (raw && IsNamed(*raw, name)) {
            return b.begin;
        }
    }
    return nullptr;
}

// Blocks are matched by address, not by name. The result points into blocks_, so adding or erasing
// a block invalidates it.
const Document::BlockRef* Document::FindBlockRef(const Object& block) const {
    for (const BlockRef& b : blocks_) {
        if (b.begin == &block) {
            return &b;
        }
    }
    return nullptr;
}

EntityRange Document::BlockEntities(const Object& block) const {
    const BlockRef* b = FindBlockRef(block);
    if (b == nullptr) {
        throw std::invalid_argument("not the BLOCK of a block definition of this drawing");
    }
    return EntityRange(b->begin->next_, b->end, false);
}

EntityRange Document::ModelSpace() const {
    const SectionRef* s = FindSection("ENTITIES");
    if (s == nullptr) {
        return EntityRange();
    }
    return EntityRange(s->begin->next_, s->end, true);
}

// Walks back from the object before last down to first itself. Sub-entities are passed over, so
// for LINE, POLYLINE, VERTEX, SEQEND the result is the POLYLINE. An empty range, where first
// equals last, gives null at once.
Object* Document::LastOfRange(Object* first, Object* last, bool skipPaper) const {
    for (Object* o = last->prev_; o != nullptr && o != first->prev_; o = o->prev_) {
        if (!o->IsSubEntity() && !(skipPaper && o->IsPaperSpace())) {
            return o;
        }
    }
    return nullptr;
}

Object* Document::LastModelSpaceEntity() const {
    const SectionRef* s = FindSection("ENTITIES");
    if (s == nullptr || s->begin->next_ == s->end) {
        return nullptr;
    }
    return LastOfRange(s->begin->next_, s->end, true);
}

std::vector<Object*> Document::ModelSpaceMadeSince(std::uint64_t mark) const {
    // Entities are linked in only before the section's end (EntityEnd), and nothing moves
    // them: the objects made since the mark end the section, as they end the list of those
    // linked in there, which is read instead of the section's chain (whose every step waits
    // for the object before).
    const auto& linked = linkedAtEntitiesEnd_;
    // With 10 linked objects of which the last 3 were made since the mark, first stops at 7 and
    // room for 3 is reserved.
    std::size_t first = linked.size();
    while (first > 0 && linked[first - 1]->MadeSince(mark)) {
        --first;
    }
    std::vector<Object*> made;
    made.reserve(linked.size() - first);
    for (std::size_t i = first; i < linked.size(); ++i) {
        Object* o = linked[i];
        if (!o->IsDeleted() && !o->IsSubEntity() && !o->IsPaperSpace()) {
            made.push_back(o);
        }
    }
    return made;
}

// An existing block of that name is returned unchanged, and base is then ignored.
Object& Document::CreateBlock(std::string_view name, const Point3& base) {
    RequireName(name, "block");
    RequireFinite(base);
    if (Object* existing = FindBlock(name)) {
        return *existing;
    }
    RequireHandles(4);  // BLOCK, ENDBLK, its BLOCK_RECORD and maybe the table
    std::string recordHandle;
    if (!IsR12()) {
        Object& record = AddTableEntry(EnsureTable("BLOCK_RECORD"), "BLOCK_RECORD",
                                       "AcDbBlockTableRecord", name);
        record.tags_.push_back(record.MakeTag(gc::kLayoutPointer, "0"));
        if (info_.release >= 1021) {
            record.tags_.push_back(record.MakeTag(gc::kBlockRecordUnits, "0"));
            record.tags_.push_back(record.MakeTag(gc::kBlockRecordExplodable, "1"));
            record.tags_.push_back(record.MakeTag(gc::kBlockRecordScalable, "0"));
        }
        recordHandle = FormatHandle(record.id_);
    }
    // Both objects are linked in before the section's end, so ENDBLK lands right after BLOCK and
    // the new block is empty.
    Object* before = EnsureSection("BLOCKS").end;
    // The order of these tags matters: owner and entity marker, then layer, then the object's own
    // marker. R12 gets the layer alone.
    auto common = [&](Object& o, std::string_view subclass) {
        if (!IsR12()) {
            o.tags_.push_back(o.MakeTag(gc::kOwner, recordHandle));
            o.tags_.push_back(o.MakeTag(gc::kSubclass, kSubclassEntity));
        }
        o.tags_.push_back(o.MakeTag(gc::kLayer, "0"));
        if (!IsR12()) {
            o.tags_.push_back(o.MakeTag(gc::kSubclass, subclass));
        }
    };
    Object& begin = StartObject("BLOCK", before);
    common(begin, "AcDbBlockBegin");
    begin.tags_.push_back(begin.MakeTag(gc::kBlockName, name));
    begin.tags_.push_back(begin.MakeTag(gc::kBlockFlags, "0"));
    begin.tags_.push_back(begin.MakeDoubleTag(gc::kBlockBasePoint, base[0]));
    begin.tags_.push_back(begin.MakeDoubleTag(gc::kBlockBasePoint + kPointYOffset, base[1]));
    begin.tags_.push_back(begin.MakeDoubleTag(gc::kBlockBasePoint + kPointZOffset, base[2]));
    begin.tags_.push_back(begin.MakeTag(gc::kBlockName2, name));
    if (!IsR12()) {
        begin.tags_.push_back(begin.MakeTag(gc::kBlockXrefPath, ""));
    }
    Object& end = StartObject("ENDBLK", before);
    common(end, "AcDbBlockEnd");
    blocks_.push_back({&begin, &end});
    return begin;
}

void Document::DeleteBlock(Object& block) {
    const BlockRef* ref = FindBlockRef(block);
    if (ref == nullptr) {
        throw std::invalid_argument("not the BLOCK of a block definition of this drawing");
    }
    // The name is read while the BLOCK still has its tags, as it is needed below to find the
    // record.
    const std::string name = EntryName(block);
    Object* end = ref->end;
    for (Object* o = ref->begin; o != nullptr;) {
        // The next object is read before unlinking, which takes this one out of the chain.
        Object* next = o->next_;
        Unlink(*o);
        Forget(*o);
        if (o == end) {
            break;
        }
        o = next;
    }
    blocks_.erase(blocks_.begin() + (ref - blocks_.data()));
    if (Object* record = FindTableEntry("BLOCK_RECORD", name)) {
        Unlink(*record);
        Forget(*record);
        // The record may have been the one OwnerOf remembers for model space, so it has to be
        // looked up again.
        modelOwnerKnown_ = false;
    }
}

}  // namespace velmo::dxf
