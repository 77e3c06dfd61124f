// Header variables: reading and writing them by name.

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

// Group codes of header variables by the kind of their value.
constexpr int kHeaderText = 1;
// A name in a symbol table, such as a dimension style.
constexpr int kHeaderName = 2;
constexpr int kHeaderLinetype = 6;
constexpr int kHeaderStyle = 7;
constexpr int kHeaderLayer = 8;
// The code of x. Those of y and z follow by the usual point offsets.
constexpr int kHeaderPoint = 10;
constexpr int kHeaderReal = 40;
constexpr int kHeaderAngle = 50;
constexpr int kHeaderColor = 62;
constexpr int kHeaderInteger = 70;

// The group code a header variable normally has, for variables added to a header.
int HeaderCodeOf(std::string_view name, const Value& value) {
    // The kind of the value alone does not settle the code: $CLAYER and $DIMSTYLE both take a text
    // but are written with codes 8 and 2. The table covers such names, and any other name gets a
    // code by the kind of its value.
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
    // For unlisted names a text gets 1, an integer 70, a real 40 and a point 10.
    if (std::holds_alternative<std::string>(value)) {
        return kHeaderText;
    }
    if (std::holds_alternative<std::int64_t>(value)) {
        return kHeaderInteger;
    }
    return std::holds_alternative<double>(value) ? kHeaderReal : kHeaderPoint;
}

}  // namespace

// Gives the index of the tag that holds the name, with the value in the tags behind it. Later
// calls for the same name are answered from a few remembered places if the header has not changed
// in a way that matters. The index holds only until tags are inserted.
std::optional<std::size_t> Document::FindHeaderVar(std::string_view name) const {
    if (header_ == nullptr) {
        return std::nullopt;
    }
    const auto& tags = header_->tags_;
    const auto names = [&](std::size_t i) {
        return tags[i].code == gc::kHeaderVariable &&
               EqualsIgnoreCase(TrimBlanks(tags[i].Value()), name);
    };
    // A stored text never changes and its bytes never hold another text, so a tag that still
    // points at the text (of the same size) that the name was found in still names the variable.
    for (const HeaderVarPlace& place : headerVarPlaces_) {
        // Any change in the number of tags voids the place, since the variable may have moved. The
        // name asked for must match exactly here, so "$clayer" after "$CLAYER" takes the scan
        // below, which ignores case.
        if (place.header == header_ && place.tagCount == tags.size() && place.at < tags.size() &&
            tags[place.at].text == place.name.text &&
            tags[place.at].shortSize == place.name.shortSize &&
            tags[place.at].code == gc::kHeaderVariable && place.asked == name) {
            return place.at;
        }
    }
    // The first tag is the header section's own, so the scan starts behind it. The first match
    // wins if a name occurs twice.
    for (std::size_t i = 1; i < tags.size(); ++i) {
        if (names(i)) {
            HeaderVarPlace& place = headerVarPlaces_[nextHeaderVarPlace_];
            // The places are used in turn, so a new one overwrites the oldest. Names that are not
            // found are not remembered and are scanned for each time.
            nextHeaderVarPlace_ = (nextHeaderVarPlace_ + 1) % headerVarPlaces_.size();
            place = {std::string(name), header_, tags.size(), i, tags[i]};
            return i;
        }
    }
    return std::nullopt;
}

// Names come in file order and as the file spells them, with blanks trimmed. A name that occurs
// twice is listed twice, and a drawing without a header gives an empty list.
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

