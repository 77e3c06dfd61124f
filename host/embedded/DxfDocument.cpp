/*
 * Keeps a DXF drawing as one linked list of objects, an object being a run of group-code tags, and
 * reads, edits and creates entities, tables, blocks, header variables and extended data on it.
 * Sections, tables and blocks are remembered as pairs of opening and closing object, and new
 * content is linked before the closing one. Methods that create something check their arguments
 * first, then go through StartObject, which gives the id, raises $HANDSEED and links the object;
 * the tags are appended after that in file order. Tag texts live in chunks the document owns, so
 * tags hold plain pointers.
 */
#include "host/embedded/DxfDocument.h"

#include "host/TextEncoding.h"
#include "host/embedded/DxfText.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace velmo::dxf {

namespace {

constexpr std::size_t kChunkSize = 64 * 1024;
// Texts above this size get a block of their own in Store. It also bounds the waste: a chunk is
// given up with at most 8191 bytes unused, because a text of up to 8192 bytes did not fit.
constexpr std::size_t kLargeText = 8 * 1024;
// Shared target of empty values, so that a tag with an empty text still has a pointer that is not
// null and takes no chunk space.
const char kEmptyText[] = "";

constexpr std::string_view kSubclassEntity = "AcDbEntity";
constexpr std::string_view kSubclassTableRecord = "AcDbSymbolTableRecord";
constexpr std::string_view kModelSpaceName = "*Model_Space";
constexpr std::string_view kAcadApplication = "ACAD";

// An application group opens with a text such as "{ACAD_REACTORS" and closes with "}" under the
// same group code. Its tags belong to the application, so a search of the object's own data has to
// step over them.
bool IsAppDataStart(const Tag& t) {
    return t.code == gc::kAppData && t.size > 0 && t.text[0] == '{';
}

bool IsAppDataEnd(const Tag& t) {
    return t.code == gc::kAppData && t.size > 0 && t.text[0] == '}';
}

// What a value may hold so that it is written and read back the same: no line break (a CR only
// inside), no NUL (binary DXF ends its texts with one), well-formed UTF-8.
bool IsStorableValue(std::string_view v) {
    // A lone CR at the end would merge with the line end of a text file and be lost on reading,
    // while a CR further inside survives. The empty text passes; the test for it also keeps back()
    // from being called on it.
    return v.find('\n') == std::string_view::npos && v.find('\0') == std::string_view::npos &&
           (v.empty() || v.back() != '\r') && IsValidUtf8(v);
}

// Extended data and embedded objects reuse group codes with other meanings, so the object's own
// data ends at the first of either.
bool IsDataEnd(const Tag& t) {
    return t.code == gc::kXDataApplication || t.code == gc::kEmbeddedObject;
}

// Infinity and NaN have no DXF number form. Callers check before they start an object, so that a
// throw leaves no half-built entity in the list.
void RequireFinite(double v) {
    if (!std::isfinite(v)) {
        throw std::invalid_argument("a drawing cannot hold a number that is not finite");
    }
}

void RequireFinite(const Point3& p) {
    for (double v : p) {
        RequireFinite(v);
    }
}

// Checked before an entity is started, so that a refused text leaves nothing half made.
void RequireStorable(std::string_view value) {
    if (!IsStorableValue(value)) {
        throw std::invalid_argument(
            "a DXF value is UTF-8 text on one line, without NUL and not ending in CR");
    }
}

// Table and block names: not empty, on one line, without the characters DXF names exclude.
void RequireName(std::string_view name, const char* what) {
    // The asterisk is among the refused characters, so layout and anonymous blocks such as
    // *Model_Space cannot be made through CreateBlock. OwnerOf may therefore keep its cached
    // model-space owner when a block is created.
    if (name.empty() || name.find_first_of("<>/\\\":;?*|=`\r\n") != std::string_view::npos ||
        !IsValidUtf8(name)) {
        throw std::invalid_argument(std::string("invalid ") + what + " name: \"" +
                                    std::string(name) + "\"");
    }
}

// The usual order of sections in a DXF file. EnsureSection compares positions in it to place a
// section the drawing lacks.
constexpr std::string_view kSectionOrder[] = {"HEADER",   "CLASSES", "TABLES",         "BLOCKS",
                                              "ENTITIES", "OBJECTS", "THUMBNAILIMAGE", "ACDSDATA"};
constexpr std::string_view kTableOrder[] = {"VPORT", "LTYPE", "LAYER",    "STYLE",       "VIEW",
                                            "UCS",   "APPID", "DIMSTYLE", "BLOCK_RECORD"};

// Gives the position of a name in one of the order lists, ignoring case. An unknown name gives N,
// which is greater than the position of a known one, so known content goes before unknown content
// and an unknown name itself goes last.
template <std::size_t N>
std::size_t OrderOf(const std::string_view (&order)[N], std::string_view name) {
    for (std::size_t i = 0; i < N; ++i) {
        if (EqualsIgnoreCase(order[i], name)) {
            return i;
        }
    }
    return N;
}

// Group codes of header variables by the kind of their value.
constexpr int kHeaderText = 1;
constexpr int kHeaderName = 2;
constexpr int kHeaderLinetype = 6;
constexpr int kHeaderStyle = 7;
constexpr int kHeaderLayer = 8;
constexpr int kHeaderPoint = 10;
constexpr int kHeaderReal = 40;
constexpr int kHeaderAngle = 50;
constexpr int kHeaderColor = 62;
constexpr int kHeaderInteger = 70;

// The group code a header variable normally has, for variables added to a header.
int HeaderCodeOf(std::string_view name, const Value& value) {
    // Names in the table get their listed code whatever type the value has; WriteHeaderVar then
    // converts the value or refuses it. For other names the code follows from the type: text 1,
    // integer 70, real 40, point 10. So the integer 1 for $DIMSCALE gives code 40 and is written
    // as a real.
    struct Known {
        std::string_view name;
        int code;
    };
    static constexpr Known kKnown[] = {
        {"$CLAYER", kHeaderLayer},      {"$ANGBASE", kHeaderAngle},  {"$ANGDIR", kHeaderInteger},
        {"$AUNITS", kHeaderInteger},    {"$AUPREC", kHeaderInteger}, {"$DIMASZ", kHeaderReal},
        {"$DIMSCALE", kHeaderReal},     {"$DIMLDRBLK", kHeaderText}, {"$DIMSTYLE", kHeaderName},
        {"$SNAPMODE", kHeaderInteger},  {"$EXTMIN", kHeaderPoint},   {"$EXTMAX", kHeaderPoint},
        {"$LIMMIN", kHeaderPoint},      {"$LIMMAX", kHeaderPoint},   {"$INSBASE", kHeaderPoint},
        {"$CELTYPE", kHeaderLinetype},  {"$CECOLOR", kHeaderColor},  {"$TEXTSTYLE", kHeaderStyle},
        {"$TEXTSIZE", kHeaderReal},     {"$LUNITS", kHeaderInteger}, {"$LUPREC", kHeaderInteger},
        {"$ORTHOMODE", kHeaderInteger}, {"$OSMODE", kHeaderInteger}, {"$HANDLING", kHeaderInteger},
    };
    for (const Known& k : kKnown) {
        if (EqualsIgnoreCase(k.name, name)) {
            return k.code;
        }
    }
    if (std::holds_alternative<std::string>(value)) {
        return kHeaderText;
    }
    if (std::holds_alternative<std::int64_t>(value)) {
        return kHeaderInteger;
    }
    return std::holds_alternative<double>(value) ? kHeaderReal : kHeaderPoint;
}

}  // namespace

ReadError::ReadError(const std::string& message, std::size_t line)
    : std::runtime_error(line > 0 ? "DXF line " + std::to_string(line) + ": " + message
                                  : "DXF: " + message),
      line_(line) {}

// ---------------------------------------------------------------------------------------------
// Object

Object::Object(Document& doc, PassKey) : doc_(&doc) {}

// The value is given as stored, possibly with blanks around it, so callers that compare it trim it
// first. It is empty for an object without tags or one that does not begin with a structure tag.
std::string_view Object::Type() const {
    if (tags_.empty() || tags_.front().code != gc::kStructure) {
        return {};
    }
    return tags_.front().Value();
}

// Index of the first tag of extended data or of an embedded object, or the number of tags when
// there is neither. New ordinary tags must go in before this index, or FindData would not see
// them. The search starts at 1 because tag 0 is the structure tag.
std::size_t Object::DataEnd() const {
    for (std::size_t i = 1; i < tags_.size(); ++i) {
        if (IsDataEnd(tags_[i])) {
            return i;
        }
    }
    return tags_.size();
}

