/*
 * Turns the outline of a lot into the written coordinate table and its area. OrderOutline brings
 * the points into a fixed order, NameVertices gives each a name, ComputeCoordinateTable turns the
 * named vertices into cell texts, and LayoutCoordinateTable turns those into lines and texts that
 * DrawCoordinateTable hands to PlaceTable. Between the steps of the calculation a number passes
 * through its text: it is rounded, written, and read back by ReadBack before the next step uses
 * it.
 */
#include "table/CoordinateTable.h"

#include "numbers/Rounding.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>
#include <stdexcept>
#include <tuple>

namespace velmo {

namespace {

// Trailing padding is cut off before parsing. std::from_chars ignores the locale, and its result
// is not looked at: a text that is no number leaves 0.0.
double ReadBack(const std::string& text) {
    std::string_view view = text;
    while (!view.empty() && view.back() == ' ') {
        view.remove_suffix(1);
    }
    double value = 0.0;
    std::from_chars(view.data(), view.data() + view.size(), value);
    return value;
}

// Expects a magnitude, as both callers pass std::fabs. Zero goes straight to FormatFixed and never
// reaches RoundToText.
std::string Unsigned(TableRounding rounding, double value) {
    return value == 0.0 ? FormatFixed(0.0, rounding.digits)
                        : RoundToText(rounding.digits, rounding.mode, value);
}

// K and a whole number from 1: a name the table gives itself.
std::optional<int> KNumber(const std::string& name) {
    if (name.size() < 2 || name[0] != 'K') {
        return std::nullopt;
    }
    int number = 0;
    const auto [end, ec] = std::from_chars(name.data() + 1, name.data() + name.size(), number);
    // The whole rest must be digits: "K12" gives 12 and "K007" gives 7, while "K0", "K-2", "K3a"
    // and a number beyond int give none.
    if (ec != std::errc{} || end != name.data() + name.size() || number < 1) {
        return std::nullopt;
    }
    return number;
}

}  // namespace

std::vector<std::string> CoordinateTableHeaders() {
    return {"点名", "X", "Y", "Xn(Yn+1-Yn-1)"};
}

std::string SignedRoundText(TableRounding rounding, double value) {
    const std::string magnitude = Unsigned(rounding, std::fabs(value));
    // Zero is judged on the rounded text, not on the value: when -0.001 is written as "0.00", the
    // result is "0.00" and not "-0.00".
    const bool zero = magnitude.find_first_not_of("0.") == std::string::npos;
    return value < 0.0 && !zero ? "-" + magnitude : magnitude;
}

std::vector<TAcadPoint> OrderOutline(std::vector<TAcadPoint> outline) {
    // Fewer than three points enclose nothing, so they come back in the order given.
    if (outline.size() < 3) {
        return outline;
    }
    if (ShoelaceArea(outline) < 0.0L) {
        std::reverse(outline.begin(), outline.end());
    }
    const auto lowest = std::min_element(outline.begin(), outline.end(),
                                         [](const TAcadPoint& a, const TAcadPoint& b) {
                                             return a.y != b.y ? a.y < b.y : a.x < b.x;
                                         });
    // Rotating keeps the cyclic order and with it the direction set above: (4,3), (0,3), (0,0),
    // (4,0) becomes (0,0), (4,0), (4,3), (0,3).
    std::rotate(outline.begin(), lowest, outline.end());
    return outline;
}

std::vector<CoordinateVertex> NameVertices(const std::vector<TAcadPoint>& ordered,
                                           const std::vector<NamedPoint>& names, double reach) {
    // Every text within reach of a vertex, nearest pairs first; each text names one vertex.
    std::vector<std::tuple<long double, std::size_t, std::size_t>> pairs;
    for (std::size_t v = 0; v < ordered.size(); ++v) {
        for (std::size_t t = 0; t < names.size(); ++t) {
            const long double d =
                std::hypot(names[t].at.x - ordered[v].x, names[t].at.y - ordered[v].y);
            // An empty text must stay out, because an empty name marks a vertex as still unnamed
            // below.
            if (d <= reach && !names[t].text.empty()) {
                pairs.emplace_back(d, v, t);
            }
        }
    }
    // Tuples compare by distance, then vertex index, then text index, so equal distances are
    // settled the same way on each run.
    std::sort(pairs.begin(), pairs.end());
    std::vector<CoordinateVertex> vertices(ordered.size());
    std::vector<bool> textUsed(names.size(), false);
    std::set<int> taken;
    for (const auto& [d, v, t] : pairs) {
        // A pair counts only while both sides are free. A text 1 away from one vertex and 2 away
        // from another names the first, and the second has to find another text or take a K
        // number.
        if (vertices[v].name.empty() && !textUsed[t]) {
            vertices[v].name = names[t].text;
            textUsed[t] = true;
            // Only texts that really name a vertex reserve their number; one that was out of reach
            // or left over does not.
            if (const auto k = KNumber(names[t].text)) {
                taken.insert(*k);
            }
        }
    }
    int next = 1;
    for (std::size_t v = 0; v < ordered.size(); ++v) {
        vertices[v].point = ordered[v];
        if (vertices[v].name.empty()) {
            // With K2 taken from the drawing, three unnamed vertices become K1, K3 and K4.
            while (taken.contains(next)) {
                ++next;
            }
            vertices[v].name = "K" + std::to_string(next++);
        }
    }
    return vertices;
}

CoordinateTable ComputeCoordinateTable(const std::vector<CoordinateVertex>& vertices,
                                       const CoordinateTableSettings& settings) {
    const std::size_t n = vertices.size();
    if (n < 3) {
        throw std::invalid_argument("a lot needs at least three vertices");
    }
    CoordinateTable table;
    std::vector<double> north(n);
    std::vector<double> east(n);
    for (std::size_t i = 0; i < n; ++i) {
        CoordinateRow& row = table.rows.emplace_back();
        row.name = vertices[i].name;
        // The axes swap here: the drawing's y becomes the written X, and its x the written Y.
        row.x = SignedRoundText(settings.length,
                                static_cast<double>(vertices[i].point.y) / settings.scale);
        row.y = SignedRoundText(settings.length,
                                static_cast<double>(vertices[i].point.x) / settings.scale);
        // From here on only the written coordinates count: if 1.23456 was written as 1.23, the
        // terms use 1.23.
        north[i] = ReadBack(row.x);
        east[i] = ReadBack(row.y);
    }
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        // The indexes wrap around the closed outline; adding n before subtracting 1 keeps the
        // unsigned index from underflowing at i = 0. For X 0, 0, 2, 2 and Y 0, 3, 3, 0 the terms
        // are 0, 0, -6, -6: the sum is -12, the doubled area 12 and the area 6.
        const double term = north[i] * (east[(i + 1) % n] - east[(i + n - 1) % n]);
        table.rows[i].term = SignedRoundText(settings.area, term);
        sum += ReadBack(table.rows[i].term);
    }
    // Counter-clockwise in the drawing is clockwise with X north and Y east: the sum is negative
    // then, and the doubled area is its size.
    const double doubled = std::fabs(sum);
    table.doubleArea = Unsigned(settings.area, doubled);
    const double doubledWritten = ReadBack(table.doubleArea);
    // The half is taken from the doubled area as written, so the last two rows of the table agree
    // with each other.
    table.area = FinalAreaText(settings.area, settings.total, doubledWritten / 2);
    table.areaValue = ReadBack(table.area);
    return table;
}

