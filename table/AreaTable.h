#pragma once

// The area table (求積表): a grid with a header row, one row per triangle of the area data and
// two or three total rows, assembled in a work block at the origin and placed by the user as the
// table's top-left corner. Three-sides method: No., a, b, c, area. Base-height method: No.,
// base, height, doubled area, with the sum halved at the end. Totals add the values as they are
// written in the table, not the exact areas.

#include "host/Automation.h"
#include "host/Desktop.h"

#include <array>
#include <string>
#include <variant>
#include <vector>

namespace velmo {

struct TableRounding {
    int digits = 2;
    int mode = 1;
};

// What the tool window gives the table.
struct AreaTableSettings {
    double textHeight = 400.0;     // every text of the table (Edit9)
    double rowHeight = 800.0;      // (Edit10)
    std::vector<double> widths;    // one per column of the chosen method (Edit11 or Edit20)
    double scale = 1000.0;         // lengths are written divided by it (Edit8)
    std::string layer = "H_TEXT";  // every line and text (Edit12)
    bool threeSides = true;
    TableRounding length{2, 1};  // Keta1, Marume1
    TableRounding area{4, 1};    // keta2, Marume2
    TableRounding total{2, 1};   // keta3, Marume3
};

// The column headers of a method.
std::vector<std::string> AreaTableHeaders(bool threeSides);

struct BaseHeightTexts {
    std::string base;
    std::string height;
};

// The base and height cells of a base-height row from the three side texts (blanks trimmed, an
// empty text is 0): the base is the longest side, the height the one on it from the unrounded
// sides (0 unless all three are above 0); both divided by `scale` and rounded with `digits` and
// `mode`. Throws std::invalid_argument for a text that is not a decimal number.
BaseHeightTexts BaseHeightCells(const std::string& a, const std::string& b, const std::string& c,
                                double scale, int mode, int digits);

// The cells of one triangle's row after its number: the three lengths and the area
// (three-sides method) or base, height and base × height (base-height method), as written.
struct AreaTableRow {
    std::vector<std::string> measures;
    std::string value;
    // The value cell read back as a number, and the triangle's share of the table's area: the
    // value, halved in the base-height method.
    double written = 0.0;
    double area = 0.0;
};

// The row of a triangle with the side lengths of a record (drawing units, as the record holds
// them). Throws std::invalid_argument for a side that is not a decimal number.
AreaTableRow AreaTableRowOf(const std::array<std::string, 3>& sides,
                            const AreaTableSettings& settings);
// The same for lengths as numbers: the row of the record that holds them, whose texts are the
// shortest decimals that read back as the same numbers.
AreaTableRow AreaTableRowOf(const std::array<double, 3>& sides, const AreaTableSettings& settings);

struct TableLine {
    Point3 start;
    Point3 end;
};

struct TableText {
    std::string text;
    Point3 anchor;
    int alignment = 0;  // middle centre for headers, middle right for everything else
};

using TableItem = std::variant<TableLine, TableText>;

// The table's lines and texts in the order they are made, relative to its top-left corner at
// the origin: horizontal lines top to bottom, vertical lines left to right, headers, the rows of
// the records in the list's order, the totals.
struct AreaTableLayout {
    std::vector<TableItem> items;
    double width = 0.0;
    double height = 0.0;
};

// Lays out the table of the records. Throws std::invalid_argument when the widths are not one
// per header or a record does not hold a number and three lengths, and whatever RoundToText
// throws for a value that cannot be written; nothing is drawn then.
AreaTableLayout LayoutAreaTable(const std::vector<std::string>& records,
                                const AreaTableSettings& settings);

// The final value of a table: rounded with the total pair and padded with blanks to the width
// of the area decimals, so that the decimal points line up in the right-aligned column.
std::string FinalAreaText(TableRounding area, TableRounding total, double value);

// Assembles the items of a laid-out table in a fresh work block (texts of `textHeight`, all on
// `layer`) and lets the user place it through the CAD's insert command; a placed table is
// exploded into loose lines and texts. The work block is deleted on every path, also when the
// user cancels the insertion or a host call fails. Gives false when the user cancelled.
bool PlaceTable(Document& drawing, const std::vector<TableItem>& items, const std::string& layer,
                double textHeight, Desktop& desktop);

// Lays out the table, assembles it in a fresh work block, and lets the user place it through the
// CAD's insert command; a placed table is exploded into loose lines and texts. The work block is
// deleted on every path, also when the user cancels the insertion or a host call fails. Gives
// false when the user cancelled the insertion.
bool DrawAreaTable(Document& drawing, const std::vector<std::string>& records,
                   const AreaTableSettings& settings, Desktop& desktop);

}  // namespace velmo