// Finds the first tag with the code in the object's own data, skipping application groups. With
// the tags 0 LINE, 5, 102 {X, 330, 102 }, 330, a search for 330 gives index 5 and not 3. The start
// index must not lie inside a group, since the tags of that group would then be taken for data.
std::optional<std::size_t> Object::FindData(int code, std::size_t from) const {
    for (std::size_t i = std::max<std::size_t>(from, 1); i < tags_.size(); ++i) {
        const Tag& t = tags_[i];
        if (IsDataEnd(t)) {
            break;
        }
        if (IsAppDataStart(t)) {
            // Stops one before the closing tag; the increment after the loop steps onto it and the
            // one of the for loop steps past it. A group without a closing tag ends at the end of
            // the data instead of running on into the extended data.
            while (i + 1 < tags_.size() && !IsAppDataEnd(tags_[i + 1]) &&
                   !IsDataEnd(tags_[i + 1])) {
                ++i;
            }
            ++i;
            continue;
        }
        if (t.code == code) {
            return i;
        }
    }
    return std::nullopt;
}

// Occurrences count from 0, which tells apart markers that an object repeats: a TEXT has AcDbText
// twice, and occurrence 1 is the second. A name that is there fewer times than asked for gives no
// index.
std::optional<std::size_t> Object::FindSubclass(std::string_view name, int occurrence) const {
    int seen = 0;
    // The search resumes after the previous marker, and a failed search becomes the tag count,
    // which ends the loop.
    for (std::size_t i = 1; (i = FindData(gc::kSubclass, i).value_or(tags_.size())) < tags_.size();
         ++i) {
        // The counter rises only when the name matches, because the comparison after the && is not
        // evaluated otherwise.
        if (TrimBlanks(tags_[i].Value()) == name && seen++ == occurrence) {
            return i;
        }
    }
    return std::nullopt;
}

std::optional<std::string_view> Object::ReadRaw(int code) const {
    if (auto i = FindData(code)) {
        return tags_[*i].Value();
    }
    return std::nullopt;
}

// No value comes back both when the tag is missing and when its text does not read as a number; a
// caller that must tell the two apart has to use FindData.
std::optional<double> Object::ReadDouble(int code) const {
    if (auto i = FindData(code)) {
        return ParseDouble(tags_[*i].Value());
    }
    return std::nullopt;
}

std::optional<std::int64_t> Object::ReadInteger(int code) const {
    if (auto i = FindData(code)) {
        return ParseInteger(tags_[*i].Value());
    }
    return std::nullopt;
}

// X and Y are required, while a missing or unreadable Z counts as 0, as for a 2D point. The
// coordinates are looked up separately by code, so for a code that repeats, such as the vertices
// of a polyline, this gives the first point.
std::optional<Point3> Object::ReadPoint(int code) const {
    const auto x = ReadDouble(code);
    const auto y = ReadDouble(code + kPointYOffset);
    if (!x || !y) {
        return std::nullopt;
    }
    return Point3{*x, *y, ReadDouble(code + kPointZOffset).value_or(0.0)};
}

// Lists the indexes of the object's own data: neither the structure tag, nor application groups
// with their two markers, nor anything from DataEnd on. The walk must skip the same tags as
// FindData, or the two would disagree on what belongs to the object. Inserting or erasing tags
// makes the indexes stale.
std::vector<std::size_t> Object::DataIndexes() const {
    std::vector<std::size_t> indexes;
    const auto& tags = Tags();
    const std::size_t end = DataEnd();
    for (std::size_t i = 1; i < end; ++i) {
        if (tags[i].code == gc::kAppData && tags[i].size > 0 && tags[i].text[0] == '{') {
            while (i + 1 < end && !(tags[i + 1].code == gc::kAppData && tags[i + 1].size > 0 &&
                                    tags[i + 1].text[0] == '}')) {
                ++i;
            }
            ++i;
            continue;
        }
        indexes.push_back(i);
    }
    return indexes;
}

// Turns a text into a tag and is the gate for values given by callers: it checks the code, the
// text and, for numeric codes, that the text reads as a number. The checks come before Store, so a
// refused value takes no storage. The tag does not own its text, which stays in the document's
// chunks.
Tag Object::MakeTag(int code, std::string_view utf8) const {
    if (!IsValidGroupCode(code)) {
        throw std::invalid_argument("invalid group code " + std::to_string(code));
    }
    if (!IsStorableValue(utf8)) {
        throw std::invalid_argument(
            "a DXF value is UTF-8 text on one line, without NUL and not ending in CR");
    }
    // A file with a number that does not read as one would not load again.
    const ValueType type = TypeOfCode(code);
    if ((type == ValueType::kDouble && !ParseDouble(utf8)) ||
        (IsIntegerType(type) && !ParseInteger(utf8))) {
        throw std::invalid_argument("group code " + std::to_string(code) +
                                    " takes a number, not \"" + std::string(utf8) + "\"");
    }
    Tag tag;
    const std::string_view stored = doc_->Store(utf8);
    tag.text = stored.data();
    tag.size = static_cast<std::uint32_t>(stored.size());
    tag.code = static_cast<std::int16_t>(code);
    // One byte of 0x80 or above is enough to mark the value as holding more than ASCII, so the
    // scan stops there.
    for (char c : utf8) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            tag.flags |= tagflag::kNonAscii;
            break;
        }
    }
    return tag;
}

// Replaces the value under the same group code. The layout bits belong to the tag's place in the
// file and not to its value, and MakeTag does not set them, so they are carried over. The old text
// stays in storage, and views taken of it earlier remain readable.
void Object::SetValue(std::size_t i, std::string_view utf8) {
    Tag& t = tags_.at(i);
    const std::uint16_t layout = t.flags & tagflag::kLayoutMask;
    t = MakeTag(t.code, utf8);
    t.flags |= layout;
}

void Object::InsertTag(std::size_t pos, int code, std::string_view utf8) {
    if (pos > tags_.size()) {
        throw std::out_of_range("tag position beyond the object");
    }
    // Made before the insertion, so that an invalid code or value throws while the object is
    // unchanged.
    const Tag tag = MakeTag(code, utf8);
    tags_.insert(tags_.begin() + static_cast<std::ptrdiff_t>(pos), tag);
}

void Object::EraseTags(std::size_t first, std::size_t count) {
    // Compares the count with what is left after first, because first + count could wrap round for
    // a very large count.
    if (first > tags_.size() || count > tags_.size() - first) {
        throw std::out_of_range("tag range beyond the object");
    }
    tags_.erase(tags_.begin() + static_cast<std::ptrdiff_t>(first),
                tags_.begin() + static_cast<std::ptrdiff_t>(first + count));
}

// Tells where a new tag of a subclass goes: at the end of that subclass's part, before the next
// marker or the end of the data. With markers AcDbEntity at 2 and AcDbLine at 4, a tag for
// AcDbEntity goes to index 4. An empty or unknown subclass gives the end of the data. The call may
// itself insert a marker, so indexes taken before it can be stale.
std::size_t Object::InsertionIndex(std::string_view subclass, int occurrence) {
    if (subclass.empty()) {
        return DataEnd();
    }
    if (auto s = FindSubclass(subclass, occurrence)) {
        const std::size_t next = FindData(gc::kSubclass, *s + 1).value_or(DataEnd());
        return next;
    }
    // When the preceding occurrence exists, the wanted one is added as a new marker at the end of
    // the data and the tag goes right behind it. R12 has no subclass markers, so there the tag
    // just joins the data.
    if (!doc_->IsR12() && occurrence > 0 && FindSubclass(subclass, occurrence - 1)) {
        const std::size_t end = DataEnd();
        InsertTag(end, gc::kSubclass, subclass);
        return end + 1;
    }
    return DataEnd();
}

// Changes the first tag with the code wherever it stands in the object's data; subclass and
// occurrence matter only for placing a tag that is missing.
void Object::WriteRaw(int code, std::string_view utf8, std::string_view subclass, int occurrence) {
    if (auto i = FindData(code)) {
        SetValue(*i, utf8);
    } else {
        // Made before InsertionIndex is called, because that call can add a subclass marker, which
        // a refused value would leave behind without content.
        const Tag tag = MakeTag(code, utf8);
        const std::size_t pos = InsertionIndex(subclass, occurrence);
        tags_.insert(tags_.begin() + static_cast<std::ptrdiff_t>(pos), tag);
    }
}

void Object::WriteDouble(int code, double value, std::string_view subclass, int occurrence) {
    WriteRaw(code, FormatDouble(value), subclass, occurrence);
}

void Object::WriteInteger(int code, std::int64_t value, std::string_view subclass, int occurrence) {
    WriteRaw(code, std::to_string(value), subclass, occurrence);
}

