// The area table's layout, entity by entity, and the numbers written in it.

#include "numbers/Rounding.h"
#include "geometry/AcadCtrl2016.h"
#include "table/AreaData.h"
#include "table/AreaTable.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace velmo {

// Stands in velmo itself, not in the unnamed namespace below, because googletest finds it by
// argument-dependent lookup through the variant's velmo alternatives, and that lookup does not
// look into an unnamed namespace. Without it a failed EXPECT_EQ could not show the item in
// readable form. Points print as x and y only, although == compares them whole.
std::ostream& operator<<(std::ostream& out, const TableItem& item) {
    if (const auto* line = std::get_if<TableLine>(&item)) {
        return out << "line (" << line->start[0] << ", " << line->start[1] << ") to ("
                   << line->end[0] << ", " << line->end[1] << ")";
    }
    const auto& text = std::get<TableText>(item);
    return out << "text \"" << text.text << "\" at (" << text.anchor[0] << ", " << text.anchor[1]
               << ") alignment " << text.alignment;
}

// Also has to be visible from velmo for googletest's lookup. As a plain function it is preferred
// to std::variant's own == template, which would need == on TableLine and TableText. Coordinates
// must match exactly, with no tolerance, which the whole-number positions in the expected lists
// allow.
bool operator==(const TableItem& a, const TableItem& b) {
    // Must come first: the std::get calls on b below throw std::bad_variant_access when b holds
    // the other alternative.
    if (a.index() != b.index()) {
        return false;
    }
    if (const auto* line = std::get_if<TableLine>(&a)) {
        const auto& other = std::get<TableLine>(b);
        return line->start == other.start && line->end == other.end;
    }
    const auto& text = std::get<TableText>(a);
    const auto& other = std::get<TableText>(b);
    return text.text == other.text && text.anchor == other.anchor &&
           text.alignment == other.alignment;
}

