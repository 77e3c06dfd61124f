// 座標求積表: the coordinate-method table of a lot, beside the triangles that measure it.

#include "annotate/TriangleTag.h"
#include "app/NumberText.h"
#include "app/TForm1.h"
#include "commands/LotOutline.h"
#include "host/HostSteps.h"
#include "host/Points.h"
#include "host/TextSplit.h"
#include "table/AreaData.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace velmo {

namespace {

// A name text stands within this many label heights of its vertex; a name written here stands
// this many label heights out from it.
constexpr double kNameReachHeights = 2.0;
// Smaller than the reach above, so a name written by one run lies close enough to its vertex to be
// found as its name text in the next run. With a label height of 2.5 it stands 3 away, within the
// reach of 5.
constexpr double kNameOffsetHeights = 1.2;

// A text that reads as a decimal number with a point: a length label, not a point name.
bool IsLengthLabel(const std::string& text) {
    // Without this test a plain integer such as "12" would be dropped as a label, though it can be
    // a point's name.
    if (text.find('.') == std::string::npos) {
        return false;
    }
    double value = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be consumed: "12.50" is a label, while "1.5A" stops at the A and stays a
    // possible name.
    return ec == std::errc{} && end == text.data() + text.size();
}

// The outline must not be empty, as front() is read first. Together with HighCorner it gives the
// box for the selections; z is set to 0.
TAcadPoint LowCorner(const std::vector<TAcadPoint>& outline) {
    TAcadPoint low = outline.front();
    for (const TAcadPoint& p : outline) {
        low = {std::min(low.x, p.x), std::min(low.y, p.y), 0};
    }
    return low;
}

TAcadPoint HighCorner(const std::vector<TAcadPoint>& outline) {
    TAcadPoint high = outline.front();
    for (const TAcadPoint& p : outline) {
        high = {std::max(high.x, p.x), std::max(high.y, p.y), 0};
    }
    return high;
}

// Where a text is anchored: its insertion point when left-aligned, else its alignment point.
TAcadPoint AnchorOf(Text& text) {
    // A left-aligned text is placed by its insertion point; for other alignments AutoCAD places it
    // by the alignment point and derives the insertion point from the letters' extent, which would
    // shift the distance to the vertex.
    return FromHostPoint(text.ReadAlignment() == kAlignLeft ? text.ReadInsertionPoint()
                                                            : text.ReadAlignmentPoint());
}

// Texts near the outline that can name a point: no triangle numbers, no length labels.
std::vector<NamedPoint> NameTexts(Document& drawing, const std::vector<TAcadPoint>& outline,
                                  double reach) {
    TAcadPoint low = LowCorner(outline);
    TAcadPoint high = HighCorner(outline);
    // The box is widened because names usually stand outside the lot. It is only a coarse filter:
    // texts in the middle of the lot come through too, and NameVertices receives the same reach
    // for the matching.
    low = {low.x - reach, low.y - reach, 0};
    high = {high.x + reach, high.y + reach, 0};
    TempSelectionSet selection(drawing);
    selection->SelectByMode(kSelectCrossing, ToHostPoint(low), ToHostPoint(high),
                            SelectionFilter::EntityType("TEXT"));
    std::vector<NamedPoint> names;
    const int count = selection->CountItems();
    for (int i = 0; i < count; ++i) {
        const EntityPtr entity = selection->ItemAt(i);
        if (ReadTriangleTag(*entity)) {
            continue;
        }
        const TextPtr text = AsText(entity);
        const std::string value = TrimText(text->ReadTextString());
        if (value.empty() || IsLengthLabel(value)) {
            continue;
        }
        names.push_back({value, AnchorOf(*text)});
    }
    return names;
}

// Outside the lot, away from both edges that meet at vertex i (counter-clockwise outline).
TAcadPoint OutwardFrom(const std::vector<TAcadPoint>& outline, std::size_t i, double distance) {
    // Adding n - 1 instead of subtracting 1 keeps the unsigned index from wrapping below zero at
    // vertex 0, whose predecessor is the last vertex.
    const std::size_t n = outline.size();
    const TAcadPoint& p = outline[(i + n - 1) % n];
    const TAcadPoint& v = outline[i];
    const TAcadPoint& q = outline[(i + 1) % n];
    const auto normal = [](const TAcadPoint& a, const TAcadPoint& b) {
        const long double length = std::hypot(b.x - a.x, b.y - a.y);
        // Turns the edge direction a quarter to the right, which is outside for a
        // counter-clockwise outline. An edge of zero length gives a zero vector instead of a
        // division by zero.
        return length > 0 ? TAcadPoint{(b.y - a.y) / length, -(b.x - a.x) / length, 0}
                          : TAcadPoint{0, 0, 0};
    };
    const TAcadPoint n1 = normal(p, v);
    const TAcadPoint n2 = normal(v, q);
    TAcadPoint out{n1.x + n2.x, n1.y + n2.y, 0};
    long double length = std::hypot(out.x, out.y);
    // The two normals cancel where the outline doubles back on itself. The first edge's normal
    // then serves alone, with length 1 as it is already a unit vector.
    if (length < 1e-9L) {
        out = n1;
        length = 1.0L;
    }
    // For the square (0,0), (10,0), (10,10), (0,10) and vertex 1, the normals (0,-1) and (1,0) add
    // up to (1,-1). A distance of 3 gives about (12.12, -2.12), diagonally off the corner.
    return {v.x + out.x / length * distance, v.y + out.y / length * distance, 0};
}

}  // namespace