// Writes three coordinates as a group that stays together. All of them are checked and formatted
// before the first tag changes, so a bad number cannot leave a point half updated.
void Object::WritePoint(int code, const Point3& value, std::string_view subclass, int occurrence) {
    RequireFinite(value);
    const std::string x = FormatDouble(value[0]);
    const std::string y = FormatDouble(value[1]);
    const std::string z = FormatDouble(value[2]);
    auto ix = FindData(code);
    if (!ix) {
        const std::size_t pos = InsertionIndex(subclass, occurrence);
        InsertTag(pos, code, x);
        InsertTag(pos + 1, code + kPointYOffset, y);
        InsertTag(pos + 2, code + kPointZOffset, z);
        return;
    }
    SetValue(*ix, x);
    // Looked up after X is written and again for Z below, because an insertion shifts the indexes
    // behind it. A missing Y goes right after X, where readers of DXF expect it.
    auto iy = FindData(code + kPointYOffset);
    if (iy) {
        SetValue(*iy, y);
    } else {
        iy = *ix + 1;
        InsertTag(*iy, code + kPointYOffset, y);
    }
    if (auto iz = FindData(code + kPointZOffset)) {
        // A point stored without Z stays two-dimensional as long as the new Z is 0; the tag is
        // added when it carries something.
        SetValue(*iz, z);
    } else if (value[2] != 0.0) {
        InsertTag(*iy + 1, code + kPointZOffset, z);
    }
}

// ---------------------------------------------------------------------------------------------
// EntityRange

EntityRange::Iterator::Iterator(Object* cur, Object* last, bool skipPaper)
    : cur_(cur), last_(last), skipPaper_(skipPaper) {
    Settle();
}

// Moves on from the current object even if that has been unlinked, since it keeps its link to the
// next one. It must not be called on an iterator at its end: the link of the closing object leads
// out of the range, and there is no object to follow at null.
EntityRange::Iterator& EntityRange::Iterator::operator++() {
    cur_ = cur_->Next();
    Settle();
    return *this;
}

// Brings the iterator to the next object it may show, starting with the current one. VERTEX,
// ATTRIB and SEQEND objects are passed over because they belong to the entity before them, and
// paper-space entities when the range asks for it. The constructor needs this too, as the first
// object may be one to skip.
void EntityRange::Iterator::Settle() {
    while (cur_ != nullptr && cur_ != last_ &&
           (cur_->IsSubEntity() || (skipPaper_ && cur_->IsPaperSpace()))) {
        cur_ = cur_->Next();
    }
}

// ---------------------------------------------------------------------------------------------
// Document: storage, ids

Document::Document() = default;
Document::~Document() = default;

// Copies a text into memory that stays in place while the document lives, which is what lets tags
// hold bare pointers. Storage only grows: a replaced value keeps its bytes. An empty text uses the
// shared constant instead.
std::string_view Document::Store(std::string_view text) {
    if (text.empty()) {
        return std::string_view(kEmptyText, 0);
    }
    // A tag keeps its size in 32 bits, so a longer text would be cut without notice.
    if (text.size() > 0xFFFFFFFFu) {
        throw std::length_error("DXF value too long");
    }
    char* dst = nullptr;
    // The current chunk is left as it is, so its free space still serves the next small texts.
    if (text.size() > kLargeText) {
        chunks_.push_back(std::unique_ptr<char[]>(new char[text.size()]));
        dst = chunks_.back().get();
    } else {
        // A text is not split over chunks. With 60000 of the 65536 bytes used, 5536 are left, so a
        // text of 6000 bytes starts a new chunk and the rest of the old one stays empty.
        if (text.size() > chunkLeft_) {
            chunks_.push_back(std::unique_ptr<char[]>(new char[kChunkSize]));
            chunkPos_ = chunks_.back().get();
            chunkLeft_ = kChunkSize;
        }
        dst = chunkPos_;
        chunkPos_ += text.size();
        chunkLeft_ -= text.size();
    }
    std::memcpy(dst, text.data(), text.size());
    return std::string_view(dst, text.size());
}

// The object starts with no tags and outside the list. Callers hold references to earlier objects
// while they make more, so the container must not move its elements when it grows.
Object& Document::NewObject() {
    return objects_.emplace_back(*this, Object::PassKey{});
}

// Puts the object in front of another one, or at the end of the list for null. Several objects
// linked one after another before the same object end up in the order of the calls, which is how
// BLOCK and ENDBLK or a POLYLINE and its vertices come out in sequence.
void Document::LinkBefore(Object& object, Object* before) {
    if (before == nullptr) {
        object.prev_ = tail_;
        object.next_ = nullptr;
        if (tail_ != nullptr) {
            tail_->next_ = &object;
        } else {
            head_ = &object;
        }
        tail_ = &object;
        return;
    }
    object.next_ = before;
    object.prev_ = before->prev_;
    if (before->prev_ != nullptr) {
        before->prev_->next_ = &object;
    } else {
        head_ = &object;
    }
    before->prev_ = &object;
}

// The unlinked object keeps its own links, so that an iterator standing on it still finds
// the objects after it.
void Document::Unlink(Object& object) {
    // A second call must do nothing: the links the object kept may be out of date by then and
    // would damage the list if they were used again.
    if (object.IsDeleted()) {
        return;
    }
    object.flags_ |= Object::kDeleted;
    if (object.prev_ != nullptr) {
        // With no previous object it is either the head or was not linked at all, and the
        // comparison keeps an object that was not linked from clearing the head. The tail below is
        // treated alike.
        object.prev_->next_ = object.next_;
    } else if (head_ == &object) {
        head_ = object.next_;
    }
    if (object.next_ != nullptr) {
        object.next_->prev_ = object.prev_;
    } else if (tail_ == &object) {
        tail_ = object.prev_;
    }
}

void Document::Forget(Object& object) {
    auto it = byId_.find(object.id_);
    // Two objects can carry the same handle, and then only the first is in the index. Removing the
    // second must not take away the entry of the first.
    if (it != byId_.end() && it->second == &object) {
        byId_.erase(it);
    }
}

void Document::Index(Object& object) {
    // Id 0 means that the object has none. emplace leaves an existing entry alone, so the first
    // object with a handle keeps it when a later one repeats it.
    if (object.id_ != 0) {
        byId_.emplace(object.id_, &object);
    }
}

Object* Document::FindById(std::uint64_t id) const {
    auto it = byId_.find(id);
    return it == byId_.end() ? nullptr : it->second;
}

Object* Document::FindByHandle(std::string_view hexHandle) const {
    const auto id = ParseHandle(hexHandle);
    if (!id) {
        return nullptr;
    }
    Object* o = FindById(*id);
    // Ids given for internal use share the index with handles, so a number that matches such an id
    // is not reported as a handle of the drawing.
    return (o != nullptr && o->HasHandle()) ? o : nullptr;
}

// Releases from 1012 on always carry handles; an older drawing does if its file has them. Without
// handles new objects still get an id, but no handle tag.
bool Document::UsesHandles() const {
    return info_.release >= 1012 || handlesInFile_;
}

namespace {
// $HANDSEED stays above every handle, so the largest handle given is one below the largest a
// file can hold.
constexpr std::uint64_t kHandleLimit = std::numeric_limits<std::uint64_t>::max();
}  // namespace

// Throws before anything is made when fewer than count handles are left. Methods that create
// several objects call it with their total, so that running out halfway cannot leave part of a
// block or polyline. With nextId_ one below the limit, one handle can still be given, and
// $HANDSEED then becomes the limit itself.
void Document::RequireHandles(std::size_t count) {
    if (!UsesHandles() || kHandleLimit - nextId_ >= count) {
        return;
    }
    ranOutOfHandles_ = true;
    throw HandlesUsedUp("the drawing has no handles left for new objects ($HANDSEED " +
                        FormatHandle(nextId_) + ")");
}

std::uint64_t Document::AllocateId() {
    if (!UsesHandles()) {
        return InternalId();
    }
    // Numbers already in the index are skipped, since the file's seed may lie below handles in
    // use. With 20 and 21 taken and nextId_ at 20 (hexadecimal), the new handle is 22 and the seed
    // becomes 23.
    while (nextId_ < kHandleLimit && byId_.contains(nextId_)) {
        ++nextId_;
    }
    RequireHandles(1);
    const std::uint64_t id = nextId_++;
    // Must follow the increment, because the seed is the next free handle and has to stay above
    // the one just given.
    RaiseHandseed();
    return id;
}

// Gives an id to an object that has no handle of its own. It uses the same counter as handles but
// neither writes $HANDSEED nor fails when the numbers run out.
std::uint64_t Document::InternalId() {
    while (nextId_ < kHandleLimit && byId_.contains(nextId_)) {
        ++nextId_;
    }
    if (nextId_ < kHandleLimit) {
        return nextId_++;
    }
    // No new handle can be given any more, so any unused number will do.
    std::uint64_t id = 1;
    while (byId_.contains(id)) {
        ++id;
    }
    return id;
}

// Writes nextId_ into $HANDSEED. A drawing without a header gets none for this, while a header
// without the variable has it appended with its value.
void Document::RaiseHandseed() {
    if (header_ == nullptr) {
        return;
    }
    const std::string seed = FormatHandle(nextId_);
    if (auto i = FindHeaderVar("$HANDSEED")) {
        auto& tags = header_->tags_;
        if (*i + 1 < tags.size() && tags[*i + 1].code == gc::kHandle) {
            header_->SetValue(*i + 1, seed);
        } else {
            // A seed without its handle tag, or with another group code, gets a proper one.
            if (*i + 1 < tags.size() && tags[*i + 1].code != gc::kHeaderVariable) {
                header_->EraseTags(*i + 1, 1);
            }
            header_->InsertTag(*i + 1, gc::kHandle, seed);
        }
        return;
    }
    header_->tags_.push_back(header_->MakeTag(gc::kHeaderVariable, "$HANDSEED"));
    header_->tags_.push_back(header_->MakeTag(gc::kHandle, seed));
}

