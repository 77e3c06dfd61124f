/*
 * Serves a fixed set of named variables out of a session's memory and its loaded drawing. An
 * access resolves the caller's name to a table row, then branches on that row's own spelling.
 * Reads look in session.variables before the drawing, so a value kept in memory hides the
 * drawing's. Writes check the Variant first, then change the viewport entry, the header or the
 * memory map. ANGBASE is held in radians and converted through AUNITS in both directions, so the
 * two variables are linked.
 */
#include "host/embedded/SystemVariables.h"

#include "dxf/DxfText.h"
#include "host/HostError.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>

namespace velmo::embedded {

namespace {

constexpr int kViewportHeight = 40;
constexpr int kViewportSnap = 75;
constexpr double kDefaultArrowSize = 0.18;
constexpr double kDefaultArrowSizeMetric = 2.5;
// What a CAD reports as the extents of an empty drawing.
constexpr double kEmptyExtent = 1.0e20;

enum class Kind { kInt16, kDouble, kString, kPoint };

struct Rule {
    // This spelling is the key in session.variables, the header name once "$" is put before it,
    // and the text the read and write branches compare exactly. Changing it here means changing
    // those branches too.
    std::string_view name;
    Kind kind;
    bool readOnly;
};

constexpr Rule kRules[] = {
    {"SNAPMODE", Kind::kInt16, false},  {"AUNITS", Kind::kInt16, false},
    {"ANGBASE", Kind::kDouble, false},  {"ANGDIR", Kind::kInt16, false},
    {"VIEWSIZE", Kind::kDouble, true},  {"CLAYER", Kind::kString, false},
    {"EXTMIN", Kind::kPoint, true},     {"EXTMAX", Kind::kPoint, true},
    {"LASTPOINT", Kind::kPoint, false}, {"DIMASZ", Kind::kDouble, false},
    {"DIMSCALE", Kind::kDouble, false}, {"DIMLDRBLK", Kind::kString, false},
};

// Ends in an exception for an unknown name, so callers use the result unchecked. The reference
// points into the constant table and stays valid for the whole run.
const Rule& RuleOf(std::string_view name) {
    for (const Rule& rule : kRules) {
        if (dxf::EqualsIgnoreCase(rule.name, name)) {
            return rule;
        }
    }
    throw HostError("unknown system variable \"" + std::string(name) + "\"");
}

std::string HeaderName(const Rule& rule) {
    return "$" + std::string(rule.name);
}

// May be null, as the callers' checks show; they then fall back to memory or to other sources of a
// size.
dxf::Object* ActiveViewport(const Session& session) {
    return session.doc->FindTableEntry("VPORT", "*ACTIVE");
}

// The value of the variable as the drawing holds it: in memory, else in the header; nothing
// when neither holds it.
std::optional<dxf::Value> Stored(const Session& session, const Rule& rule) {
    // Memory comes first because Store leaves a variable there once it has been put there. Asking
    // the header first could bring back a value that a later write has replaced.
    if (auto it = session.variables.find(rule.name); it != session.variables.end()) {
        const Variant& v = it->second;
        if (v.Holds<std::string>()) {
            return v.As<std::string>();
        }
        if (v.Holds<Variant::DoubleArray>()) {
            const auto& a = v.As<Variant::DoubleArray>();
            return dxf::Point3{a[0], a[1], a[2]};
        }
        if (v.Holds<double>()) {
            return v.As<double>();
        }
        // What is left is read as an integer and widened to 64 bits, the integer type that
        // StoredNumber looks for.
        return std::int64_t{v.ToInt()};
    }
    return session.doc->ReadHeaderVar(HeaderName(rule));
}

// Takes either numeric form, so a header integer 2 reads as 2.0. A missing value, a text or a
// point gives the fallback.
double StoredNumber(const Session& session, const Rule& rule, double fallback) {
    if (auto v = Stored(session, rule)) {
        if (const double* d = std::get_if<double>(&*v)) {
            return *d;
        }
        if (const std::int64_t* i = std::get_if<std::int64_t>(&*v)) {
            return static_cast<double>(*i);
        }
    }
    return fallback;
}

std::int16_t StoredInt(const Session& session, const Rule& rule) {
    const double v = StoredNumber(session, rule, 0.0);
    // The range is tested before the cast because converting an out-of-range double to an integer
    // is undefined in C++. A stored 40000 reads as 0, while 2.7 is cut to 2.
    if (v < std::numeric_limits<std::int16_t>::min() ||
        v > std::numeric_limits<std::int16_t>::max()) {
        return 0;
    }
    return static_cast<std::int16_t>(v);
}

// The fallback covers a missing or non-text value, not an empty one: a stored "" comes back as "".
// CLAYER therefore tests for empty itself.
std::string StoredText(const Session& session, const Rule& rule, std::string fallback) {
    if (auto v = Stored(session, rule)) {
        if (const std::string* s = std::get_if<std::string>(&*v)) {
            return *s;
        }
    }
    return fallback;
}

// The header's tag that holds the value of the variable `name` ($NAME), as object and index.
std::optional<std::pair<dxf::Object*, std::size_t>> HeaderValueTag(const dxf::Document& doc,
                                                                   std::string_view name) {
    for (dxf::Object* o = doc.First(); o != nullptr; o = o->Next()) {
        const auto& tags = o->Tags();
        if (dxf::TrimBlanks(o->Type()) != "SECTION" || tags.size() < 2) {
            continue;
        }
        if (!dxf::EqualsIgnoreCase(dxf::TrimBlanks(tags[1].Value()), "HEADER")) {
            return std::nullopt;  // the header is the first section when there is one
        }
        // Starts behind the section's name and stops one short of the end, so tags[i + 1] exists.
        for (std::size_t i = 2; i + 1 < tags.size(); ++i) {
            // A name followed directly by another name has no value. Without the last condition
            // the index would point at the next variable's name, and Store would overwrite it. The
            // index is that of the first value tag, which is enough for the single numbers and
            // texts Store is given.
            if (tags[i].code == dxf::gc::kHeaderVariable &&
                dxf::EqualsIgnoreCase(dxf::TrimBlanks(tags[i].Value()), name) &&
                tags[i + 1].code != dxf::gc::kHeaderVariable) {
                return std::make_pair(o, i + 1);
            }
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// Writes the variable where it lives: the header when it holds the variable, else memory. A
// header value written back to what the file had is written back as the file had it.
void Store(Session& session, const Rule& rule, const Variant& value, const dxf::Value& dxfValue) {
    const std::string header = HeaderName(rule);
    // A variable already in memory stays there, in step with the order in which Stored looks.
    if (session.variables.count(rule.name) == 0) {
        if (const auto original = session.doc->ReadHeaderVar(header)) {
            const auto tag = HeaderValueTag(*session.doc, header);
            // The original is recorded at the first header write, before anything changes. Later
            // writes must leave it alone, or the "original" would become a value set during the
            // session.
            if (tag && session.headerOriginals.count(header) == 0) {
                session.headerOriginals.emplace(
                    header, Session::HeaderOriginal{*original,
                                                    std::string(tag->first->ValueAt(tag->second))});
            }
            const auto kept = session.headerOriginals.find(header);
            try {
                // With "0.180" in the file, writing 0.25 and then 0.18 puts the text "0.180" back
                // instead of a newly formatted number. The comparison includes the type held, so
                // an integer 1 in the header does not equal a double 1.0 and takes the other
                // branch.
                if (tag && kept != session.headerOriginals.end() &&
                    kept->second.value == dxfValue) {
                    tag->first->SetValue(tag->second, kept->second.text);
                } else {
                    session.doc->WriteHeaderVar(header, dxfValue);
                }
            } catch (const std::invalid_argument& e) {
                // Turned into a HostError with the variable's name, so a value the document
                // refuses reaches the caller as the same exception type as one refused by the
                // checks here.
                throw HostError(std::string(rule.name) + ": " + e.what());
            }
            return;
        }
    }
    // Reached when memory already holds the variable or the header lacks it. The Variant is kept
    // as given; dxfValue matters for the header alone.
    session.variables.insert_or_assign(std::string(rule.name), value);
}

// Angle units per radian for each AUNITS value.
double UnitsPerRadian(int aunits) {
    switch (aunits) {
        case 2:
            return 200.0 / std::numbers::pi;
        case 3:
            return 1.0;
        // Covers 0, 1 and 4, and also a number outside the known range that came from the file.
        default:
            return 180.0 / std::numbers::pi;
    }
}

// A double is refused even when it is whole, so 1.0 is no valid AUNITS. The limits passed in must
// fit 16 bits for the final cast to keep the value; the callers use 0 to 1 and 0 to 4.
std::int16_t RequireInt16(const Rule& rule, const Variant& value, int lo, int hi) {
    if (!value.Holds<std::int16_t>() && !value.Holds<std::int32_t>()) {
        throw HostError(std::string(rule.name) + " takes an integer");
    }
    const std::int32_t v = value.ToInt();
    if (v < lo || v > hi) {
        throw HostError(std::string(rule.name) + " takes a value from " + std::to_string(lo) +
                        " to " + std::to_string(hi) + ", not " + std::to_string(v));
    }
    return static_cast<std::int16_t>(v);
}

double RequireNumber(const Rule& rule, const Variant& value) {
    if (!value.Holds<double>() && !value.Holds<std::int16_t>() && !value.Holds<std::int32_t>()) {
        throw HostError(std::string(rule.name) + " takes a number");
    }
    const double v = value.ToDouble();
    // NaN has to be stopped here: the callers' test for a negative number, v < 0.0, is false for
    // NaN and would let it through.
    if (!std::isfinite(v)) {
        throw HostError(std::string(rule.name) + " takes a finite number");
    }
    return v;
}

std::string RequireText(const Rule& rule, const Variant& value) {
    if (!value.Holds<std::string>()) {
        throw HostError(std::string(rule.name) + " takes a text");
    }
    const std::string& s = value.As<std::string>();
    for (char c : s) {
        // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there
        // and be refused as a control character. Line breaks are among the characters refused,
        // since DXF text keeps each value on a line of its own.
        if (static_cast<unsigned char>(c) < 0x20) {
            throw HostError(std::string(rule.name) + " takes a text without control characters");
        }
    }
    return s;
}

Point3 RequirePoint(const Rule& rule, const Variant& value) {
    // The size is settled before any element is read. Two numbers are accepted as well, with z
    // taken as 0: {3, 4} becomes (3, 4, 0).
    if (!value.Holds<Variant::DoubleArray>() || (value.As<Variant::DoubleArray>().size() != 3 &&
                                                 value.As<Variant::DoubleArray>().size() != 2)) {
        throw HostError(std::string(rule.name) + " takes a point (an array of three doubles)");
    }
    const auto& a = value.As<Variant::DoubleArray>();
    const Point3 p{a[0], a[1], a.size() == 3 ? a[2] : 0.0};
    for (double c : p) {
        if (!std::isfinite(c)) {
            throw HostError(std::string(rule.name) + " takes finite coordinates");
        }
    }
    return p;
}

Variant PointVariant(const Point3& p) {
    return Variant(Variant::DoubleArray{p[0], p[1], p[2]});
}

}  // namespace

Extents DrawingExtents(Session& session) {
    // The index's box is flat, so both corners get z = 0. The header's extents are consulted only
    // when the index has no box, since they need not follow edits made in the session.
    if (auto box = session.index.Extents()) {
        return {{box->min.x, box->min.y, 0.0}, {box->max.x, box->max.y, 0.0}};
    }
    // Starts inverted, with min above max, and each corner is replaced on its own if the header
    // holds a point for it. Callers must not assume min <= max; ViewSize tests for it.
    Extents extents{{kEmptyExtent, kEmptyExtent, kEmptyExtent},
                    {-kEmptyExtent, -kEmptyExtent, -kEmptyExtent}};
    if (auto v = session.doc->ReadHeaderVar("$EXTMIN")) {
        if (const dxf::Point3* p = std::get_if<dxf::Point3>(&*v)) {
            extents.min = *p;
        }
    }
    if (auto v = session.doc->ReadHeaderVar("$EXTMAX")) {
        if (const dxf::Point3* p = std::get_if<dxf::Point3>(&*v)) {
            extents.max = *p;
        }
    }
    return extents;
}

// Tries its sources in order and returns the first usable one: the size set on the session, the
// whole drawing's height if that view is on, the viewport's height, the model's box, and finally
// 1.
double ViewSize(Session& session) {
    if (session.viewSize) {
        return *session.viewSize;
    }
    if (session.wholeDrawingView) {
        const Extents extents = DrawingExtents(session);
        // Fails for the inverted extents of an empty drawing and for a flat one, which then go on
        // to the viewport.
        if (extents.max[1] > extents.min[1]) {
            return extents.max[1] - extents.min[1];
        }
    }
    if (const dxf::Object* viewport = ActiveViewport(session)) {
        if (auto height = viewport->ReadDouble(kViewportHeight); height && *height > 0.0) {
            return *height;
        }
    }
    if (auto box = session.index.Extents()) {
        if (box->Height() > 0.0) {
            return box->Height();
        }
        if (box->Width() > 0.0) {
            return box->Width();
        }
    }
    return 1.0;
}

Variant ReadSystemVariable(Session& session, std::string_view name) {
    const Rule& rule = RuleOf(name);
    const std::string_view n = rule.name;
    if (n == "SNAPMODE") {
        // A value in memory was put there by a write that found no snap flag to change, so it goes
        // before the viewport. Any nonzero flag reads as 1. With neither present, StoredInt still
        // looks for a header entry and ends at 0.
        if (session.variables.count(rule.name) == 0) {
            if (const dxf::Object* viewport = ActiveViewport(session)) {
                if (auto snap = viewport->ReadInteger(kViewportSnap)) {
                    return Variant(static_cast<std::int16_t>(*snap != 0));
                }
            }
        }
        return Variant(StoredInt(session, rule));
    }
    if (n == "AUNITS" || n == "ANGDIR") {
        return Variant(StoredInt(session, rule));
    }
    if (n == "ANGBASE") {
        // AUNITS is read anew each time. A stored pi/2 reads as 90 with AUNITS 0, as 100 with 2
        // and as about 1.5708 with 3, without the stored value changing.
        const int aunits = StoredInt(session, RuleOf("AUNITS"));
        return Variant(StoredNumber(session, rule, 0.0) * UnitsPerRadian(aunits));
    }
    if (n == "VIEWSIZE") {
        return Variant(ViewSize(session));
    }
    if (n == "CLAYER") {
        const std::string layer = StoredText(session, rule, "0");
        return Variant(layer.empty() ? std::string("0") : layer);
    }
    if (n == "EXTMIN") {
        return PointVariant(DrawingExtents(session).min);
    }
    if (n == "EXTMAX") {
        return PointVariant(DrawingExtents(session).max);
    }
    if (n == "LASTPOINT") {
        // Looked up in memory alone, so a $LASTPOINT in the header has no effect.
        auto it = session.variables.find(rule.name);
        return it != session.variables.end() ? it->second : PointVariant({0.0, 0.0, 0.0});
    }
    if (n == "DIMASZ") {
        // A missing $MEASUREMENT, or one that is not the integer 1, compares unequal and selects
        // the non-metric default.
        const bool metric = session.doc->ReadHeaderVar("$MEASUREMENT") ==
                            std::optional<dxf::Value>(std::int64_t{1});
        return Variant(
            StoredNumber(session, rule, metric ? kDefaultArrowSizeMetric : kDefaultArrowSize));
    }
    if (n == "DIMSCALE") {
        return Variant(StoredNumber(session, rule, 1.0));
    }
    // Every name without a branch above ends here. A new row in kRules needs its own branch, or it
    // will be read as text.
    return Variant(StoredText(session, rule, ""));  // DIMLDRBLK
}

// The read-only test and the value checks come before any change, so a value they refuse leaves
// the session and the drawing as they were.
void WriteSystemVariable(Session& session, std::string_view name, const Variant& value) {
    const Rule& rule = RuleOf(name);
    const std::string_view n = rule.name;
    if (rule.readOnly) {
        throw HostError(std::string(n) + " is read-only");
    }
    if (n == "SNAPMODE") {
        const std::int16_t v = RequireInt16(rule, value, 0, 1);
        if (session.variables.count(rule.name) == 0) {
            // The flag is changed only where the viewport already has one; an entry without it is
            // not given one. The value then goes to memory, where reads find it first.
            if (dxf::Object* viewport = ActiveViewport(session);
                viewport != nullptr && viewport->ReadInteger(kViewportSnap)) {
                viewport->WriteInteger(kViewportSnap, v);
                return;
            }
        }
        session.variables.insert_or_assign(std::string(n), Variant(v));
        return;
    }
    if (n == "AUNITS") {
        const std::int16_t v = RequireInt16(rule, value, 0, 4);
        Store(session, rule, Variant(v), std::int64_t{v});
        return;
    }
    if (n == "ANGDIR") {
        const std::int16_t v = RequireInt16(rule, value, 0, 1);
        Store(session, rule, Variant(v), std::int64_t{v});
        return;
    }
    if (n == "ANGBASE") {
        const int aunits = StoredInt(session, RuleOf("AUNITS"));
        // The inverse of the conversion on reading: with AUNITS 2, 100 is divided by 200/pi and
        // stored as pi/2. AUNITS must be set before ANGBASE for the number to be taken in the new
        // units.
        const double radians = RequireNumber(rule, value) / UnitsPerRadian(aunits);
        Store(session, rule, Variant(radians), radians);
        return;
    }
    if (n == "CLAYER") {
        const std::string layer = RequireText(rule, value);
        const dxf::Object* entry = session.doc->FindLayer(layer);
        if (entry == nullptr) {
            throw HostError("CLAYER: no layer named \"" + layer + "\"");
        }
        // The table entry's own name is stored, not the caller's text, so the header follows the
        // layer table's spelling where the two differ.
        const std::string stored = dxf::Document::EntryName(*entry);
        Store(session, rule, Variant(stored), stored);
        return;
    }
    if (n == "LASTPOINT") {
        session.variables.insert_or_assign(std::string(n), PointVariant(RequirePoint(rule, value)));
        return;
    }
    if (n == "DIMASZ" || n == "DIMSCALE") {
        const double v = RequireNumber(rule, value);
        if (v < 0.0) {
            throw HostError(std::string(n) + " cannot be negative");
        }
        Store(session, rule, Variant(v), v);
        return;
    }
    // DIMLDRBLK: "." stands for the closed filled arrow, which the drawing keeps as "".
    std::string block = RequireText(rule, value);
    if (block == ".") {
        block.clear();
    }
    Store(session, rule, Variant(block), block);
}

}  // namespace velmo::embedded
