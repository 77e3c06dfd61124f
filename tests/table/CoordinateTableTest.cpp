// The coordinate-method table (座標求積表): a lot computed by hand, the naming of its vertices
// and the table's layout.

#include "table/CoordinateTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <variant>
#include <vector>

namespace velmo {
namespace {

// A four-vertex lot in millimetres at 1:1000, given clockwise from its upper left vertex.
const std::vector<TAcadPoint> kLot = {
    {1234.5, 2345.6, 0}, {3456.7, 14321.0, 0}, {18765.4, 16543.2, 0}, {21234.4, 1999.9, 0}};

// The order of the three calls matters: OrderOutline settles the first vertex and the direction,
// NameVertices numbers vertices in that order, and the terms are built from neighbours in it.
// Because kLot starts elsewhere and runs clockwise, skipping the ordering would put (2.35, 1.23)
// in the first row.
TEST(CoordinateTable, TheLotAgreesWithAHandComputation) {
    const std::vector<TAcadPoint> ordered = OrderOutline(kLot);
    const CoordinateTable table = ComputeCoordinateTable(NameVertices(ordered, {}, 600), {});
    // Counter-clockwise from the lowest vertex (21234.4, 1999.9). X north, Y east, in metres to
    // 0.01: K1 (2.00, 21.23), K2 (16.54, 18.77), K3 (14.32, 3.46), K4 (2.35, 1.23). Terms:
    //   K1  2.00 × (18.77 − 1.23)  =   35.0800
    //   K2 16.54 × (3.46 − 21.23)  = −293.9158
    //   K3 14.32 × (1.23 − 18.77)  = −251.1728
    //   K4  2.35 × (21.23 − 3.46)  =   41.7595
    // sum −468.2491: doubled area 468.2491, area 234.12455, written 234.12.
    const std::vector<std::vector<std::string>> expected = {
        {"K1", "2.00", "21.23", "35.0800"},
        {"K2", "16.54", "18.77", "-293.9158"},
        {"K3", "14.32", "3.46", "-251.1728"},
        {"K4", "2.35", "1.23", "41.7595"},
    };
    ASSERT_EQ(table.rows.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const CoordinateRow& row = table.rows[i];
        // Cells are compared as text, so signs and trailing zeros count. The terms come from
        // coordinates already rounded to 0.01: K2 from the unrounded values would be about
        // −294.10, not −293.9158.
        EXPECT_EQ((std::vector<std::string>{row.name, row.x, row.y, row.term}), expected[i]) << i;
    }
    // The sum is negative because X is north while the vertices run counter-clockwise on the
    // drawing; the table shows its magnitude.
    EXPECT_EQ(table.doubleArea, "468.2491");
    // The two trailing spaces belong to the cell's text. The numeric area below is the rounded
    // 234.12, not 234.12455.
    EXPECT_EQ(table.area, "234.12  ");
    EXPECT_DOUBLE_EQ(table.areaValue, 234.12);

    // The registry's rounding: the area truncated; and rounded up for contrast.
    CoordinateTableSettings up;
    // Digits, then mode. Rounding to nearest would also give 234.12, so only mode 2 can produce
    // 234.13 here.
    up.total = {2, 2};
    EXPECT_EQ(ComputeCoordinateTable(NameVertices(ordered, {}, 600), up).area, "234.13  ");
}

TEST(CoordinateTable, VerticesTakeTheNamesStandingBesideThem) {
    const std::vector<TAcadPoint> ordered = OrderOutline(kLot);
    struct Case {
        const char* what;
        std::vector<NamedPoint> texts;
        std::vector<std::string> names;
    };
    // Expected names follow the ordered vertices, beginning at (21234.4, 1999.9). K-numbers count
    // unnamed vertices and skip a name already taken, so they need not match a vertex's position.
    // In the last case Q comes first in the list but is about 134 away, against about 120 for P,
    // so distance decides and not list order.
    const std::vector<Case> cases = {
        {"no texts", {}, {"K1", "K2", "K3", "K4"}},
        {"two named, the others counted on",
         {{"A", {21400, 1900, 0}}, {"B", {18900, 16700, 0}}},
         {"A", "B", "K1", "K2"}},
        {"a K-name taken by a text is not given twice",
         {{"K1", {3500, 14500, 0}}},
         {"K2", "K3", "K1", "K4"}},
        {"a text too far away names nothing",
         {{"far", {25000, 5000, 0}}},
         {"K1", "K2", "K3", "K4"}},
        {"of two texts beside a vertex the nearer names it",
         {{"Q", {21100, 2000, 0}}, {"P", {21300, 2100, 0}}},
         {"P", "K1", "K2", "K3"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> names;
        for (const CoordinateVertex& v : NameVertices(ordered, c.texts, 600)) {
            names.push_back(v.name);
        }
        EXPECT_EQ(names, c.names) << c.what;
    }
}

// Rounding works on the magnitude: a half goes away from zero, truncation goes towards it (a floor
// would turn −1.239 into −1.24), and a value that rounds to zero loses its minus sign.
TEST(CoordinateTable, SignsAndOrder) {
    EXPECT_EQ(SignedRoundText({2, 1}, -1.235), "-1.24");
    EXPECT_EQ(SignedRoundText({2, 1}, -0.004), "0.00");
    EXPECT_EQ(SignedRoundText({2, 0}, -1.239), "-1.23");
    EXPECT_EQ(SignedRoundText({4, 1}, 0.0), "0.0000");

    // Lowest, then leftmost first, counter-clockwise.
    const std::vector<TAcadPoint> square = {{0, 10, 0}, {10, 10, 0}, {10, 0, 0}, {0, 0, 0}};
    // Two corners share the lowest y, so x breaks the tie. The second vertex is (10, 0) and not
    // (0, 10), which shows that the clockwise input was reversed.
    const std::vector<TAcadPoint> ordered = OrderOutline(square);
    EXPECT_EQ(ordered[0].x, 0);
    EXPECT_EQ(ordered[0].y, 0);
    EXPECT_EQ(ordered[1].x, 10);
    EXPECT_EQ(ordered[1].y, 0);
}

TEST(CoordinateTable, LayoutHasAGridTheRowsTotalsAndTheNote) {
    const CoordinateTable table =
        ComputeCoordinateTable(NameVertices(OrderOutline(kLot), {}, 600), {});
    const AreaTableLayout layout = LayoutCoordinateTable(table, {});
    std::size_t lines = 0;
    std::vector<std::string> texts;
    for (const TableItem& item : layout.items) {
        if (std::holds_alternative<TableLine>(item)) {
            ++lines;
        } else {
            texts.push_back(std::get<TableText>(item).text);
        }
    }
    // Header, 4 vertices, 倍面積, 面積: 7 rows, 8 horizontal and 5 vertical lines.
    EXPECT_EQ(lines, 8u + 5u);
    EXPECT_DOUBLE_EQ(layout.height, 7 * 800.0);
    EXPECT_DOUBLE_EQ(layout.width, 12000.0);
    // Four header texts, sixteen vertex cells, four texts in the two total rows and the note: 25.
    EXPECT_EQ(texts.size(), 4u + 4u * 4u + 4u + 1u);
    EXPECT_EQ(texts.back(), kCoordinateNote);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "倍面積"), texts.end());

    CoordinateTableSettings three;
    // Three widths do not fit the four columns, and two vertices enclose no area; both are refused
    // with an exception.
    three.widths = {1000, 1000, 1000};
    EXPECT_THROW(LayoutCoordinateTable(table, three), std::invalid_argument);
    EXPECT_THROW(ComputeCoordinateTable({{"A", {0, 0, 0}}, {"B", {1, 0, 0}}}, {}),
                 std::invalid_argument);
}

}  // namespace
}  // namespace velmo