// First step in making an entity or table entry: structure tag, id, handle tag when handles are
// used, index and list. The caller then appends the remaining tags in order. AllocateId may throw,
// but that happens before the object is indexed or linked, so the drawing's list stays as it was.
Object& Document::StartObject(std::string_view type, Object* before) {
    Object& o = NewObject();
    o.tags_.push_back(o.MakeTag(gc::kStructure, type));
    o.id_ = AllocateId();
    if (UsesHandles()) {
        o.flags_ |= Object::kIdIsHandle;
        o.tags_.push_back(o.MakeTag(gc::kHandle, FormatHandle(o.id_)));
    }
    Index(o);
    LinkBefore(o, before);
    return o;
}

// ---------------------------------------------------------------------------------------------
// Sections, tables, header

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
    // The new section goes before the tail by default, so the tail has to be the EOF object; a
    // drawing without one, such as an empty one, gets it here.
    if (tail_ == nullptr || TrimBlanks(tail_->Type()) != "EOF") {
        Object& eof = NewObject();
        eof.tags_.push_back(eof.MakeTag(gc::kStructure, "EOF"));
        LinkBefore(eof, nullptr);
    }
    // Before the first section that comes later in the usual order, else before EOF.
    const std::size_t order = OrderOf(kSectionOrder, name);
    Object* before = tail_;
    for (const SectionRef& s : sections_) {
        if (OrderOf(kSectionOrder, s.name) > order) {
            before = s.begin;
            break;
        }
    }
    Object& begin = NewObject();
    begin.tags_.push_back(begin.MakeTag(gc::kStructure, "SECTION"));
    begin.tags_.push_back(begin.MakeTag(gc::kName, name));
    // SECTION and ENDSEC are both linked before the same object, so they come out next to each
    // other in that order. The references kept in sections_ are what later calls use to add
    // content between them.
    LinkBefore(begin, before);
    Object& end = NewObject();
    end.tags_.push_back(end.MakeTag(gc::kStructure, "ENDSEC"));
    LinkBefore(end, before);
    sections_.push_back({std::string(name), &begin, &end});
    return sections_.back();
}

Object& Document::EnsureHeader() {
    if (header_ == nullptr) {
        header_ = EnsureSection("HEADER").begin;
    }
    return *header_;
}

// Returns null for a table the drawing does not have. The pointer goes into tables_ and must not
// be kept over a call that adds a table.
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
    // The reference goes into sections_ and is valid here because no further section is made
    // before its last use.
    const SectionRef& section = EnsureSection("TABLES");
    const std::size_t order = OrderOf(kTableOrder, name);
    Object* before = section.end;
    // Walks the objects of the section to find the first table that comes later in the usual
    // order. For a new LAYER table in a drawing with LTYPE and STYLE that is STYLE. If there is
    // none, the table goes before the ENDSEC.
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
    if (UsesHandles()) {
        head.id_ = AllocateId();
        head.flags_ |= Object::kIdIsHandle;
        head.tags_.push_back(head.MakeTag(gc::kHandle, FormatHandle(head.id_)));
        Index(head);
    }
    if (!IsR12()) {
        head.tags_.push_back(head.MakeTag(gc::kOwner, "0"));
        head.tags_.push_back(head.MakeTag(gc::kSubclass, "AcDbSymbolTable"));
    }
    // The number of entries starts at 0 under this code, and AddTableEntry raises it with each
    // entry it adds.
    head.tags_.push_back(head.MakeTag(gc::kFlags, "0"));
    LinkBefore(head, before);
    Object& end = NewObject();
    end.tags_.push_back(end.MakeTag(gc::kStructure, "ENDTAB"));
    LinkBefore(end, before);
    tables_.push_back({std::string(name), &head, &end});
    return tables_.back();
}

// Starts an entry before the ENDTAB and writes its owner and the two subclass markers; name and
// further data are left to the caller, who must append them right after. R12 has neither owner nor
// markers.
Object& Document::AddTableEntry(TableRef& table, std::string_view type, std::string_view subclass) {
    Object& entry = StartObject(type, table.end);
    if (!IsR12()) {
        if (table.head->HasHandle()) {
            entry.tags_.push_back(entry.MakeTag(gc::kOwner, FormatHandle(table.head->id_)));
        }
        entry.tags_.push_back(entry.MakeTag(gc::kSubclass, kSubclassTableRecord));
        entry.tags_.push_back(entry.MakeTag(gc::kSubclass, subclass));
    }
    // The table head's count is the number of entries; keep it so, within a 16-bit integer.
    if (auto i = table.head->FindData(gc::kFlags)) {
        const auto count = ParseInteger(table.head->ValueAt(*i));
        // A count that is missing, unreadable or negative is left alone, and 32767 stays as it is
        // because one more would not fit into 16 bits. A new table's 0 becomes 1 with its first
        // entry.
        if (count && *count >= 0 && *count < 32767) {
            table.head->SetValue(*i, std::to_string(*count + 1));
        }
    }
    return entry;
}

std::vector<Object*> Document::TableEntries(std::string_view table) const {
    std::vector<Object*> entries;
    if (const TableRef* t = FindTable(table)) {
        for (Object* o = t->head->next_; o != nullptr && o != t->end; o = o->next_) {
            entries.push_back(o);
        }
    }
    return entries;
}

// Escapes such as \U+00E4 in the stored name are turned into their characters, so the result can
// be compared with a name typed by a user. An entry without a name gives an empty text.
std::string Document::EntryName(const Object& entry) {
    const auto raw = entry.ReadRaw(gc::kName);
    return raw ? DecodeDxfEscapes(*raw) : std::string();
}

Object* Document::FindTableEntry(std::string_view table, std::string_view name) const {
    if (const TableRef* t = FindTable(table)) {
        for (Object* o = t->head->next_; o != nullptr && o != t->end; o = o->next_) {
            const auto raw = o->ReadRaw(gc::kName);
            // The name is compared both as stored and decoded, because callers pass names from the
            // file's own tags as well as names in plain UTF-8.
            if (raw && (EqualsIgnoreCase(*raw, name) || EqualsIgnoreCase(EntryName(*o), name))) {
                return o;
            }
        }
    }
    return nullptr;
}

// Returns the layer that has the name already, unchanged, so calling it twice is harmless. A new
// one gets color 7, flags 0 and the continuous linetype.
Object& Document::CreateLayer(std::string_view name) {
    RequireName(name, "layer");
    if (Object* existing = FindLayer(name)) {
        return *existing;
    }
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
    // The last match wins, so the spelling in the LTYPE table is preferred to the one on layer
    // "0". If neither has it, the upper-case default stays. The views point into document storage,
    // which later insertions do not move.
    for (std::string_view s : spellings) {
        if (EqualsIgnoreCase(s, "CONTINUOUS")) {
            linetype = std::string(s);
        }
    }
    Object& layer = AddTableEntry(EnsureTable("LAYER"), "LAYER", "AcDbLayerTableRecord");
    layer.tags_.push_back(layer.MakeTag(gc::kName, name));
    layer.tags_.push_back(layer.MakeTag(gc::kFlags, "0"));
    layer.tags_.push_back(layer.MakeTag(gc::kColor, "7"));
    layer.tags_.push_back(layer.MakeTag(gc::kLinetype, linetype));
    if (!IsR12() && layer0 != nullptr) {
        // Lineweight, plot style and material are optional: what layer "0" lacks, or holds as an
        // unreadable handle, is left out rather than filled with an invented value.
        if (auto weight = layer0->ReadInteger(gc::kLineweight)) {
            layer.tags_.push_back(layer.MakeTag(gc::kLineweight, std::to_string(*weight)));
        }
        for (int code : {gc::kPlotStyle, gc::kMaterial}) {
            if (auto h = layer0->ReadRaw(code); h && ParseHandle(*h)) {
                layer.tags_.push_back(layer.MakeTag(code, FormatHandle(*ParseHandle(*h))));
            }
        }
    }
    return layer;
}

// Extended data may be attached only under an application listed in the APPID table, so WriteXData
// calls this first. An application already listed is returned as it is.
Object& Document::EnsureAppId(std::string_view application) {
    RequireName(application, "application");
    if (Object* existing = FindTableEntry("APPID", application)) {
        return *existing;
    }
    RequireHandles(2);
    Object& app = AddTableEntry(EnsureTable("APPID"), "APPID", "AcDbRegAppTableRecord");
    app.tags_.push_back(app.MakeTag(gc::kName, application));
    app.tags_.push_back(app.MakeTag(gc::kFlags, "0"));
    return app;
}

