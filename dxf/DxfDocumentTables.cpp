// Sections and tables: finding and making them, table entries, layers, application ids.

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

namespace {

// Finds the sections, tables and table entries of a drawing and makes the ones it lacks, linking
// them into the document's list of objects at the usual place. The making methods build on one
// another: CreateLayer and EnsureAppId look for the entry first, then have EnsureTable supply the
// table, which has EnsureSection supply the TABLES section, and AddTableEntry fills in the entry.
// sections_ and tables_ keep the first and last object of each part, and what lies between is
// reached by walking next_. FindTableEntry remembers recent answers, so a change to a table must
// be followed by NoteTableChange.
constexpr std::string_view kSectionOrder[] = {"HEADER",   "CLASSES", "TABLES",         "BLOCKS",
                                              "ENTITIES", "OBJECTS", "THUMBNAILIMAGE", "ACDSDATA"};
constexpr std::string_view kTableOrder[] = {"VPORT", "LTYPE", "LAYER",    "STYLE",       "VIEW",
                                            "UCS",   "APPID", "DIMSTYLE", "BLOCK_RECORD"};

template <std::size_t N>
std::size_t OrderOf(const std::string_view (&order)[N], std::string_view name) {
    for (std::size_t i = 0; i < N; ++i) {
        if (EqualsIgnoreCase(order[i], name)) {
            return i;
        }
    }
    // An unlisted name ranks after the listed ones (8 for a section, 9 for a table), so nothing
    // outranks it and it is placed at the end.
    return N;
}

}  // namespace

const Document::SectionRef* Document::FindSection(std::string_view name) const {
    for (const SectionRef& s : sections_) {
        if (EqualsIgnoreCase(s.name, name)) {
            return &s;
        }
    }
    return nullptr;
}

Document::SectionRef& Document::EnsureSection(std::string_view name) {
    for (SectionRef& s : sections_) {
        if (EqualsIgnoreCase(s.name, name)) {
            return s;
        }
    }
    // The document must end with an EOF object before anything is placed, because tail_ is the
    // fallback place below. Linking before nullptr appends.
    if (tail_ == nullptr || TrimBlanks(tail_->Type()) != "EOF") {
        Object& eof = NewObject();
        eof.tags_.push_back(eof.MakeTag(gc::kStructure, "EOF"));
        LinkBefore(eof, nullptr);
    }
    // Before the first section that comes later in the usual order, else before EOF.
    const std::size_t order = OrderOf(kSectionOrder, name);
    Object* before = tail_;
    for (const SectionRef& s : sections_) {
        // TABLES ranks 2: with HEADER (0) and ENTITIES (4) present, the search passes HEADER and
        // stops at ENTITIES.
        if (OrderOf(kSectionOrder, s.name) > order) {
            before = s.begin;
            break;
        }
    }
    Object& begin = NewObject();
    begin.tags_.push_back(begin.MakeTag(gc::kStructure, "SECTION"));
    begin.tags_.push_back(begin.MakeTag(gc::kName, name));
    LinkBefore(begin, before);
    Object& end = NewObject();
    end.tags_.push_back(end.MakeTag(gc::kStructure, "ENDSEC"));
    // Both objects are linked before the same one, so ENDSEC, linked second, lands right behind
    // SECTION.
    LinkBefore(end, before);
    sections_.push_back({std::string(name), &begin, &end});
    return sections_.back();
}

Object& Document::EnsureHeader() {
    if (header_ == nullptr) {
        // Header variables are tags of the SECTION object itself, so the section's first object
        // serves as the header.
        header_ = EnsureSection("HEADER").begin;
    }
    return *header_;
}

const Document::TableRef* Document::FindTable(std::string_view name) const {
    for (const TableRef& t : tables_) {
        if (EqualsIgnoreCase(t.name, name)) {
            return &t;
        }
    }
    return nullptr;
}