AreaTableLayout LayoutCoordinateTable(const CoordinateTable& table,
                                      const CoordinateTableSettings& settings) {
    const std::vector<std::string> headers = CoordinateTableHeaders();
    const std::size_t columns = headers.size();
    // The rows below address columns 0 to 3 directly, so another number of widths is refused
    // before anything is laid out.
    if (settings.widths.size() != columns) {
        throw std::invalid_argument("the coordinate table needs " + std::to_string(columns) +
                                    " column widths, not " +
                                    std::to_string(settings.widths.size()));
    }
    const double r = settings.rowHeight;
    std::vector<double> x(columns + 1, 0.0);
    for (std::size_t i = 0; i < columns; ++i) {
        // Running sums give the column borders: widths 1500, 3000, 3000, 4500 put them at 0, 1500,
        // 4500, 7500 and 12000.
        x[i + 1] = x[i] + settings.widths[i];
    }
    const std::size_t count = table.rows.size();
    const std::size_t rows = count + 3;  // header, vertices, 倍面積, 面積
    AreaTableLayout layout;
    layout.width = x[columns];
    layout.height = static_cast<double>(rows) * r;
    auto& items = layout.items;
    // The top edge is y = 0 and rows grow downwards into negative y.
    const auto rowTop = [&](std::size_t row) { return -static_cast<double>(row) * r; };
    const auto textLine = [&](std::size_t row) { return rowTop(row) - r / 2; };
    const auto cell = [&](std::size_t row, std::size_t column, const std::string& text) {
        items.push_back(
            TableText{text, {x[column + 1] - r / 2, textLine(row), 0}, kAlignMiddleRight});
    };
    for (std::size_t g = 0; g <= rows; ++g) {
        items.push_back(TableLine{{0, rowTop(g), 0}, {layout.width, rowTop(g), 0}});
    }
    for (std::size_t i = 0; i <= columns; ++i) {
        // The two inner borders left of the third column end above the total rows, which leaves
        // one wide field there for the label.
        const bool full = i == 0 || i + 1 == columns || i == columns;
        items.push_back(
            TableLine{{x[i], 0, 0}, {x[i], full ? rowTop(rows) : rowTop(count + 1), 0}});
    }
    for (std::size_t i = 0; i < columns; ++i) {
        items.push_back(
            TableText{headers[i], {(x[i] + x[i + 1]) / 2, textLine(0), 0}, kAlignMiddleCenter});
    }
    for (std::size_t j = 0; j < count; ++j) {
        const CoordinateRow& row = table.rows[j];
        cell(j + 1, 0, row.name);
        cell(j + 1, 1, row.x);
        cell(j + 1, 2, row.y);
        cell(j + 1, 3, row.term);
    }
    const auto total = [&](std::size_t row, const char* label, const std::string& value) {
        items.push_back(
            TableText{label, {x[columns - 1] - r / 2, textLine(row), 0}, kAlignMiddleRight});
        cell(row, columns - 1, value);
    };
    total(count + 1, "倍面積", table.doubleArea);
    total(count + 2, "面積", table.area);
    // The note stands half a row below the last line and is not counted in layout.height.
    items.push_back(TableText{kCoordinateNote, {0, rowTop(rows) - r / 2, 0}, kAlignMiddleLeft});
    return layout;
}

bool DrawCoordinateTable(Document& drawing, const CoordinateTable& table,
                         const CoordinateTableSettings& settings, Desktop& desktop) {
    // The layout is built before PlaceTable is called, so wrong widths throw before the drawing is
    // touched.
    return PlaceTable(drawing, LayoutCoordinateTable(table, settings).items, settings.layer,
                      settings.textHeight, desktop);
}

}  // namespace velmo