// Index of the tag that holds the variable's name; the value is in the tags behind it, up to the
// next name. The index may be the last one, so callers check before they read the tag after it.
// Inserting or erasing header tags makes it stale.
std::optional<std::size_t> Document::FindHeaderVar(std::string_view name) const {
    if (header_ == nullptr) {
        return std::nullopt;
    }
    const auto& tags = header_->tags_;
    for (std::size_t i = 1; i < tags.size(); ++i) {
        if (tags[i].code == gc::kHeaderVariable &&
            EqualsIgnoreCase(TrimBlanks(tags[i].Value()), name)) {
            return i;
        }
    }
    return std::nullopt;
}

std::vector<std::string> Document::HeaderVarNames() const {
    std::vector<std::string> names;
    if (header_ != nullptr) {
        for (const Tag& t : header_->tags_) {
            if (t.code == gc::kHeaderVariable) {
                names.emplace_back(TrimBlanks(t.Value()));
            }
        }
    }
    return names;
}

// The group code in the file decides the type of the result, not the variable's name. A missing
// variable and a name without a value both give no value, while a number that cannot be read gives
// 0.
std::optional<Value> Document::ReadHeaderVar(std::string_view name) const {
    const auto at = FindHeaderVar(name);
    if (!at) {
        return std::nullopt;
    }
    const auto& tags = header_->tags_;
    std::size_t end = *at + 1;
    while (end < tags.size() && tags[end].code != gc::kHeaderVariable) {
        ++end;
    }
    if (end == *at + 1) {
        return std::nullopt;
    }
    const Tag& first = tags[*at + 1];
    if (IsPointCode(first.code)) {
        Point3 p{ParseDouble(first.Value()).value_or(0.0), 0.0, 0.0};
        // Y and Z are recognized by their codes within the variable's own tags, so $LIMMIN with 10
        // and 20 gives a point with Z 0.
        for (std::size_t i = *at + 2; i < end; ++i) {
            if (tags[i].code == first.code + kPointYOffset) {
                p[1] = ParseDouble(tags[i].Value()).value_or(0.0);
            } else if (tags[i].code == first.code + kPointZOffset) {
                p[2] = ParseDouble(tags[i].Value()).value_or(0.0);
            }
        }
        return p;
    }
    const ValueType type = TypeOfCode(first.code);
    if (type == ValueType::kDouble) {
        return ParseDouble(first.Value()).value_or(0.0);
    }
    if (IsIntegerType(type)) {
        return ParseInteger(first.Value()).value_or(0);
    }
    if (type == ValueType::kString) {
        return DecodeDxfEscapes(first.Value());
    }
    return std::string(first.Value());
}

// Sets a header variable, with two paths: one for a variable that is missing or has no value tag,
// where HeaderCodeOf chooses the code, and one for a variable with a value, whose code in the file
// is kept. Name and numbers are checked before the header is made if it is missing. The drawing's
// version, code page and handle seed are refused.
void Document::WriteHeaderVar(std::string_view name, const Value& value) {
    if (EqualsIgnoreCase(name, "$ACADVER") || EqualsIgnoreCase(name, "$DWGCODEPAGE") ||
        EqualsIgnoreCase(name, "$HANDSEED")) {
        throw std::invalid_argument(std::string(name) + " is kept by the drawing itself");
    }
    if (name.size() < 2 || name[0] != '$' || !IsValidUtf8(name) ||
        name.find_first_of(" \t\r\n") != std::string_view::npos) {
        throw std::invalid_argument("invalid header variable name: " + std::string(name));
    }
    if (const double* d = std::get_if<double>(&value)) {
        RequireFinite(*d);
    } else if (const Point3* p = std::get_if<Point3>(&value)) {
        RequireFinite(*p);
    }
    Object& header = EnsureHeader();
    auto& tags = header.tags_;
    const auto at = FindHeaderVar(name);
    if (!at || *at + 1 >= tags.size() || tags[*at + 1].code == gc::kHeaderVariable) {
        // A name that stands without a value gets the value right behind it, and a new variable is
        // appended as name and value. Hence the value goes to pos in the first case and to pos + 1
        // in the second.
        const std::size_t pos = at ? *at + 1 : tags.size();
        if (!at) {
            header.InsertTag(pos, gc::kHeaderVariable, name);
        }
        const std::size_t valuePos = at ? pos : pos + 1;
        const int code = HeaderCodeOf(name, value);
        if (const Point3* p = std::get_if<Point3>(&value)) {
            header.InsertTag(valuePos, code, FormatDouble((*p)[0]));
            header.InsertTag(valuePos + 1, code + kPointYOffset, FormatDouble((*p)[1]));
            header.InsertTag(valuePos + 2, code + kPointZOffset, FormatDouble((*p)[2]));
            return;
        }
        // Through the path below, which checks the value against the code.
        const ValueType type = TypeOfCode(code);
        std::string text;
        if (const std::string* s = std::get_if<std::string>(&value)) {
            if (type != ValueType::kString && type != ValueType::kHandle) {
                throw std::invalid_argument(std::string(name) + " takes a number");
            }
            text = *s;
        } else if (const std::int64_t* i = std::get_if<std::int64_t>(&value)) {
            if (type == ValueType::kDouble) {
                text = FormatDouble(static_cast<double>(*i));
            } else if (IsIntegerType(type)) {
                text = std::to_string(*i);
            } else {
                throw std::invalid_argument(std::string(name) + " takes a text");
            }
        } else {
            const double d = std::get<double>(value);
            if (type == ValueType::kDouble) {
                // A real is taken for an integer code when it is whole: 3.0 is written as 3 and
                // 2.5 is refused. The bound of 9.0e15 keeps to the range in which doubles hold
                // whole numbers exactly, far below the limit of the 64-bit cast.
                text = FormatDouble(d);
            } else if (IsIntegerType(type) && d == std::trunc(d) && std::fabs(d) < 9.0e15) {
                text = std::to_string(static_cast<std::int64_t>(d));
            } else {
                throw std::invalid_argument(std::string(name) + " takes an integer");
            }
        }
        header.InsertTag(valuePos, code, text);
        return;
    }
    const std::size_t first = *at + 1;
    std::size_t end = first;
    while (end < tags.size() && tags[end].code != gc::kHeaderVariable) {
        ++end;
    }
    const int code = tags[first].code;
    // SetValue keeps the number of tags, so end stays correct during the loop. Missing coordinates
    // are inserted after it, Y before Z, since Z belongs behind Y. A Z of 0 is not added, which
    // leaves a 2D variable as it is.
    if (IsPointCode(code)) {
        const Point3* p = std::get_if<Point3>(&value);
        if (p == nullptr) {
            throw std::invalid_argument(std::string(name) + " takes a point");
        }
        header.SetValue(first, FormatDouble((*p)[0]));
        bool hasY = false;
        bool hasZ = false;
        for (std::size_t i = first + 1; i < end; ++i) {
            if (tags[i].code == code + kPointYOffset) {
                header.SetValue(i, FormatDouble((*p)[1]));
                hasY = true;
            } else if (tags[i].code == code + kPointZOffset) {
                header.SetValue(i, FormatDouble((*p)[2]));
                hasZ = true;
            }
        }
        if (!hasY) {
            header.InsertTag(first + 1, code + kPointYOffset, FormatDouble((*p)[1]));
        }
        if (!hasZ && (*p)[2] != 0.0) {
            header.InsertTag(first + 2, code + kPointZOffset, FormatDouble((*p)[2]));
        }
        return;
    }
    const ValueType type = TypeOfCode(code);
    std::string text;
    if (const std::string* s = std::get_if<std::string>(&value)) {
        // A handle is checked here because MakeTag checks the form of numbers but not that of
        // handles.
        if (type == ValueType::kHandle && !ParseHandle(*s)) {
            throw std::invalid_argument(std::string(name) + " takes a handle");
        }
        if (type != ValueType::kString && type != ValueType::kHandle &&
            type != ValueType::kBinary) {
            throw std::invalid_argument(std::string(name) + " takes a number");
        }
        text = *s;
    } else if (const std::int64_t* i = std::get_if<std::int64_t>(&value)) {
        if (type == ValueType::kDouble) {
            text = FormatDouble(static_cast<double>(*i));
        } else if (IsIntegerType(type)) {
            text = std::to_string(*i);
        } else {
            throw std::invalid_argument(std::string(name) + " takes a text");
        }
    } else if (const double* d = std::get_if<double>(&value)) {
        if (type == ValueType::kDouble) {
            text = FormatDouble(*d);
        } else if (IsIntegerType(type) && *d == std::trunc(*d) && std::fabs(*d) < 9.0e15) {
            text = std::to_string(static_cast<std::int64_t>(*d));
        } else {
            throw std::invalid_argument(std::string(name) + " takes an integer");
        }
    } else {
        throw std::invalid_argument(std::string(name) + " does not take a point");
    }
    header.SetValue(first, text);
}

// ---------------------------------------------------------------------------------------------
// Blocks and model space