Document::TableRef& Document::EnsureTable(std::string_view name) {
    for (TableRef& t : tables_) {
        if (EqualsIgnoreCase(t.name, name)) {
            return t;
        }
    }
    const SectionRef& section = EnsureSection("TABLES");
    const std::size_t order = OrderOf(kTableOrder, name);
    Object* before = section.end;
    // Walks the objects and not tables_, so the place follows the order in the drawing. Entries
    // and nameless tables are passed over; a new APPID (6) stops at DIMSTYLE (7), or at ENDSEC
    // when no later table exists.
    for (Object* o = section.begin->next_; o != nullptr && o != section.end; o = o->next_) {
        if (TrimBlanks(o->Type()) == "TABLE") {
            const auto n = o->ReadRaw(gc::kName);
            if (n && OrderOf(kTableOrder, TrimBlanks(*n)) > order) {
                before = o;
                break;
            }
        }
    }
    Object& head = NewObject();
    head.tags_.push_back(head.MakeTag(gc::kStructure, "TABLE"));
    head.tags_.push_back(head.MakeTag(gc::kName, name));
    // The same number goes into id_ and the handle tag. kIdIsHandle sets it apart from the
    // internal ids given to objects without a handle, which are not written.
    if (UsesHandles()) {
        head.id_ = AllocateId();
        head.flags_ |= Object::kIdIsHandle;
        head.tags_.push_back(head.MakeTag(gc::kHandle, FormatHandle(head.id_)));
        Index(head);
    }
    // R12 knows neither owner tags nor subclass markers. Owner 0 means that no object owns the
    // table.
    if (!IsR12()) {
        head.tags_.push_back(head.MakeTag(gc::kOwner, "0"));
        head.tags_.push_back(head.MakeTag(gc::kSubclass, "AcDbSymbolTable"));
    }
    // The entry count, which AddTableEntry raises with each entry.
    head.tags_.push_back(head.MakeTag(gc::kFlags, "0"));
    LinkBefore(head, before);
    Object& end = NewObject();
    end.tags_.push_back(end.MakeTag(gc::kStructure, "ENDTAB"));
    LinkBefore(end, before);
    tables_.push_back({std::string(name), &head, &end});
    // A lookup made while the table was absent may have been remembered as a miss.
    NoteTableChange();
    return tables_.back();
}

Object& Document::AddTableEntry(TableRef& table, std::string_view type, std::string_view subclass,
                                std::string_view name) {
    // Placed before the table's end object, the entry comes last and is met by the walks from head
    // to end.
    Object& entry = StartObject(type, table.end);
    entry.flags_ |= Object::kTableEntry;
    if (!IsR12()) {
        // A table read from a drawing may have no handle; its entries then get no owner tag.
        if (table.head->HasHandle()) {
            entry.tags_.push_back(entry.MakeTag(gc::kOwner, FormatHandle(table.head->id_)));
        }
        entry.tags_.push_back(entry.MakeTag(gc::kSubclass, kSubclassTableRecord));
        entry.tags_.push_back(entry.MakeTag(gc::kSubclass, subclass));
    }
    // The table head's count is the number of entries; keep it so, within a 16-bit integer.
    if (auto i = table.head->FindData(gc::kFlags)) {
        const auto count = ParseInteger(table.head->ValueAt(*i));
        // A count of 3 becomes 4, and 32766 becomes 32767, where it stays. A negative or
        // unreadable count is left alone.
        if (count && *count >= 0 && *count < 32767) {
            table.head->SetValue(*i, std::to_string(*count + 1));
        }
    }
    entry.tags_.push_back(entry.MakeTag(gc::kName, name));
    NoteTableChange();
    return entry;
}

// The entries in drawing order, without the head and the end object; empty when the drawing has no
// such table. The objects still belong to the document.
std::vector<Object*> Document::TableEntries(std::string_view table) const {
    std::vector<Object*> entries;
    if (const TableRef* t = FindTable(table)) {
        for (Object* o = t->head->next_; o != nullptr && o != t->end; o = o->next_) {
            entries.push_back(o);
        }
    }
    return entries;
}

std::string Document::EntryName(const Object& entry) {
    const auto raw = entry.ReadRaw(gc::kName);
    return raw ? DecodeDxfEscapes(*raw) : std::string();
}

