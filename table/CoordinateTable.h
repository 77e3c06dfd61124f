#pragma once

// The coordinate-method table (座標求積表) of a lot: its vertices with their names, the survey
// coordinates X (north: the drawing's y) and Y (east: the drawing's x) divided by the scale, the
// terms Xn(Yn+1 − Yn−1), the doubled area (倍面積) and the area (面積). Like the area table it
// computes with the values as written: coordinates rounded to the length digits, each term from
// the written coordinates rounded to the area digits, the doubled area the sum of the written
// terms, the area half of it rounded like the final total.

#include "geometry/AcadCtrl2016.h"
#include "host/Automation.h"
#include "host/Desktop.h"
#include "table/AreaTable.h"

#include <optional>
#include <string>
#include <vector>

namespace velmo {

struct CoordinateVertex {
    std::string name;
    TAcadPoint point;  // drawing units
};

// What the tool window gives the table.
struct CoordinateTableSettings {
    double textHeight = 400.0;  // every text of the table (Edit9)
    double rowHeight = 800.0;   // (Edit10)
    // Four columns: 点名, X, Y, the term (the base-height widths, Edit20).
    std::vector<double> widths{1500, 3000, 3000, 4500};
    double scale = 1000.0;  // coordinates are written divided by it (Edit8)
    std::string layer = "H_TEXT";
    TableRounding length{2, 1};
    TableRounding area{4, 1};
    TableRounding total{2, 1};
};

struct CoordinateRow {
    std::string name;
    std::string x;  // north
    std::string y;  // east
    std::string term;
};

struct CoordinateTable {
    std::vector<CoordinateRow> rows;
    std::string doubleArea;  // as written
    std::string area;        // as written, padded like the area table's final value
    double areaValue = 0.0;  // the written area read back
};

inline constexpr char kCoordinateNote[] = "X：北（図面のy）、Y：東（図面のx）";

// The column headers.
std::vector<std::string> CoordinateTableHeaders();

// `value` rounded by `rounding` with its sign in front (the magnitude rounded; a value that
// rounds to zero carries no sign).
std::string SignedRoundText(TableRounding rounding, double value);

// The vertices of a closed outline counter-clockwise, starting at the lowest, then leftmost one.
std::vector<TAcadPoint> OrderOutline(std::vector<TAcadPoint> outline);

// The name of each vertex: the text of `names` that stands nearest to it within `reach`, else
// K1, K2, … in the order of the vertices (a number already taken by a text is passed over).
struct NamedPoint {
    std::string text;
    TAcadPoint at;
};
std::vector<CoordinateVertex> NameVertices(const std::vector<TAcadPoint>& ordered,
                                           const std::vector<NamedPoint>& names, double reach);

// The table's cells. Throws std::invalid_argument for fewer than three vertices.
CoordinateTable ComputeCoordinateTable(const std::vector<CoordinateVertex>& vertices,
                                       const CoordinateTableSettings& settings);

// The lines and texts relative to the table's top-left corner: the grid, the headers, a row per
// vertex, the rows 倍面積 and 面積 with their values in the last column, and the note under the
// table. Throws std::invalid_argument when the widths are not four.
AreaTableLayout LayoutCoordinateTable(const CoordinateTable& table,
                                      const CoordinateTableSettings& settings);

// What the coordinate-method command found, for the front end to print.
struct CoordinateReport {
    std::vector<CoordinateVertex> vertices;
    std::vector<bool> namedByText;  // per vertex: its name stands in the drawing
    CoordinateTable table;
    int arcs = 0;     // arc edges of the outline, taken as chords
    int regions = 0;  // regions joined across the tool's diagonals
    // The tagged triangles whose numbers stand inside the outline, and their total as the area
    // table writes its final value.
    std::vector<std::string> numbers;
    std::string trianglesArea;
    double trianglesAreaValue = 0.0;
};

// Assembles the table in a work block and lets the user place it (see PlaceTable). False when
// the user cancelled the insertion.
bool DrawCoordinateTable(Document& drawing, const CoordinateTable& table,
                         const CoordinateTableSettings& settings, Desktop& desktop);

}  // namespace velmo
