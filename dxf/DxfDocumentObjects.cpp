// Objects: tags, application data, extended data and reactors in place; ranges of entities.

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

ReadError::ReadError(const std::string& message, std::size_t line)
    : std::runtime_error(line > 0 ? "DXF line " + std::to_string(line) + ": " + message
                                  : "DXF: " + message),
      line_(line) {}

// ---------------------------------------------------------------------------------------------
// Object

Object::Object(Document& doc, PassKey) : tags_(doc), serial_(doc.objectsMade_) {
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

std::optional<std::size_t> Object::FindData(int code, std::size_t from) const {
    for (std::size_t i = std::max<std::size_t>(from, 1); i < tags_.size(); ++i) {
        const Tag& t = tags_[i];
        if (IsDataEnd(t)) {
            break;
        }
        if (IsAppDataStart(t)) {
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

std::optional<std::size_t> Object::FindSubclass(std::string_view name, int occurrence) const {
    int seen = 0;
    for (std::size_t i = 1; (i = FindData(gc::kSubclass, i).value_or(tags_.size())) < tags_.size();
         ++i) {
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
    const auto x = ReadDouble(code);
    const auto y = ReadDouble(code + kPointYOffset);
    if (!x || !y) {
        return std::nullopt;
    }
    return Point3{*x, *y, ReadDouble(code + kPointZOffset).value_or(0.0)};
}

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
    Document::SetText(tag, Doc().StoreText(utf8), utf8.size());
    tag.code = static_cast<std::int16_t>(code);
    for (char c : utf8) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            tag.flags |= tagflag::kNonAscii;
            break;
        }
    }
    return tag;
}

void Object::SetValue(std::size_t i, std::string_view utf8) {
    Tag& t = tags_.at(i);
    const std::uint8_t layout = t.flags & tagflag::kLayoutMask;
    t = MakeTag(t.code, utf8);
    t.flags |= layout;
}

void Object::InsertTag(std::size_t pos, int code, std::string_view utf8) {
    if (pos > tags_.size()) {
        throw std::out_of_range("tag position beyond the object");
    }
    const Tag tag = MakeTag(code, utf8);
    tags_.insert(tags_.begin() + static_cast<std::ptrdiff_t>(pos), tag);
}

void Object::EraseTags(std::size_t first, std::size_t count) {
    if (first > tags_.size() || count > tags_.size() - first) {
        throw std::out_of_range("tag range beyond the object");
    }
    tags_.erase(tags_.begin() + static_cast<std::ptrdiff_t>(first),
                tags_.begin() + static_cast<std::ptrdiff_t>(first + count));
}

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

void Object::WriteRaw(int code, std::string_view utf8, std::string_view subclass, int occurrence) {
    if (auto i = FindData(code)) {
        SetValue(*i, utf8);
    } else {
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
    auto iy = FindData(code + kPointYOffset);
    if (iy) {
        SetValue(*iy, y);
    } else {
        iy = *ix + 1;
        InsertTag(*iy, code + kPointYOffset, y);
    }
    if (auto iz = FindData(code + kPointZOffset)) {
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

}  // namespace velmo::dxf