// Returns the first entry of that name, or nullptr. Though const, it writes to foundEntries_, so
// even lookups change shared state.
Object* Document::FindTableEntry(std::string_view table, std::string_view name) const {
    for (const FoundEntry& found : foundEntries_) {
        // A remembered answer counts only while no table has changed since, and only for the exact
        // spelling. Another spelling of the same name is searched for again and takes its own
        // slot.
        if (found.known && found.changes == tableChanges_ && found.name == name &&
            found.table == table) {
            return found.entry;
        }
    }
    Object* entry = nullptr;
    if (const TableRef* t = FindTable(table)) {
        for (Object* o = t->head->next_; o != nullptr && o != t->end; o = o->next_) {
            const auto raw = o->ReadRaw(gc::kName);
            if (raw && IsNamed(*raw, name)) {
                entry = o;
                break;
            }
        }
    }
    // The slots are filled in turn, so the oldest answer is overwritten. A miss is stored too, as
    // nullptr with known set, which spares repeated searches for an absent name.
    FoundEntry& found = foundEntries_[nextFoundEntry_];
    nextFoundEntry_ = (nextFoundEntry_ + 1) % foundEntries_.size();
    found.table.assign(table);
    found.name.assign(name);
    found.entry = entry;
    found.changes = tableChanges_;
    found.known = true;
    return entry;
}

Object& Document::CreateLayer(std::string_view name) {
    RequireName(name, "layer");
    // An existing layer is returned as it is; none of the defaults below are applied to it.
    if (Object* existing = FindLayer(name)) {
        return *existing;
    }
    // Asked for before the table or the entry is made, so that a refusal leaves no half-made
    // layer.
    RequireHandles(2);  // the entry, and the table when the drawing has none
    // Linetype and plot style as the layer "0" has them, so that the new layer refers to
    // objects the drawing holds.
    // The continuous linetype spelled as the drawing spells it.
    const Object* layer0 = FindLayer("0");
    std::string linetype = "CONTINUOUS";
    std::vector<std::string_view> spellings;
    if (auto lt0 = layer0 ? layer0->ReadRaw(gc::kLinetype) : std::nullopt) {
        spellings.push_back(TrimBlanks(*lt0));
    }
    for (Object* lt : TableEntries("LTYPE")) {
        if (auto name = lt->ReadRaw(gc::kName)) {
            spellings.push_back(TrimBlanks(*name));
        }
    }
    for (std::string_view s : spellings) {
        // There is no break, so the last match wins and a spelling in the LTYPE table outranks
        // that of layer "0". With "CONTINUOUS" on layer "0" and "Continuous" in the table, the
        // result is "Continuous"; a layer "0" set to "DASHED" has no effect.
        if (EqualsIgnoreCase(s, "CONTINUOUS")) {
            linetype = std::string(s);
        }
    }
    Object& layer = AddTableEntry(EnsureTable("LAYER"), "LAYER", "AcDbLayerTableRecord", name);
    layer.tags_.push_back(layer.MakeTag(gc::kFlags, "0"));
    layer.tags_.push_back(layer.MakeTag(gc::kColor, "7"));
    layer.tags_.push_back(layer.MakeTag(gc::kLinetype, linetype));
    if (!IsR12() && layer0 != nullptr) {
        if (auto weight = layer0->ReadInteger(gc::kLineweight)) {
            layer.tags_.push_back(layer.MakeTag(gc::kLineweight, std::to_string(*weight)));
        }
        for (int code : {gc::kPlotStyle, gc::kMaterial}) {
            // A value that does not parse as a handle is left out instead of being copied.
            if (auto h = layer0->ReadRaw(code); h && ParseHandle(*h)) {
                layer.tags_.push_back(layer.MakeTag(code, FormatHandle(*ParseHandle(*h))));
            }
        }
    }
    return layer;
}

// Extended data may only name an application listed in the APPID table, so WriteXData calls this
// before it attaches any.
Object& Document::EnsureAppId(std::string_view application) {
    RequireName(application, "application");
    if (Object* existing = FindTableEntry("APPID", application)) {
        return *existing;
    }
    RequireHandles(2);
    Object& app =
        AddTableEntry(EnsureTable("APPID"), "APPID", "AcDbRegAppTableRecord", application);
    app.tags_.push_back(app.MakeTag(gc::kFlags, "0"));
    return app;
}

}  // namespace velmo::dxf