std::vector<Object*> Document::BlockDefinitions() const {
    std::vector<Object*> blocks;
    blocks.reserve(blocks_.size());
    for (const BlockRef& b : blocks_) {
        blocks.push_back(b.begin);
    }
    return blocks;
}

// Compares the stored and the decoded name, as for table entries. A block without a name tag is
// passed over, so a block found here has one, and CreateInsert relies on that.
Object* Document::FindBlock(std::string_view name) const {
    for (const BlockRef& b : blocks_) {
        const auto raw = b.begin->ReadRaw(gc::kBlockName);
        if (raw && (EqualsIgnoreCase(*raw, name) || EqualsIgnoreCase(EntryName(*b.begin), name))) {
            return b.begin;
        }
    }
    return nullptr;
}

// Matches by identity and not by name, so the BLOCK of another drawing or a deleted block is not
// found. The result points into blocks_ and is valid until a block is added or removed.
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
    // The range runs from the object after BLOCK up to ENDBLK. Paper-space entities are not
    // filtered, since that split concerns the ENTITIES section.
    return EntityRange(b->begin->next_, b->end, false);
}

// Model and paper space share the ENTITIES section, so the paper-space entities are skipped while
// iterating. Without the section the range is empty.
EntityRange Document::ModelSpace() const {
    const SectionRef* s = FindSection("ENTITIES");
    if (s == nullptr) {
        return EntityRange();
    }
    return EntityRange(s->begin->next_, s->end, true);
}

