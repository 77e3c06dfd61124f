// Extended data of one application on an object.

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

// The index of the tag that begins `application`'s extended data on `object`, or the number of
// its tags when it has none. No application tag (1001) comes before the end of the object's own
// data (DataEnd), so the search starts after the type.
std::size_t XDataStart(const Object& object, std::string_view application) {
    const auto tags = object.Tags();
    // The tag at index 0 is the object's type. An object without tags starts at 0, which equals
    // its size and so reads as "none".
    std::size_t i = std::min<std::size_t>(1, tags.size());
    while (i < tags.size() &&
           !(tags[i].code == gc::kXDataApplication &&
             (EqualsIgnoreCase(TrimBlanks(tags[i].Value()), application) ||
              EqualsIgnoreCase(DecodeDxfEscapes(tags[i].Value()), application)))) {
        ++i;
    }
    return i;
}

}  // namespace

// An application tag with no items after it counts as data: this returns true, and ReadXData gives
// an empty list, not nullopt.
bool Document::HasXData(const Object& object, std::string_view application) const {
    return XDataStart(object, application) < object.tags_.size();
}

std::optional<std::vector<XDataItem>> Document::ReadXData(const Object& object,
                                                          std::string_view application) const {
    const auto& tags = object.tags_;
    std::size_t i = XDataStart(object, application);
    if (i >= tags.size()) {
        return std::nullopt;
    }
    std::vector<XDataItem> items;
    // The first step passes the application tag. The data runs to the next application tag or the
    // end of the tags; if an application appears twice, only its first run is read.
    for (++i; i < tags.size() && tags[i].code != gc::kXDataApplication; ++i) {
        const Tag& t = tags[i];
        const int code = t.code;
        if (code >= gc::kXDataPoint && code <= gc::kXDataWorldDirection) {
            Point3 p{ParseDouble(t.Value()).value_or(0.0), 0.0, 0.0};
            // A point is spread over up to three tags, such as 1010, 1020 and 1030. The y tag must
            // follow x directly and z must follow y; a missing one leaves 0. Each ++i uses up a
            // tag, so the loop goes on after the point.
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
            // A number that cannot be parsed reads as 0, here and in the integer branch, so one
            // bad item does not lose the rest.
            items.push_back({code, ParseDouble(t.Value()).value_or(0.0)});
        } else if (IsIntegerType(type)) {
            items.push_back({code, ParseInteger(t.Value()).value_or(0)});
        } else if (code == gc::kXDataString || code == gc::kXDataLayer) {
            // Only strings and layer names can hold escapes; the remaining texts, such as braces
            // and handles, are returned as stored.
            items.push_back({code, DecodeDxfEscapes(t.Value())});
        } else {
            items.push_back({code, std::string(t.Value())});
        }
    }
    return items;
}

bool Document::RemoveXData(Object& object, std::string_view application) {
    const auto& tags = object.tags_;
    const std::size_t i = XDataStart(object, application);
    if (i >= tags.size()) {
        return false;
    }
    // With the type, a layer, application A, one string and application B at indexes 0 to 4,
    // removing A gives i = 2 and end = 4, so two tags go and B stays.
    std::size_t end = i + 1;
    while (end < tags.size() && tags[end].code != gc::kXDataApplication) {
        ++end;
    }
    object.EraseTags(i, end - i);
    return true;
}

// Replaces the application's data as a whole; the new data goes behind that of other applications.
// An empty list leaves just the application tag. A bad item throws std::invalid_argument while the
// object is still unchanged.
void Document::WriteXData(Object& object, std::string_view application,
                          const std::vector<XDataItem>& items) {
    // Check every item before anything changes. A number is kept as a number, written as
    // FormatDouble writes it when its tag is made.
    struct Item {
        int code;
        // Used only when isNumber is false; otherwise number holds the value.
        std::string text;
        double number = 0.0;
        bool isNumber = false;
    };
    std::vector<Item> tags;
    tags.reserve(3 * items.size());  // a point takes three
    const auto addNumber = [&tags](int code, double v) { tags.push_back({code, {}, v, true}); };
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
            // NaN and infinity have no form in a DXF file.
            RequireFinite(*p);
            addNumber(code, (*p)[0]);
            addNumber(code + kPointYOffset, (*p)[1]);
            addNumber(code + kPointZOffset, (*p)[2]);
        } else if (type == ValueType::kDouble) {
            double v = 0;
            if (const double* d = std::get_if<double>(&item.value)) {
                v = *d;
            } else if (const std::int64_t* n = std::get_if<std::int64_t>(&item.value)) {
                // A whole number is accepted where a real one is due, so 2 is stored as 2.0. The
                // reverse does not hold: an integer item refuses a double.
                v = static_cast<double>(*n);
            } else {
                throw std::invalid_argument("extended-data item " + std::to_string(code) +
                                            " takes a number");
            }
            RequireFinite(v);
            addNumber(code, v);
        } else if (IsIntegerType(type)) {
            const std::int64_t* n = std::get_if<std::int64_t>(&item.value);
            const std::int64_t limit = code == gc::kXDataInt16 ? 32767 : 2147483647;
            // The lower bound is one further from zero than the upper: -32768 to 32767 for 16
            // bits, -2147483648 to 2147483647 otherwise. The arithmetic is in 64 bits, so -limit -
            // 1 cannot overflow.
            if (n == nullptr || *n > limit || *n < -limit - 1) {
                throw std::invalid_argument("extended-data item " + std::to_string(code) +
                                            " takes an integer in its range");
            }
            tags.push_back({code, std::to_string(*n)});
        } else {
            const std::string* s = std::get_if<std::string>(&item.value);
            if (s == nullptr) {
                throw std::invalid_argument("extended-data item " + std::to_string(code) +
                                            " takes a text");
            }
            if (code == gc::kXDataControl && *s != "{" && *s != "}") {
                throw std::invalid_argument("extended-data item 1002 is \"{\" or \"}\"");
            }
            // The handle is only checked for its form, not for whether an object has it, and is
            // kept as the caller spelled it.
            if (code == gc::kXDataHandle && !ParseHandle(*s)) {
                throw std::invalid_argument("extended-data item 1005 takes a handle");
            }
            tags.push_back({code, *s});
        }
    }
    std::vector<Tag> made;
    made.reserve(tags.size() + 1);
    // The application tag must come first, since the items after it belong to it; the extra place
    // reserved above is for this tag.
    made.push_back(RepeatTag(object, lastApplicationTag_, gc::kXDataApplication, application));
    for (const Item& item : tags) {
        made.push_back(item.isNumber ? object.MakeDoubleTag(item.code, item.number)
                                     : object.MakeTag(item.code, item.text));
    }
    // Comes before the old data is removed: if the name is refused or no handle is left, the
    // object still has its former data.
    EnsureAppId(application);
    // The result does not matter: false only means that this is the application's first data on
    // the object.
    RemoveXData(object, application);
    object.tags_.reserve(object.tags_.size() + made.size());
    // Added at the end in one run, so no other application's tag can come between these items and
    // their own.
    object.tags_.insert(object.tags_.end(), made.data(), made.data() + made.size());
    // tags_ was changed directly above, so the write has to be noted here.
    object.NoteWrite();
}

}  // namespace velmo::dxf