namespace {

// The origin is the table's top left corner and y falls going down, so expected y values are zero
// or negative; z is 0 throughout.
TableItem L(double x1, double y1, double x2, double y2) {
    return TableLine{{x1, y1, 0}, {x2, y2, 0}};
}
// The anchor is the middle of the cell: column "a" runs from 1500 to 4500 and the first row from 0
// to -800, which gives (3000, -400).
TableItem Head(const char* text, double x, double y) {
    return TableText{text, {x, y, 0}, kAlignMiddleCenter};
}
// The anchor lies 400 left of the cell's right edge and at half the row height: a column ending at
// 4500 has x 4100, and the second row, -800 to -1600, has y -1200.
TableItem T(const char* text, double x, double y) {
    return TableText{text, {x, y, 0}, kAlignMiddleRight};
}

// Sets the method and its widths together, since LayoutAreaTable throws when the number of widths
// does not fit the method. The widths add up to 15000 with three sides and 12000 with base and
// height; all other settings keep their initial values.
AreaTableSettings Defaults(bool threeSides) {
    AreaTableSettings s;
    s.threeSides = threeSides;
    s.widths = threeSides ? std::vector<double>{1500, 3000, 3000, 3000, 4500}
                          : std::vector<double>{1500, 3000, 3000, 4500};
    return s;
}

// Numbers the records from 1 in the order given, and these numbers come back as the first text of
// each table row.
std::vector<std::string> Records(std::initializer_list<std::array<double, 3>> sides) {
    std::vector<std::string> records;
    int number = 1;
    for (const auto& s : sides) {
        records.push_back(FormatAreaRecord(std::to_string(number++), s));
    }
    return records;
}

void ExpectItems(const AreaTableLayout& layout, const std::vector<TableItem>& expected) {
    // ASSERT leaves only this helper, not the calling test, and keeps the loop from indexing past
    // the end of layout.items.
    ASSERT_EQ(layout.items.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(layout.items[i], expected[i]) << "item " << i;
    }
}

// The texts of the layout, in order.
std::vector<std::string> Texts(const AreaTableLayout& layout) {
    // Order matters to callers that pick texts by index: the column heads come first (five with
    // three sides, four with base and height), then each record's row, then the label and value of
    // each closing row.
    std::vector<std::string> texts;
    for (const TableItem& item : layout.items) {
        if (const auto* text = std::get_if<TableText>(&item)) {
            texts.push_back(text->text);
        }
    }
    return texts;
}

// Six rows of 800 (head, three records, two closing rows) give the height 4800. Items come as
// horizontal lines from the top, vertical lines from the left, then texts row by row. Inner
// verticals stop at -3200, below the last record, except the one at 10500, which goes on to part
// the closing labels from their values.
TEST(AreaTableLayout, ThreeSidesDefaultsThreeRecords) {
    const AreaTableLayout layout = LayoutAreaTable(
        Records({{3000, 4000, 5000}, {3000, 4000, 5000}, {3000, 4000, 5000}}), Defaults(true));
    EXPECT_EQ(layout.width, 15000);
    EXPECT_EQ(layout.height, 4800);
    ExpectItems(
        layout,
        {
            L(0, 0, 15000, 0),          L(0, -800, 15000, -800),    L(0, -1600, 15000, -1600),
            L(0, -2400, 15000, -2400),  L(0, -3200, 15000, -3200),  L(0, -4000, 15000, -4000),
            L(0, -4800, 15000, -4800),  L(0, 0, 0, -4800),          L(1500, 0, 1500, -3200),
            L(4500, 0, 4500, -3200),    L(7500, 0, 7500, -3200),    L(10500, 0, 10500, -4800),
            L(15000, 0, 15000, -4800),  Head("No.", 750, -400),     Head("a", 3000, -400),
            Head("b", 6000, -400),      Head("c", 9000, -400),      Head("面積", 12750, -400),
            T("1", 1100, -1200),        T("3.00", 4100, -1200),     T("4.00", 7100, -1200),
            T("5.00", 10100, -1200),    T("6.0000", 14600, -1200),  T("2", 1100, -2000),
            T("3.00", 4100, -2000),     T("4.00", 7100, -2000),     T("5.00", 10100, -2000),
            T("6.0000", 14600, -2000),  T("3", 1100, -2800),        T("3.00", 4100, -2800),
            T("4.00", 7100, -2800),     T("5.00", 10100, -2800),    T("6.0000", 14600, -2800),
            T("合計", 10100, -3600),    T("18.0000", 14600, -3600), T("面積", 10100, -4400),
            T("18.00  ", 14600, -4400),
        });
}

// Here a row's value is base times height, not yet halved: 5.00 · 2.40 = 12.0000. The extra "1/2"
// row halves the sum to 6.0000, so there are three closing rows and one record already takes five
// rows, 4000 in height.
TEST(AreaTableLayout, BaseHeightDefaultsOneRecord) {
    const AreaTableLayout layout = LayoutAreaTable(Records({{3000, 4000, 5000}}), Defaults(false));
    EXPECT_EQ(layout.width, 12000);
    EXPECT_EQ(layout.height, 4000);
    ExpectItems(
        layout,
        {
            L(0, 0, 12000, 0),          L(0, -800, 12000, -800),   L(0, -1600, 12000, -1600),
            L(0, -2400, 12000, -2400),  L(0, -3200, 12000, -3200), L(0, -4000, 12000, -4000),
            L(0, 0, 0, -4000),          L(1500, 0, 1500, -1600),   L(4500, 0, 4500, -1600),
            L(7500, 0, 7500, -4000),    L(12000, 0, 12000, -4000), Head("No.", 750, -400),
            Head("底辺", 3000, -400),   Head("高さ", 6000, -400),  Head("面積", 9750, -400),
            T("1", 1100, -1200),        T("5.00", 4100, -1200),    T("2.40", 7100, -1200),
            T("12.0000", 11600, -1200), T("合計", 7100, -2000),    T("12.0000", 11600, -2000),
            T("1/2", 7100, -2800),      T("6.0000", 11600, -2800), T("面積", 7100, -3600),
            T("6.00  ", 11600, -3600),
        });
}

TEST(AreaTableLayout, FinalValueIsPaddedOnlyWhenItHasFewerDecimalsThanTheAreas) {
    struct Case {
        int area;
        int total;
        const char* final;
    };
    // The padding is one blank per missing decimal: 4 - 2 gives two, 4 - 0 gives four with none
    // added for the absent point, and 2 - 4 gives none.
    for (const Case& c :
         {Case{4, 2, "6.00  "}, Case{4, 0, "6    "}, Case{2, 2, "6.00"}, Case{2, 4, "6.0000"}}) {
        AreaTableSettings s = Defaults(true);
        s.area.digits = c.area;
        s.total.digits = c.total;
        const std::vector<std::string> texts =
            Texts(LayoutAreaTable(Records({{3000, 4000, 5000}}), s));
        EXPECT_EQ(texts.back(), c.final) << c.area << "/" << c.total;
    }
}

TEST(AreaTableLayout, TotalsAddTheValuesAsWritten) {
    // Legs 1 and 0.66672 (scale 1000): each area is written 0.3334, and the written values add
    // up to 0.6668 although the exact areas add up to 0.66672.
    const double hypotenuse = std::sqrt(1000.0 * 1000.0 + 666.72 * 666.72);
    AreaTableSettings s = Defaults(true);
    // The side 0.66672 needs five decimals. At two it would be written 0.67 and the areas would no
    // longer be the ones this test relies on.
    s.length.digits = 6;
    const AreaTableLayout layout =
        LayoutAreaTable(Records({{1000, 666.72, hypotenuse}, {1000, 666.72, hypotenuse}}), s);
    const std::vector<std::string> texts = Texts(layout);
    const std::vector<std::string> expectedTail = {"0.3334", "合計", "0.6668", "面積", "0.67  "};
    // Keeps texts.end() - 5 below from reaching before the first text.
    ASSERT_GE(texts.size(), expectedTail.size());
    EXPECT_EQ(std::vector<std::string>(texts.end() - 5, texts.end()), expectedTail);
    // Guards the test data: 0.66672 rounds to 0.6667, not 0.6668, so the two ways of adding up
    // stay distinguishable. AreaFromSides gets sides already divided by the scale, hence
    // hypotenuse / 1000.
    EXPECT_EQ(RoundToText(4, 1, 2 * AreaFromSides(1.0, 0.66672, hypotenuse / 1000)), "0.6667")
        << "the exact sum would read differently";
}

TEST(AreaTableLayout, RowsThatFormNoTriangleGetAZeroArea) {
    // The rounded sides 1.00, 1.00, 2.00 are flat; base-height: a side of 0 gives height 0.
    AreaTableSettings three = Defaults(true);
    std::vector<std::string> texts =
        Texts(LayoutAreaTable(Records({{1000, 1000, 2000.004}}), three));
    // After five heads, the number and three sides, index 9 is the row's area; 10 is the sum's
    // label and 11 the sum.
    EXPECT_EQ(texts[9], "0.0000");
    EXPECT_EQ(texts[11], "0.0000");

    texts = Texts(LayoutAreaTable(Records({{0, 4000, 5000}}), Defaults(false)));
    // After four heads and the row number, indices 5 to 7 hold base, height and their product.
    EXPECT_EQ(std::vector<std::string>(texts.begin() + 5, texts.begin() + 8),
              (std::vector<std::string>{"5.00", "0.00", "0.0000"}));
}

// Tries one width too many and one too few, each list being the right one for the other method.
TEST(AreaTableLayout, WidthListMustHoldOneWidthPerColumn) {
    AreaTableSettings fiveForBaseHeight = Defaults(false);
    fiveForBaseHeight.widths = {1500, 3000, 3000, 3000, 4500};
    EXPECT_THROW(LayoutAreaTable(Records({{3000, 4000, 5000}}), fiveForBaseHeight),
                 std::invalid_argument);
    AreaTableSettings fourForThreeSides = Defaults(true);
    fourForThreeSides.widths = {1500, 3000, 3000, 4500};
    EXPECT_THROW(LayoutAreaTable(Records({{3000, 4000, 5000}}), fourForThreeSides),
                 std::invalid_argument);
}

TEST(BaseHeightCells, BaseIsTheLongestSideAndHeightStandsOnIt) {
    struct Case {
        const char* a;
        const char* b;
        const char* c;
        const char* base;
        const char* height;
    };
    for (const Case& c : {
             // The same triangle in two orders shows that the position of the longest side does
             // not matter. For 4, 4, 3 the area is about 5.562, so the height is 2 · 5.562 / 4 =
             // 2.78.
             Case{"3000", "4000", "5000", "5.00", "2.40"},
             Case{"5000", "3000", "4000", "5.00", "2.40"},
             Case{" 4000 ", "4000", "3000", "4.00", "2.78"},  // blanks trimmed; equal longest
             Case{"", "4000", "5000", "5.00", "0.00"},        // empty is 0: no height
             Case{"0", "0", "0", "0.00", "0.00"},
             Case{"1000", "1000", "2000", "2.00", "0.00"},  // flat
         }) {
        const BaseHeightTexts cells = BaseHeightCells(c.a, c.b, c.c, 1000, 1, 2);
        EXPECT_EQ(cells.base, c.base) << c.a << "," << c.b << "," << c.c;
        EXPECT_EQ(cells.height, c.height) << c.a << "," << c.b << "," << c.c;
    }
    EXPECT_THROW(BaseHeightCells("3000", "x", "5000", 1000, 1, 2), std::invalid_argument);
}

// The fourth decimals tell the modes apart: the height's 8 is dropped by mode 0 and rounds up in
// mode 1, while the base's 2 rounds up only in mode 2, where mode 1 would give 0.714.
TEST(BaseHeightCells, RoundsWithTheGivenModeAndDigits) {
    // The sides 3, 4, 5 divided by 7: base 0.714285…, height 0.342857….
    EXPECT_EQ(BaseHeightCells("3", "4", "5", 7, 0, 3).height, "0.342");
    EXPECT_EQ(BaseHeightCells("3", "4", "5", 7, 1, 3).height, "0.343");
    EXPECT_EQ(BaseHeightCells("3", "4", "5", 7, 2, 3).base, "0.715");
}

// A triangle's row from its lengths as numbers is the row of its area data record: random
// lengths, lengths on a rounding step and halfway between two, tiny and huge ones, in both
// methods and every rounding mode.
TEST(AreaTableRowOf, LengthsGiveTheRowOfTheirRecord) {
    std::vector<std::array<double, 3>> triangles = {
        {3000, 4000, 5000},       {1000, 1000, 2000},    {0, 0, 0},
        {-0.0, 4000, 5000},       {5.005, 5.015, 5.025}, {1234.5, 2345.5, 3456.5},
        {1e-300, 1e-300, 1e-300}, {1e14, 1.5e14, 2e14},  {0.1 + 0.2, 0.3, 0.4},
    };
    // The fixed seed repeats the same lengths on every run with a given standard library, so a
    // failure can be reproduced.
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> length(1, 100000);
    for (int i = 0; i < 300; ++i) {
        const double a = length(random);
        const double b = length(random);
        // Caps the third side at a + b, where the triangle is flat. It may still be shorter than
        // the difference of the other two, so rows that form no triangle occur as well.
        triangles.push_back({a, b, std::fmin(a + b, length(random))});
    }
    for (const bool threeSides : {true, false}) {
        for (const int mode : {0, 1, 2}) {
            AreaTableSettings settings = Defaults(threeSides);
            settings.length = {2, mode};
            settings.area = {3, mode};
            for (const auto& sides : triangles) {
                // The expected row takes the long way, written as a record and split again, while
                // the other call gets the numbers directly; both use the same settings, so a
                // difference comes from how the lengths are passed.
                const AreaTableRow want =
                    AreaTableRowOf(SplitAreaRecord(FormatAreaRecord("1", sides)).sides, settings);
                const AreaTableRow got = AreaTableRowOf(sides, settings);
                // Adds the record to each failure message below, since the loops carry on after a
                // failed EXPECT_EQ.
                SCOPED_TRACE(FormatAreaRecord("1", sides));
                EXPECT_EQ(got.measures, want.measures);
                EXPECT_EQ(got.value, want.value);
                EXPECT_EQ(got.area, want.area);
            }
        }
    }
}

}  // namespace
}  // namespace velmo