Object* Document::LastOfRange(Object* first, Object* last, bool skipPaper) const {
    // Walks backwards so that the last entity is found without passing the whole drawing.
    // Sub-entities are skipped, so a drawing that ends in a POLYLINE gives the POLYLINE and not
    // its SEQEND. For an empty range first and last are the same and the loop ends at once.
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

// Returns an existing block of that name unchanged, its base point included. Otherwise it makes
// the BLOCK_RECORD first, because BLOCK and ENDBLK name it as their owner, and then both ends with
// nothing between them. Entities are added later through EntityEnd, which gives the ENDBLK.
Object& Document::CreateBlock(std::string_view name, const Point3& base) {
    RequireName(name, "block");
    RequireFinite(base);
    if (Object* existing = FindBlock(name)) {
        return *existing;
    }
    RequireHandles(4);  // BLOCK, ENDBLK, its BLOCK_RECORD and maybe the table
    std::string recordHandle;
    if (!IsR12()) {
        Object& record =
            AddTableEntry(EnsureTable("BLOCK_RECORD"), "BLOCK_RECORD", "AcDbBlockTableRecord");
        record.tags_.push_back(record.MakeTag(gc::kName, name));
        record.tags_.push_back(record.MakeTag(gc::kLayoutPointer, "0"));
        if (info_.release >= 1021) {
            record.tags_.push_back(record.MakeTag(gc::kBlockRecordUnits, "0"));
            record.tags_.push_back(record.MakeTag(gc::kBlockRecordExplodable, "1"));
            record.tags_.push_back(record.MakeTag(gc::kBlockRecordScalable, "0"));
        }
        recordHandle = FormatHandle(record.id_);
    }
    Object* before = EnsureSection("BLOCKS").end;
    // Tags shared by BLOCK and ENDBLK. They must be appended right after StartObject, since their
    // order in the object is the order of the calls.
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
    begin.tags_.push_back(begin.MakeTag(gc::kBlockBasePoint, FormatDouble(base[0])));
    begin.tags_.push_back(
        begin.MakeTag(gc::kBlockBasePoint + kPointYOffset, FormatDouble(base[1])));
    begin.tags_.push_back(
        begin.MakeTag(gc::kBlockBasePoint + kPointZOffset, FormatDouble(base[2])));
    begin.tags_.push_back(begin.MakeTag(gc::kBlockName2, name));
    if (!IsR12()) {
        begin.tags_.push_back(begin.MakeTag(gc::kBlockXrefPath, ""));
    }
    Object& end = StartObject("ENDBLK", before);
    common(end, "AcDbBlockEnd");
    blocks_.push_back({&begin, &end});
    return begin;
}

// Removes the objects from BLOCK to ENDBLK and the block's record. INSERTs that name the block are
// not touched. The name is read and the end remembered first, because ref points into blocks_ and
// is used up by the erase.
void Document::DeleteBlock(Object& block) {
    const BlockRef* ref = FindBlockRef(block);
    if (ref == nullptr) {
        throw std::invalid_argument("not the BLOCK of a block definition of this drawing");
    }
    const std::string name = EntryName(block);
    Object* end = ref->end;
    for (Object* o = ref->begin; o != nullptr;) {
        Object* next = o->next_;
        Unlink(*o);
        // Unlinking takes an object out of the list and forgetting takes it out of the id index;
        // with the first alone, FindById would still return it.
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
        // The record removed may be the one whose handle is cached as the owner of model space, so
        // OwnerOf has to look it up again.
        modelOwnerKnown_ = false;
    }
}

// ---------------------------------------------------------------------------------------------
// New entities

std::string Document::CurrentLayer() const {
    if (auto at = FindHeaderVar("$CLAYER"); at && *at + 1 < header_->tags_.size()) {
        const Tag& value = header_->tags_[*at + 1];
        if (value.code == gc::kLayer && value.size > 0 && IsStorableValue(value.Value())) {
            return std::string(value.Value());
        }
    }
    return "0";
}

// Handle of the BLOCK_RECORD that owns the entities of a space, or an empty text when there is
// none to name; callers then write no owner tag. R12 has no owners. For a block its own owner tag
// is used first and the record of the same name second.
std::string Document::OwnerOf(const Space& space) const {
    if (IsR12()) {
        return {};
    }
    if (space.block != nullptr) {
        if (auto owner = space.block->ReadRaw(gc::kOwner); owner && ParseHandle(*owner)) {
            return FormatHandle(*ParseHandle(*owner));
        }
        if (Object* record = FindTableEntry("BLOCK_RECORD", EntryName(*space.block))) {
            return FormatHandle(record->id_);
        }
        return {};
    }
    // Looked up once and kept, since each new model-space entity needs it. An empty result is
    // cached too, so the flag and not the text tells whether the search was made.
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

// The object before which new entities of the space are linked. It is evaluated before StartObject
// runs, so a block that is not of this drawing throws before an entity exists. For model space it
// creates the ENTITIES section when that is missing.
Object* Document::EntityEnd(const Space& space) {
    if (space.block == nullptr) {
        return EnsureSection("ENTITIES").end;
    }
    const BlockRef* b = FindBlockRef(*space.block);
    if (b == nullptr) {
        throw std::invalid_argument("not the BLOCK of a block definition of this drawing");
    }
    return b->end;
}

// Writes the part common to entities: owner, AcDbEntity marker and layer. It belongs directly
// after StartObject, before the entity's own subclass marker, as the tags are appended. The entity
// flag set here is what CopyEntity and DeleteEntity check.
void Document::AddEntityCommon(Object& entity, const Space& space, std::string_view layer) {
    entity.flags_ |= Object::kEntity;
    if (!IsR12()) {
        const std::string owner = OwnerOf(space);
        if (!owner.empty()) {
            entity.tags_.push_back(entity.MakeTag(gc::kOwner, owner));
        }
        entity.tags_.push_back(entity.MakeTag(gc::kSubclass, kSubclassEntity));
    }
    entity.tags_.push_back(entity.MakeTag(gc::kLayer, layer));
}

namespace {

// Appends at the very end of the object, so it fits an entity under construction and not one that
// has extended data already.
void AddPoint(Object& o, int code, const Point3& p, bool withZ = true) {
    o.InsertTag(o.Tags().size(), code, FormatDouble(p[0]));
    o.InsertTag(o.Tags().size(), code + kPointYOffset, FormatDouble(p[1]));
    if (withZ) {
        o.InsertTag(o.Tags().size(), code + kPointZOffset, FormatDouble(p[2]));
    }
}

void AddTag(Object& o, int code, std::string_view value) {
    o.InsertTag(o.Tags().size(), code, value);
}

}  // namespace

// Both points are checked before the entity is started; the other Create methods follow the same
// pattern.
Object& Document::CreateLine(Space space, const Point3& start, const Point3& end) {
    RequireFinite(start);
    RequireFinite(end);
    Object& line = StartObject("LINE", EntityEnd(space));
    AddEntityCommon(line, space, CurrentLayer());
    if (!IsR12()) {
        AddTag(line, gc::kSubclass, "AcDbLine");
    }
    AddPoint(line, gc::kLineStart, start);
    AddPoint(line, gc::kLineEnd, end);
    return line;
}

// The Z of the first vertex becomes the elevation of the whole polyline, and the Z of the others
// is not used. The bulge list is either empty, meaning straight segments, or has one value per
// vertex. The result is the polyline itself also where vertices are separate objects.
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
    // One handle for a light-weight polyline; otherwise one each for the POLYLINE, its vertices
    // and the SEQEND. A square with 4 vertices thus needs 6, checked together so that the handles
    // cannot run out in the middle.
    RequireHandles(info_.release >= 1014 ? 1 : vertices.size() + 2);
    if (info_.release >= 1014) {
        Object& pl = StartObject("LWPOLYLINE", before);
        AddEntityCommon(pl, space, layer);
        AddTag(pl, gc::kSubclass, "AcDbPolyline");
        AddTag(pl, gc::kLwPolylineCount, std::to_string(vertices.size()));
        AddTag(pl, gc::kLwPolylineFlags, closed ? "1" : "0");
        if (elevation != 0.0) {
            AddTag(pl, gc::kLwPolylineElevation, FormatDouble(elevation));
        }
        for (std::size_t i = 0; i < vertices.size(); ++i) {
            AddPoint(pl, gc::kLwPolylineVertex, vertices[i], false);
            // A bulge belongs to the vertex written just before it. Straight segments have bulge
            // 0, which is what a missing tag means, so none is written.
            if (bulgeAt(i) != 0.0) {
                AddTag(pl, gc::kLwPolylineBulge, FormatDouble(bulgeAt(i)));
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
    AddPoint(pl, gc::kPolylineDummyPoint, {0.0, 0.0, elevation});
    AddTag(pl, gc::kPolylineFlags, closed ? "1" : "0");
    const std::string plHandle = pl.HasHandle() ? FormatHandle(pl.id_) : std::string();
    // Makes an object that belongs to the polyline. It is linked before the same object as the
    // polyline, so it follows it directly, and its flag makes ranges skip it. CopyEntity and
    // DeleteEntity find the parts of an entity by this unbroken run.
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
        AddPoint(vertex, gc::kVertexLocation, {v[0], v[1], elevation});
        if (bulgeAt(i) != 0.0) {
            AddTag(vertex, gc::kVertexBulge, FormatDouble(bulgeAt(i)));
        }
        AddTag(vertex, gc::kVertexFlags, "0");
    }
    // Closes the run of vertices; a reader of the file knows from it that no more follow.
    sub("SEQEND");
    return pl;
}

Object& Document::CreateText(Space space, std::string_view text, const Point3& point,
                             double height) {
    RequireFinite(point);
    RequireFinite(height);
    RequireStorable(text);
    Object& t = StartObject("TEXT", EntityEnd(space));
    AddEntityCommon(t, space, CurrentLayer());
    if (!IsR12()) {
        AddTag(t, gc::kSubclass, "AcDbText");
    }
    AddPoint(t, gc::kTextInsertion, point);
    AddTag(t, gc::kTextHeight, FormatDouble(height));
    AddTag(t, gc::kTextValue, text);
    if (!IsR12()) {
        // DXF divides a TEXT into two parts with the same marker, so the second is written
        // although nothing follows it yet. A later write with occurrence 1 finds it and puts its
        // tag there.
        AddTag(t, gc::kSubclass, "AcDbText");
    }
    return t;
}

Object& Document::CreateCircle(Space space, const Point3& center, double radius) {
    RequireFinite(center);
    RequireFinite(radius);
    Object& c = StartObject("CIRCLE", EntityEnd(space));
    AddEntityCommon(c, space, CurrentLayer());
    if (!IsR12()) {
        AddTag(c, gc::kSubclass, "AcDbCircle");
    }
    AddPoint(c, gc::kCircleCenter, center);
    AddTag(c, gc::kCircleRadius, FormatDouble(radius));
    return c;
}

Object& Document::CreateInsert(Space space, std::string_view name, const Point3& point) {
    RequireFinite(point);
    Object* block = FindBlock(name);
    if (block == nullptr) {
        throw std::invalid_argument("no block named \"" + std::string(name) + "\"");
    }
    // The name as the definition spells it.
    std::string stored(*block->ReadRaw(gc::kBlockName));
    // A stored name that MakeTag would refuse would throw after the INSERT is started, so the
    // caller's spelling, which matched it, is used instead.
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

// Where LEADER exists it makes one, with the arrow size as an override in extended data. For R12
// it draws the same with a SOLID as arrowhead and a LINE per segment, and returns the last line.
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
        // Falls back when the variable is missing or is not stored as a real.
        auto headerNumber = [&](std::string_view var, double fallback) {
            if (auto v = ReadHeaderVar(var)) {
                if (const double* d = std::get_if<double>(&*v)) {
                    return *d;
                }
            }
            return fallback;
        };
        double scale = headerNumber("$DIMSCALE", 1.0);
        if (scale <= 0.0) {
            scale = 1.0;
        }
        // The given size takes the place of $DIMASZ, but the scale applies to both: size 2.5 with
        // $DIMSCALE 2 gives a length of 5.
        const double length = arrowSize.value_or(headerNumber("$DIMASZ", 0.18)) * scale;
        const double dx = vertices[1][0] - vertices[0][0];
        const double dy = vertices[1][1] - vertices[0][1];
        const double d = std::hypot(dx, dy);
        // The direction comes from X and Y alone. If the first two vertices coincide there, it is
        // undefined and the division would fail, so no arrowhead is drawn.
        if (d > 0.0 && length > 0.0) {
            const double ux = dx / d;
            const double uy = dy / d;
            const double w = length / 6.0;
            const Point3& tip = vertices[0];
            // The two base corners lie one length behind the tip along the first segment, a sixth
            // of the length to either side. For a tip at 0,0, a next vertex at 10,0 and length 3,
            // they are 3,0.5 and 3,-0.5.
            const Point3 b1{tip[0] + ux * length - uy * w, tip[1] + uy * length + ux * w, tip[2]};
            const Point3 b2{tip[0] + ux * length + uy * w, tip[1] + uy * length - ux * w, tip[2]};
            Object& solid = StartObject("SOLID", before);
            AddEntityCommon(solid, space, layer);
            AddPoint(solid, gc::kSolidFirst, tip);
            AddPoint(solid, gc::kSolidSecond, b1);
            AddPoint(solid, gc::kSolidThird, b2);
            // A SOLID has four corners; repeating the third makes it a triangle.
            AddPoint(solid, gc::kSolidFourth, b2);
        }
        Object* last = nullptr;
        for (std::size_t i = 0; i + 1 < vertices.size(); ++i) {
            Object& line = StartObject("LINE", before);
            AddEntityCommon(line, space, layer);
            AddPoint(line, gc::kLineStart, vertices[i]);
            AddPoint(line, gc::kLineEnd, vertices[i + 1]);
            last = &line;
        }
        // Not null, because at least two vertices were required and the loop therefore made a
        // line.
        return *last;
    }
    // The current dimension style as the file names it, else the first one it has.
    std::string style = "Standard";
    if (auto at = FindHeaderVar("$DIMSTYLE");
        at && *at + 1 < header_->tags_.size() && header_->tags_[*at + 1].code == gc::kName) {
        style = std::string(header_->tags_[*at + 1].Value());
    }
    // The leader should name a style the drawing holds. If the current one is not in the table,
    // the first entry is taken, and without entries the name is kept as it is.
    if (FindTableEntry("DIMSTYLE", style) == nullptr) {
        const auto styles = TableEntries("DIMSTYLE");
        if (!styles.empty()) {
            if (auto name = styles.front()->ReadRaw(gc::kName)) {
                style = std::string(*name);
            }
        }
    }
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
    if (arrowSize) {
        // An override for this leader alone: between the braces comes the code of the dimension
        // variable and then its value. WriteXData adds the ACAD application if it is missing,
        // which may take two handles; together with the leader these are the three checked at the
        // start.
        WriteXData(leader, kAcadApplication,
                   {{gc::kXDataString, std::string("DSTYLE")},
                    {gc::kXDataControl, std::string("{")},
                    {gc::kXDataInt16, std::int64_t{gc::kDimArrowSize}},
                    {gc::kXDataReal, *arrowSize},
                    {gc::kXDataControl, std::string("}")}});
    }
    return leader;
}

// Appends a copy of the entity, with its vertices or attributes, to the end of a space. The copies
// get new handles and the owner of the target space. Application groups are left out, since they
// hold links such as reactors and the extension dictionary, which belong to the original.
Object& Document::CopyEntity(const Object& entity, Space space) {
    if (!entity.IsEntity() || entity.IsSubEntity() || &entity.Doc() != this) {
        throw std::invalid_argument(
            "only an entity of this drawing (not a VERTEX, ATTRIB or SEQEND) is copied");
    }
    std::size_t objects = 1;
    for (const Object* o = entity.next_; o != nullptr && o->IsSubEntity(); o = o->next_) {
        ++objects;
    }
    RequireHandles(objects);
    Object* before = EntityEnd(space);
    const std::string owner = OwnerOf(space);
    auto copyOne = [&](const Object& src, const std::string& newOwner) -> Object& {
        Object& o = StartObject(src.Type(), before);
        // The sub-entity mark is taken over from the source, so the copied run is recognized as
        // one again.
        o.flags_ |= Object::kEntity | (src.flags_ & Object::kSubEntity);
        if (!IsR12() && !newOwner.empty()) {
            AddTag(o, gc::kOwner, newOwner);
        }
        const auto& tags = src.tags_;
        bool handleSeen = false;
        bool ownerSeen = false;
        for (std::size_t i = 1; i < tags.size(); ++i) {
            const Tag& t = tags[i];
            if (IsAppDataStart(t)) {
                while (i + 1 < tags.size() && !IsAppDataEnd(tags[i + 1])) {
                    ++i;
                }
                ++i;
                continue;
            }
            const bool inData = i < src.DataEnd();
            // Only the first handle and the first owner tag are dropped, as the copy has its own
            // by now; later tags with these codes are data. Extended data lies beyond DataEnd and
            // is copied unchanged.
            if (inData && t.code == gc::kHandle && !handleSeen) {
                handleSeen = true;
                continue;
            }
            if (inData && t.code == gc::kOwner && !ownerSeen) {
                ownerSeen = true;
                continue;
            }
            // Without this tag the copy counts as model space, whatever space the original was in.
            if (inData && t.code == gc::kPaperSpace) {
                continue;
            }
            // The tag is copied as it is, layout bits included, and shares its text with the
            // original. That is possible because stored texts are not changed in place: SetValue
            // points its tag to a new one.
            o.tags_.push_back(t);
        }
        return o;
    };
    // The main entity must be copied first: its handle becomes the owner of the parts, and when
    // the original is the last of its space, this copy follows it directly. Not being a
    // sub-entity, it ends the loop below, which would otherwise run on into the new copies.
    Object& copy = copyOne(entity, owner);
    const std::string parent = copy.HasHandle() ? FormatHandle(copy.id_) : std::string();
    for (Object* s = entity.next_; s != nullptr && s->IsSubEntity(); s = s->next_) {
        copyOne(*s, parent);
    }
    return copy;
}

// Unlinks the entity with the parts that follow it, and its extension dictionary. The objects stay
// in memory with the deleted flag, so references and iterators on them remain usable; deleting one
// again throws.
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
                // The dictionary goes only if it names this entity as its owner. One that belongs
                // to another object stays, even if the group here points to it. An owner that does
                // not read as a handle compares as unequal.
                if (dictOwner && entity.HasHandle() && ParseHandle(*dictOwner) == entity.id_) {
                    Unlink(*dict);
                    Forget(*dict);
                }
            }
        }
    }
    Object* o = entity.next_;
    Unlink(entity);
    Forget(entity);
    // The parts must go with the entity, or a VERTEX or SEQEND without its POLYLINE would stay in
    // the list.
    while (o != nullptr && o->IsSubEntity()) {
        Object* next = o->next_;
        Unlink(*o);
        Forget(*o);
        o = next;
    }
}

