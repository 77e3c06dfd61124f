// Objects: tags, application data, extended data and reactors in place; ranges of entities.

#include "dxf/DxfDocument.h"

#include "dxf/DxfDocumentParts.h"
#include "dxf/DxfText.h"
#include "dxf/TextEncoding.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>

namespace velmo::dxf {

using namespace document_parts;

// Reads and edits the flat list of tags that makes up a DXF object. Lookups by group code walk the
// tags from index 1 and parse the text of the tag they find anew on each read. Writes first build
// a checked tag whose text lies in the document's storage, then replace the first tag of that code
// or insert one at a place chosen by subclass. Changes end in NoteWrite, which tells the document
// when the object is a table entry. An insertion or erasure shifts the tags behind it, so indexes
// found earlier must be looked up again.
ReadError::ReadError(const std::string& message, std::size_t line)
    : std::runtime_error(line > 0 ? "DXF line " + std::to_string(line) + ": " + message
                                  : "DXF: " + message),
      line_(line) {}

// ---------------------------------------------------------------------------------------------
// Object

namespace {

// Calls `visit(i, tag)` for the tags of an object's own data from index `from` on (never the
// leading type tag), passing over application-defined groups (102 "{…" to "}"), until it
// returns true. Inlined into its callers: FindData runs for nearly every read of a value.
template <class Visit>
[[gnu::always_inline]] inline void VisitData(std::span<const Tag> tags, std::size_t from,
                                             Visit&& visit) {
    for (std::size_t i = std::max<std::size_t>(from, 1); i < tags.size(); ++i) {
        const Tag& t = tags[i];
        if (IsDataEnd(t)) {
            return;
        }
        if (IsAppDataStart(t)) {
            // Stops on the tag before the closing one; the step below moves onto the "}" and the
            // loop's own step past it. With "{" at 3 and "}" at 6, i goes to 5, then 6, and
            // visiting resumes at 7.
            while (i + 1 < tags.size() && !IsAppDataEnd(tags[i + 1]) && !IsDataEnd(tags[i + 1])) {
                ++i;
            }
            ++i;
            continue;
        }
        if (visit(i, t)) {
            return;
        }
    }
}

}  // namespace

Object::Object(Document& doc, PassKey) : tags_(doc), serial_(doc.objectsMade_) {
    // Checked before the count goes up, so serials never wrap round and repeat within a document.
    if (doc.objectsMade_ == std::numeric_limits<std::uint32_t>::max()) {
        throw std::length_error("too many DXF objects in one drawing");
    }
    ++doc.objectsMade_;
}

std::string_view Object::Type() const {
    if (tags_.empty() || tags_.front().code != gc::kStructure) {
        return {};
    }
    return tags_.front().Value();
}

std::size_t Object::DataEnd() const {
    for (std::size_t i = 1; i < tags_.size(); ++i) {
        if (IsDataEnd(tags_[i])) {
            return i;
        }
    }
    return tags_.size();
}

// Codes inside a closed application group are passed over, so a 330 in a reactors group is not
// taken for the object's own 330.
std::optional<std::size_t> Object::FindData(int code, std::size_t from) const {
    std::size_t found = 0;  // the leading type tag is never found
    VisitData(Tags(), from, [&](std::size_t i, const Tag& t) {
        found = t.code == code ? i : 0;
        return found != 0;
    });
    return found != 0 ? std::optional<std::size_t>(found) : std::nullopt;
}

std::optional<std::size_t> Object::FindSubclass(std::string_view name, int occurrence) const {
    int seen = 0;
    for (std::size_t i = 1; (i = FindData(gc::kSubclass, i).value_or(tags_.size())) < tags_.size();
         ++i) {
        // The name is compared first, so `seen` counts only markers of this name. With matches at
        // 3 and 9, occurrence 1 passes over 3, raising `seen` to 1, and returns 9.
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

std::optional<double> Object::ReadDouble(int code) const {
    if (auto i = FindData(code)) {
        // A value that does not parse gives the same empty result as a missing tag.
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

std::optional<Point3> Object::ReadPoint(int code) const {
    // One walk finds the first tag of each of the three codes, as FindData finds it.
    const Tag* found[3] = {};
    int missing = 3;
    VisitData(Tags(), 1, [&](std::size_t, const Tag& t) {
        const int k = (t.code - code) / kPointYOffset;
        // The test for smaller codes keeps k from indexing below the array: with an offset of 10,
        // reading code 20 gives k = -1 for a tag 10. The remainder test refuses a 25, which would
        // also divide to 0.
        if (t.code >= code && (t.code - code) % kPointYOffset == 0 && k < 3 &&
            found[k] == nullptr) {
            found[k] = &t;
            --missing;
        }
        return missing == 0;
    });
    const auto read = [&](int k) {
        return found[k] != nullptr ? ParseDouble(found[k]->Value()) : std::nullopt;
    };
    const auto x = read(0);
    const auto y = read(1);
    // A point needs both x and y; a z that is missing or does not parse reads as 0.
    if (!x || !y) {
        return std::nullopt;
    }
    return Point3{*x, *y, read(2).value_or(0.0)};
}

// Leaves out the 102 markers along with what they enclose. The inner loop is bounded by the data
// end, so a group that is never closed takes in the rest of the data.
std::vector<std::size_t> Object::DataIndexes() const {
    std::vector<std::size_t> indexes;
    const auto& tags = Tags();
    const std::size_t end = DataEnd();
    for (std::size_t i = 1; i < end; ++i) {
        if (IsAppDataStart(tags[i])) {
            while (i + 1 < end && !IsAppDataEnd(tags[i + 1])) {
                ++i;
            }
            ++i;
            continue;
        }
        indexes.push_back(i);
    }
    return indexes;
}

Tag Object::MakeTag(int code, std::string_view utf8) const {
    if (!IsValidGroupCode(code)) {
        throw std::invalid_argument("invalid group code " + std::to_string(code));
    }
    // Checked before StoreText, so a refused value takes up no arena space.
    const Storable storable = CheckStorable(utf8);
    if (storable == Storable::kNo) {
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
    Document::SetText(tag, Doc().StoreText(utf8), utf8.size());
    tag.code = static_cast<std::int16_t>(code);
    if (storable == Storable::kBeyondAscii) {
        tag.flags |= tagflag::kNonAscii;
    }
    return tag;
}

Tag Object::MakeDoubleTag(int code, double value) const {
    if (!IsValidGroupCode(code) || TypeOfCode(code) != ValueType::kDouble) {
        char buffer[kFormattedDoubleSize];
        return MakeTag(code, FormatDouble(value, buffer));
    }
    // StoreNumber keeps recent texts by the bits of the number, so a repeated coordinate can share
    // one stored text. Other codes take the path above, through MakeTag's checks.
    const std::string_view text = Doc().StoreNumber(value);
    Tag tag;
    Document::SetText(tag, text.data(), text.size());
    tag.code = static_cast<std::int16_t>(code);
    return tag;
}

Tag Object::MakeHandleTag(std::uint64_t handle) const {
    char buffer[kFormattedHandleSize];
    const std::string_view text = FormatHandle(handle, buffer);
    Tag tag;
    // The text is formatted in a local buffer and the tag only points to its text, so it has to be
    // stored.
    Document::SetText(tag, Doc().StoreText(text), text.size());
    tag.code = static_cast<std::int16_t>(gc::kHandle);
    return tag;
}

// Stores no copy: the tag points at the caller's characters, which must outlive it, as string
// literals do. The checks are an assertion only, so they are gone in builds with NDEBUG.
Tag Object::MakeConstantTag(int code, std::string_view text) const {
    assert(IsValidGroupCode(code) && CheckStorable(text) == Storable::kAscii);
    Tag tag;
    Document::SetText(tag, text.data(), text.size());
    tag.code = static_cast<std::int16_t>(code);
    return tag;
}

// Code that changes tags_ directly has to call this afterwards, as the insertions below do.
void Object::NoteWrite() {
    if ((flags_ & kTableEntry) != 0) {
        Doc().NoteTableChange();
    }
}

void Object::ReplaceTag(std::size_t i, Tag tag) {
    Tag& t = tags_.at(i);
    // The layout flags belong to the place in the object, not to the value, so the new tag takes
    // over those of the old one.
    tag.flags |= t.flags & tagflag::kLayoutMask;
    t = tag;
    NoteWrite();
}

void Object::SetValue(std::size_t i, std::string_view utf8) {
    ReplaceTag(i, MakeTag(tags_.at(i).code, utf8));
}

void Object::InsertTag(std::size_t pos, int code, std::string_view utf8) {
    if (pos > tags_.size()) {
        throw std::out_of_range("tag position beyond the object");
    }
    // Built before the list is touched, so a refused value leaves the object as it was.
    const Tag tag = MakeTag(code, utf8);
    tags_.insert(tags_.begin() + static_cast<std::ptrdiff_t>(pos), tag);
    NoteWrite();
}

void Object::InsertDouble(std::size_t pos, int code, double value) {
    if (pos > tags_.size()) {
        throw std::out_of_range("tag position beyond the object");
    }
    const Tag tag = MakeDoubleTag(code, value);
    tags_.insert(tags_.begin() + static_cast<std::ptrdiff_t>(pos), tag);
    NoteWrite();
}

void Object::EraseTags(std::size_t first, std::size_t count) {
    // Compared by subtraction, since first + count could wrap. With 10 tags, first 4 and a count
    // of SIZE_MAX, the sum would be 3 and pass, while 10 - 4 = 6 is less than the count and
    // throws.
    if (first > tags_.size() || count > tags_.size() - first) {
        throw std::out_of_range("tag range beyond the object");
    }
    tags_.erase(tags_.begin() + static_cast<std::ptrdiff_t>(first),
                tags_.begin() + static_cast<std::ptrdiff_t>(first + count));
    NoteWrite();
}

// May change the object: a missing repeat of a subclass gets its marker here. With markers of one
// name at 3 and 9 and the data end at 14, occurrence 0 gives 9 and occurrence 1 gives 14;
// occurrence 2 inserts a marker at 14 and gives 15.
std::size_t Object::InsertionIndex(std::string_view subclass, int occurrence) {
    if (subclass.empty()) {
        return DataEnd();
    }
    if (auto s = FindSubclass(subclass, occurrence)) {
        const std::size_t next = FindData(gc::kSubclass, *s + 1).value_or(DataEnd());
        return next;
    }
    if (!Doc().IsR12() && occurrence > 0 && FindSubclass(subclass, occurrence - 1)) {
        const std::size_t end = DataEnd();
        InsertTag(end, gc::kSubclass, subclass);
        return end + 1;
    }
    return DataEnd();
}

void Object::WriteTag(const Tag& tag, std::string_view subclass, int occurrence) {
    // An existing tag of this code is replaced whichever subclass it stands in; `subclass` and
    // `occurrence` matter only when there is none.
    if (auto i = FindData(tag.code)) {
        ReplaceTag(*i, tag);
    } else {
        // Must come before tags_.begin() is taken, since inserting a marker can move the tags to a
        // larger array.
        const std::size_t pos = InsertionIndex(subclass, occurrence);
        tags_.insert(tags_.begin() + static_cast<std::ptrdiff_t>(pos), tag);
        NoteWrite();
    }
}

void Object::WriteRaw(int code, std::string_view utf8, std::string_view subclass, int occurrence) {
    WriteTag(MakeTag(code, utf8), subclass, occurrence);
}

void Object::WriteDouble(int code, double value, std::string_view subclass, int occurrence) {
    WriteTag(MakeDoubleTag(code, value), subclass, occurrence);
}

void Object::WriteInteger(int code, std::int64_t value, std::string_view subclass, int occurrence) {
    WriteRaw(code, std::to_string(value), subclass, occurrence);
}

void Object::WritePoint(int code, const Point3& value, std::string_view subclass, int occurrence) {
    // Checked, and x and y built, before the first change to the tags.
    RequireFinite(value);
    const Tag x = MakeDoubleTag(code, value[0]);
    const Tag y = MakeDoubleTag(code + kPointYOffset, value[1]);
    const auto z = [&] { return MakeDoubleTag(code + kPointZOffset, value[2]); };
    const auto insert = [this](std::size_t pos, const Tag& tag) {
        tags_.insert(tags_.begin() + static_cast<std::ptrdiff_t>(pos), tag);
        NoteWrite();
    };
    auto ix = FindData(code);
    if (!ix) {
        const std::size_t pos = InsertionIndex(subclass, occurrence);
        insert(pos, x);
        insert(pos + 1, y);
        insert(pos + 2, z());
        return;
    }
    ReplaceTag(*ix, x);
    auto iy = FindData(code + kPointYOffset);
    if (iy) {
        ReplaceTag(*iy, y);
    } else {
        // Sets the index of the new y, so that a z inserted below follows it: x at 4 puts y at 5
        // and z at 6.
        iy = *ix + 1;
        insert(*iy, y);
    }
    if (auto iz = FindData(code + kPointZOffset)) {
        // A point stored without z stays so while z is 0: writing (5, 6, 0) over a 10 and 20 adds
        // no 30, but (5, 6, 7) does. A newly inserted point gets its z even when it is 0.
        ReplaceTag(*iz, z());
    } else if (value[2] != 0.0) {
        insert(*iy + 1, z());
    }
}

// ---------------------------------------------------------------------------------------------
// EntityRange

EntityRange::Iterator::Iterator(Object* cur, Object* last, bool skipPaper)
    : cur_(cur), last_(last), skipPaper_(skipPaper) {
    // Runs after the members are set, so that the iterator is settled before its first use.
    Settle();
}

}  // namespace velmo::dxf
