#pragma once

// What the source files of Document share: value checks and names. Only they include it.

#include "dxf/DxfDocument.h"
#include "dxf/DxfText.h"
#include "dxf/TextEncoding.h"

#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velmo::dxf::document_parts {

inline const char kEmptyText[] = "";

inline constexpr std::string_view kSubclassEntity = "AcDbEntity";
inline constexpr std::string_view kSubclassTableRecord = "AcDbSymbolTableRecord";
inline constexpr std::string_view kModelSpaceName = "*Model_Space";
inline constexpr std::string_view kAcadApplication = "ACAD";

inline bool IsAppDataStart(const Tag& t) {
    return t.code == gc::kAppData && t.shortSize > 0 && t.text[0] == '{';
}

inline bool IsAppDataEnd(const Tag& t) {
    return t.code == gc::kAppData && t.shortSize > 0 && t.text[0] == '}';
}

// What a value may hold so that it is written and read back the same: no line break (a CR only
// inside), no NUL (binary DXF ends its texts with one), well-formed UTF-8. One pass over the
// value tells both whether it may be stored and whether it is plain ASCII.
enum class Storable { kNo, kAscii, kBeyondAscii };
inline Storable CheckStorable(std::string_view v) {
    if (!v.empty() && v.back() == '\r') {
        return Storable::kNo;
    }
    for (std::size_t i = 0; i < v.size(); ++i) {
        const auto c = static_cast<unsigned char>(v[i]);
        if (c >= 0x80) {
            // Everything before is ASCII, so the rest starts a character of its own.
            const std::string_view rest = v.substr(i);
            return rest.find('\n') == std::string_view::npos &&
                           rest.find('\0') == std::string_view::npos && IsValidUtf8(rest)
                       ? Storable::kBeyondAscii
                       : Storable::kNo;
        }
        if (c == '\n' || c == '\0') {
            return Storable::kNo;
        }
    }
    return Storable::kAscii;
}
inline bool IsStorableValue(std::string_view v) {
    return CheckStorable(v) != Storable::kNo;
}

// Whether a table entry or block whose name is written `raw` is named `name`: compared without
// regard to case, as written and with its escapes decoded (decoded only when it holds one).
inline bool IsNamed(std::string_view raw, std::string_view name) {
    return EqualsIgnoreCase(raw, name) || (raw.find('\\') != std::string_view::npos &&
                                           EqualsIgnoreCase(DecodeDxfEscapes(raw), name));
}

inline bool IsDataEnd(const Tag& t) {
    return Object::EndsData(t);
}

inline void RequireFinite(double v) {
    if (!std::isfinite(v)) {
        throw std::invalid_argument("a drawing cannot hold a number that is not finite");
    }
}

inline void RequireFinite(const Point3& p) {
    for (double v : p) {
        RequireFinite(v);
    }
}

// Checked before an entity is started, so that a refused text leaves nothing half made.
inline void RequireStorable(std::string_view value) {
    if (!IsStorableValue(value)) {
        throw std::invalid_argument(
            "a DXF value is UTF-8 text on one line, without NUL and not ending in CR");
    }
}

// Table and block names: not empty, on one line, without the characters DXF names exclude.
inline void RequireName(std::string_view name, const char* what) {
    if (name.empty() || name.find_first_of("<>/\\\":;?*|=`\r\n") != std::string_view::npos ||
        !IsValidUtf8(name)) {
        throw std::invalid_argument(std::string("invalid ") + what + " name: \"" +
                                    std::string(name) + "\"");
    }
}

}  // namespace velmo::dxf::document_parts