// ---------------------------------------------------------------------------------------------
// Extended data

std::optional<std::vector<XDataItem>> Document::ReadXData(const Object& object,
                                                          std::string_view application) const {
    const auto& tags = object.tags_;
    std::size_t i = object.DataEnd();
    while (i < tags.size() &&
           !(tags[i].code == gc::kXDataApplication &&
             (EqualsIgnoreCase(TrimBlanks(tags[i].Value()), application) ||
              EqualsIgnoreCase(DecodeDxfEscapes(tags[i].Value()), application)))) {
        ++i;
    }
    if (i >= tags.size()) {
        return std::nullopt;
    }
    std::vector<XDataItem> items;
    for (++i; i < tags.size() && tags[i].code != gc::kXDataApplication; ++i) {
        const Tag& t = tags[i];
        const int code = t.code;
        if (code >= gc::kXDataPoint && code <= gc::kXDataWorldDirection) {
            Point3 p{ParseDouble(t.Value()).value_or(0.0), 0.0, 0.0};
            // Y and Z are consumed together with X, so a point becomes one item. They count only
            // when they follow directly; otherwise they stay 0 and the next tag is read as an item
            // of its own.
            if (i + 1 < tags.size() && tags[i + 1].code == code + kPointYOffset) {
                p[1] = ParseDouble(tags[++i].Value()).value_or(0.0);
                if (i + 1 < tags.size() && tags[i + 1].code == code + kPointZOffset) {
                    p[2] = ParseDouble(tags[++i].Value()).value_or(0.0);
                }
            }
            items.push_back({code, p});
            continue;
        }
        const ValueType type = TypeOfCode(code);
        if (type == ValueType::kDouble) {
            items.push_back({code, ParseDouble(t.Value()).value_or(0.0)});
        } else if (IsIntegerType(type)) {
            items.push_back({code, ParseInteger(t.Value()).value_or(0)});
        } else if (code == gc::kXDataString || code == gc::kXDataLayer) {
            items.push_back({code, DecodeDxfEscapes(t.Value())});
        } else {
            items.push_back({code, std::string(t.Value())});
        }
    }
    return items;
}

// Erases the first block of the application, from its name to the next application name or the end
// of the tags, and tells whether there was one. The search begins at DataEnd, so ordinary data
// cannot be hit.
bool Document::RemoveXData(Object& object, std::string_view application) {
    auto& tags = object.tags_;
    for (std::size_t i = object.DataEnd(); i < tags.size(); ++i) {
        if (tags[i].code == gc::kXDataApplication &&
            (EqualsIgnoreCase(TrimBlanks(tags[i].Value()), application) ||
             EqualsIgnoreCase(DecodeDxfEscapes(tags[i].Value()), application))) {
            std::size_t end = i + 1;
            while (end < tags.size() && tags[end].code != gc::kXDataApplication) {
                ++end;
            }
            object.EraseTags(i, end - i);
            return true;
        }
    }
    return false;
}

// Replaces the application's data on the object. Items are first turned into checked texts, then
// into tags, and only then is the object changed, so a bad item leaves the old data in place. An
// empty list writes the name alone; RemoveXData is the way to take it off.
void Document::WriteXData(Object& object, std::string_view application,
                          const std::vector<XDataItem>& items) {
    // Check every item before anything changes.
    std::vector<std::pair<int, std::string>> tags;
    for (const XDataItem& item : items) {
        const int code = item.code;
        if (!gc::IsXDataItemCode(code)) {
            throw std::invalid_argument("group code " + std::to_string(code) +
                                        " is not an extended-data item");
        }
        const ValueType type = TypeOfCode(code);
        if (code >= gc::kXDataPoint && code <= gc::kXDataWorldDirection) {
            const Point3* p = std::get_if<Point3>(&item.value);
            if (p == nullptr) {
                throw std::invalid_argument("extended-data item " + std::to_string(code) +
                                            " takes a point");
            }
            RequireFinite(*p);
            tags.emplace_back(code, FormatDouble((*p)[0]));
            tags.emplace_back(code + kPointYOffset, FormatDouble((*p)[1]));
            tags.emplace_back(code + kPointZOffset, FormatDouble((*p)[2]));
        } else if (type == ValueType::kDouble) {
            double v = 0;
            if (const double* d = std::get_if<double>(&item.value)) {
                v = *d;
            } else if (const std::int64_t* n = std::get_if<std::int64_t>(&item.value)) {
                v = static_cast<double>(*n);
            } else {
                throw std::invalid_argument("extended-data item " + std::to_string(code) +
                                            " takes a number");
            }
            RequireFinite(v);
            tags.emplace_back(code, FormatDouble(v));
        } else if (IsIntegerType(type)) {
            const std::int64_t* n = std::get_if<std::int64_t>(&item.value);
            // The lower bound is one further from zero than the upper: -32768 to 32767 for the
            // 16-bit code and -2147483648 to 2147483647 for the other. So 40000 is refused under
            // the 16-bit code.
            const std::int64_t limit = code == gc::kXDataInt16 ? 32767 : 2147483647;
            if (n == nullptr || *n > limit || *n < -limit - 1) {
                throw std::invalid_argument("extended-data item " + std::to_string(code) +
                                            " takes an integer in its range");
            }
            tags.emplace_back(code, std::to_string(*n));
        } else {
            const std::string* s = std::get_if<std::string>(&item.value);
            if (s == nullptr) {
                throw std::invalid_argument("extended-data item " + std::to_string(code) +
                                            " takes a text");
            }
            if (code == gc::kXDataControl && *s != "{" && *s != "}") {
                throw std::invalid_argument("extended-data item 1002 is \"{\" or \"}\"");
            }
            if (code == gc::kXDataHandle && !ParseHandle(*s)) {
                throw std::invalid_argument("extended-data item 1005 takes a handle");
            }
            tags.emplace_back(code, *s);
        }
    }
    std::vector<Tag> made;
    made.push_back(object.MakeTag(gc::kXDataApplication, application));
    for (const auto& [code, text] : tags) {
        made.push_back(object.MakeTag(code, text));
    }
    // May throw for an invalid name or when handles run out, so it comes before the old data is
    // removed. The new tags go to the very end, behind the data of other applications, because
    // extended data closes an object.
    EnsureAppId(application);
    RemoveXData(object, application);
    object.tags_.insert(object.tags_.end(), made.begin(), made.end());
}

}  // namespace velmo::dxf