// The kind of the result follows from the code in the file, not from the name. A variable that is
// missing and one without a value both give nothing, while a number that cannot be parsed reads as
// 0.
std::optional<Value> Document::ReadHeaderVar(std::string_view name) const {
    const auto at = FindHeaderVar(name);
    if (!at) {
        return std::nullopt;
    }
    const auto& tags = header_->tags_;
    // A value runs up to the next variable name or the end of the header.
    std::size_t end = *at + 1;
    while (end < tags.size() && tags[end].code != gc::kHeaderVariable) {
        ++end;
    }
    if (end == *at + 1) {
        return std::nullopt;
    }
    const Tag& first = tags[*at + 1];
    // The y and z are found by their codes, so their order does not matter. One that is missing is
    // 0: a variable with codes 10 and 20 alone gives a point with z 0.
    if (IsPointCode(first.code)) {
        Point3 p{ParseDouble(first.Value()).value_or(0.0), 0.0, 0.0};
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
    // Handles and other remaining kinds are returned as they stand, without decoding escapes.
    return std::string(first.Value());
}

// A variable that already has a value keeps its group code, and the new value has to suit it. One
// that is missing or has no value yet gets the code of HeaderCodeOf. Whole numbers and reals are
// converted to what the code takes, but a text is never turned into a number.
void Document::WriteHeaderVar(std::string_view name, const Value& value) {
    if (EqualsIgnoreCase(name, "$ACADVER") || EqualsIgnoreCase(name, "$DWGCODEPAGE") ||
        EqualsIgnoreCase(name, "$HANDSEED")) {
        throw std::invalid_argument(std::string(name) + " is kept by the drawing itself");
    }
    // A name needs the dollar sign and at least one character after it. Blanks and line breaks are
    // refused because a name is one line of the file and is compared without its outer blanks.
    if (name.size() < 2 || name[0] != '$' || !IsValidUtf8(name) ||
        name.find_first_of(" \t\r\n") != std::string_view::npos) {
        throw std::invalid_argument("invalid header variable name: " + std::string(name));
    }
    // Checked before the header is made or touched, so a value that is not finite changes nothing.
    if (const double* d = std::get_if<double>(&value)) {
        RequireFinite(*d);
    } else if (const Point3* p = std::get_if<Point3>(&value)) {
        RequireFinite(*p);
    }
    // Has to come before the search, as it makes the header if the drawing has none.
    Object& header = EnsureHeader();
    auto& tags = header.tags_;
    const auto at = FindHeaderVar(name);
    // True if the variable is missing, if its name is the last tag, or if another name follows it
    // at once. In the last two cases only the value is added.
    if (!at || *at + 1 >= tags.size() || tags[*at + 1].code == gc::kHeaderVariable) {
        // In a header of 20 tags a missing variable gets its name at 20 and its value at 21. If
        // the name stands at 7 without a value, the value goes in at 8.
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
            // A whole number is accepted where the code takes a real and is written as one.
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
                text = FormatDouble(d);
            } else if (IsIntegerType(type) && d == std::trunc(d) && std::fabs(d) < 9.0e15) {
                // A real passes for an integer only if it has no fraction: 3.0 is written as "3"
                // and 3.5 is refused. The limit lies just below 2^53, up to which a double holds
                // every whole number exactly, and keeps the cast in range.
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
    // The code in the file decides here, even if HeaderCodeOf would choose another for the name.
    const int code = tags[first].code;
    if (IsPointCode(code)) {
        const Point3* p = std::get_if<Point3>(&value);
        if (p == nullptr) {
            throw std::invalid_argument(std::string(name) + " takes a point");
        }
        header.SetValue(first, FormatDouble((*p)[0]));
        bool hasY = false;
        bool hasZ = false;
        // Only tags of this variable are looked at, so the coordinates of the next one stay
        // untouched.
        for (std::size_t i = first + 1; i < end; ++i) {
            if (tags[i].code == code + kPointYOffset) {
                header.SetValue(i, FormatDouble((*p)[1]));
                hasY = true;
            } else if (tags[i].code == code + kPointZOffset) {
                header.SetValue(i, FormatDouble((*p)[2]));
                hasZ = true;
            }
        }
        // Goes right behind x, and so ahead of a z that is already there.
        if (!hasY) {
            header.InsertTag(first + 1, code + kPointYOffset, FormatDouble((*p)[1]));
        }
        // A variable stored with x and y alone stays that way as long as z is 0: writing (1,2,0)
        // adds nothing, while (1,2,3) adds a z tag. Its place counts on y being right behind x,
        // where the step above puts a missing one.
        if (!hasZ && (*p)[2] != 0.0) {
            header.InsertTag(first + 2, code + kPointZOffset, FormatDouble((*p)[2]));
        }
        return;
    }
    const ValueType type = TypeOfCode(code);
    std::string text;
    if (const std::string* s = std::get_if<std::string>(&value)) {
        // A text that is no valid handle would leave a reference that cannot be read back.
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
        // The same conversions as for a new variable, but judged by the code found in the file.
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
    // Replaces the first value tag in place, so the number of tags and the places remembered by
    // FindHeaderVar stay valid.
    header.SetValue(first, text);
}

}  // namespace velmo::dxf