// Works in stages: settings, outline, named vertices, coordinate table, triangle total, and only
// then drawing. With both flags false it fills coordinateReport_ without adding names or a table.
void TForm1::MeasureCoordinates(const TAcadPoint& pick, bool writeNames, bool placeTable) {
    BeginCommand();
    coordinateReport_ = {};
    if (!IsHostRunning()) {
        NotDone(kNoCad);
        return;
    }
    StartDrawingCommand();
    const DocumentPtr drawing = AttachHost(*connector_, windows_);
    try {
        // The number fields are read before the outline is traced, so text that is not a number
        // ends the command through the catch below before any name or table is drawn.
        const double labelHeight = TextToNumber(Edit3.Text());
        CoordinateTableSettings settings;
        settings.textHeight = TextToNumber(Edit9.Text());
        settings.rowHeight = TextToNumber(Edit10.Text());
        std::vector<std::string> widths;
        SplitCommaList(Edit20.Text(), widths);
        // Emptied first so that the list holds just the widths typed in Edit20, in their order.
        settings.widths.clear();
        for (const std::string& width : widths) {
            settings.widths.push_back(TextToNumber(width));
        }
        settings.scale = TextToNumber(Edit8.Text());
        settings.layer = Edit12.Text();
        settings.length = {Keta1, Marume1};
        settings.area = {keta2, Marume2};
        settings.total = {keta3, Marume3};

        const LotOutline lot = TraceLotOutline(*drawing, pick, Edit15.Text(), windows_);
        // Fewer than three points enclose no area. Returning here also protects LowCorner and
        // HighCorner, which need a non-empty outline.
        if (lot.outline.size() < 3) {
            windows_.ShowMessageBox(kCaptionAcad, "境界を作成できません．", MessageButtons::Ok,
                                    MessageIcon::None);
            windows_.BringToFront(SharedApplication()->FetchMainWindow());
            NotDone("境界を作成できません．");
            return;
        }
        CoordinateReport& report = coordinateReport_;
        report.arcs = lot.arcs;
        report.regions = lot.regions;
        // Everything below uses this ordered outline, not lot.outline. OutwardFrom depends on its
        // direction, and its index must match that of report.vertices.
        const std::vector<TAcadPoint> ordered = OrderOutline(lot.outline);
        const std::vector<NamedPoint> texts =
            NameTexts(*drawing, ordered, kNameReachHeights * labelHeight);
        report.vertices = NameVertices(ordered, texts, kNameReachHeights * labelHeight);
        for (const CoordinateVertex& vertex : report.vertices) {
            report.namedByText.push_back(
                std::any_of(texts.begin(), texts.end(),
                            [&](const NamedPoint& t) { return t.text == vertex.name; }));
        }
        report.table = ComputeCoordinateTable(report.vertices, settings);

        // The tagged triangles of the same lot, totalled as the area table totals them.
        const AreaTableSettings rows = ReadTableRounding();
        TempSelectionSet selection(*drawing);
        // The box also catches numbers of neighbouring lots, for instance in the notch of an
        // L-shaped lot, so each tagged text is tested against the polygon itself below.
        selection->SelectByMode(kSelectCrossing, ToHostPoint(LowCorner(ordered)),
                                ToHostPoint(HighCorner(ordered)),
                                SelectionFilter::EntityType("TEXT"));
        double sum = 0.0;
        for (int i = 0, count = selection->CountItems(); i < count; ++i) {
            const EntityPtr entity = selection->ItemAt(i);
            const auto sides = ReadTriangleTag(*entity);
            if (!sides) {
                continue;
            }
            const TextPtr text = AsText(entity);
            if (!IsInsidePolygon(FromHostPoint(text->ReadAlignmentPoint()), ordered)) {
                continue;
            }
            const std::string number = text->ReadTextString();
            report.numbers.push_back(number);
            // Adds the area of the table row, worked out from the record's sides under the table's
            // rounding, so the total follows the rows and not the exact triangles.
            sum +=
                AreaTableRowOf(SplitAreaRecord(FormatAreaRecord(number, *sides)).sides, rows).area;
        }
        // Without a tagged triangle inside, the total keeps its initial state, so that no
        // triangles can be told from a computed sum; numbers is empty then.
        if (!report.numbers.empty()) {
            report.trianglesArea = FinalAreaText(rows.area, rows.total, sum);
            report.trianglesAreaValue = TextToNumber(TrimText(report.trianglesArea));
        }

        if (writeNames) {
            // The layer has to exist before a text is assigned to it, as AutoCAD refuses an
            // unknown layer name.
            EnsureLayer(*drawing, settings.layer);
            const BlockPtr model = drawing->FetchModelSpace();
            for (std::size_t i = 0; i < report.vertices.size(); ++i) {
                // This vertex already has its name in the drawing; a second text would double it.
                if (report.namedByText[i]) {
                    continue;
                }
                const TAcadPoint at = OutwardFrom(ordered, i, kNameOffsetHeights * labelHeight);
                const TextPtr name =
                    model->CreateText(report.vertices[i].name, ToHostPoint(at), labelHeight);
                name->AssignLayer(settings.layer);
                // The alignment must be set before the alignment point: AutoCAD does not accept
                // that point while a text is still left-aligned.
                name->WriteAlignment(kAlignMiddleCenter);
                name->WriteAlignmentPoint(ToHostPoint(at));
            }
        }
        // Comes after the names, so names already written stay in the drawing when the table is
        // not placed. Without placeTable nothing is asked and the command counts as done.
        if (placeTable && !DrawCoordinateTable(*drawing, report.table, settings, windows_)) {
            NotDone("the table was not placed");
            return;
        }
        Done();
    } catch (const std::exception& e) {
        NotDone(e.what());
    }
}

}  // namespace velmo
