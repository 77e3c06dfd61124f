// A side's length label on the drawing and its cell in the area table show the same digits:
// lots measured with 自動 and tabulated with 作成 on the embedded host, each label found at
// its side's midpoint and compared with the cell of every triangle that has that side.

#include "app/RecordingWindowSystem.h"
#include "app/TForm1.h"
#include "geometry/EarSplit.h"
#include "host/Points.h"
#include "dxf/DxfEntities.h"

#include "tests/host/embedded/HostTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace velmo {
namespace {

using embedded::test::P;
using embedded::test::TestHost;

// One measured lot with the form settings to use. The trailing members have defaults, so an entry
// in kLots lists them only as far as it departs from three sides, two digits and mode 1.
struct Lot {
    const char* name;
    // Counter-clockwise from the lowest, then leftmost corner, as the boundary is traced.
    std::vector<TAcadPoint> corners;
    // Answers the point prompt of 自動, so it has to lie within the outline.
    Point3 inside;
    bool threeSides = true;
    int digits = 2;
    // 0 truncates, 1 rounds to nearest and 2 rounds up, matching RadioButton1 to RadioButton3 in
    // that order.
    int mode = 1;
};

// A side of 28624.999999996 mm is labelled 28.62; written into the table's records with eight
// decimals it became 28625.00000000 and the cell read 28.63.
const Lot kLots[] = {
    {"side just below a half",
     {{0, 0, 0}, {28624.999999996, 0, 0}, {20000, 15000, 0}, {3000, 12000, 0}},
     P(10000, 5000)},
    {"same lot by base and height",
     {{0, 0, 0}, {28624.999999996, 0, 0}, {20000, 15000, 0}, {3000, 12000, 0}},
     P(10000, 5000),
     false},
    {"hexagon, three decimals truncated",
     {{0, 0, 0},
      {20000.0004999999, 0, 0},
      {30000, 15000.00149999999, 0},
      {20000, 30000, 0},
      {0, 30000, 0},
      {-10000, 15000, 0}},
     P(10000, 15000),
     true,
     3,
     0},
    {"nine corners, rounded up",
     {{24350, -1200, 0},
      {27800, 8600, 0},
      {26100, 19400, 0},
      {18700, 27300, 0},
      {12400, 24100, 0},
      {6200, 29100, 0},
      {-2300, 21500, 0},
      {-3100, 9800, 0},
      {0, 0, 0}},
     P(10000, 10000),
     true,
     2,
     2},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in Lot's namespace; without
// it a failing case would print the object's bytes.
void PrintTo(const Lot& lot, std::ostream* os) {
    *os << lot.name;
}

// Far beyond the lots, whose coordinates stay within about 30000, so that position alone tells the
// table's texts from the labels.
constexpr Point3 kTablePlace{200000, 200000, 0};

class LabelsAndTable : public ::testing::TestWithParam<Lot> {
protected:
    // The program path is set before FormCreate so that the form starts from its designed values.
    // The view size equals the one the test later passes to SplitIntoTriangles; the two must be
    // changed together.
    void SetUp() override {
        windows.programPath = "/nonexistent/velmo";  // no settings file: designed values
        form.FormCreate(form);
        form.ConnectHost(host.host, *transport);
        host.host.SetViewSize(100000.0);
    }

    // The form is declared last and therefore destroyed first, while the window system it was
    // built with and the transport and host it was connected to still exist.
    TestHost host;
    RecordingWindowSystem windows;
    std::unique_ptr<WindowTransport> transport = MakePlatformWindowTransport();
    TForm1 form{windows};
};

// Compares X and Y only, each within a millionth of a millimetre; Z is ignored.
bool Near(const Point3& a, const TAcadPoint& b) {
    return std::abs(a[0] - static_cast<double>(b.x)) < 1e-6 &&
           std::abs(a[1] - static_cast<double>(b.y)) < 1e-6;
}

// True when p lies inside the triangle (or on its sides).
bool Inside(const Point3& p, const TAcadTriangle& t) {
    // Twice the signed area of a, b and p: its sign tells on which side of the line from a to b
    // the point lies, and zero means on the line.
    const auto cross = [&](const TAcadPoint& a, const TAcadPoint& b) {
        return (static_cast<double>(b.x - a.x)) * (p[1] - static_cast<double>(a.y)) -
               (static_cast<double>(b.y - a.y)) * (p[0] - static_cast<double>(a.x));
    };
    const double d1 = cross(t.p1, t.p2);
    const double d2 = cross(t.p2, t.p3);
    const double d3 = cross(t.p3, t.p1);
    // Either all signs agree or the point is outside, whichever way the triangle turns. For (0,0),
    // (10,0), (0,10) and p (2,2) the values are 20, 60 and 20, so p is inside.
    return (d1 >= 0 && d2 >= 0 && d3 >= 0) || (d1 <= 0 && d2 <= 0 && d3 <= 0);
}

// The form draws labels and marks, then the table; the test reads both back from model space and
// joins them through the triangle's number. For the first lot the side of 28624.999999996 mm must
// read 28.62 in both places.
TEST_P(LabelsAndTable, EveryLabelEqualsItsCellInTheTable) {
    const Lot& lot = GetParam();
    // The modulo joins the last corner to the first, closing the boundary.
    for (std::size_t i = 0; i < lot.corners.size(); ++i) {
        host.Model()->CreateLine(ToHostPoint(lot.corners[i]),
                                 ToHostPoint(lot.corners[(i + 1) % lot.corners.size()]));
    }
    form.RadioGroup1.SetItemIndex(lot.threeSides ? 0 : 1);
    form.UpDown2.SetPosition(lot.digits);
    // The click handler is called by hand after the position is set; the assertions below confirm
    // that digits and mode reached the form before anything is measured.
    form.UpDown2Click(form.UpDown2);
    (lot.mode == 0   ? form.RadioButton1
     : lot.mode == 1 ? form.RadioButton2
                     : form.RadioButton3)
        .SetChecked(true);
    ASSERT_EQ(form.LengthRounding().digits, lot.digits);
    ASSERT_EQ(form.LengthRounding().mode, lot.mode);

    // The point is queued first because the command asks for it and finishes within Click.
    host.input->PushPoint(lot.inside);
    form.Button10.Click();
    ASSERT_TRUE(form.LastOutcome().done) << form.LastOutcome().reason;

    // Labels by where they stand; numbers by where their marks stand.
    std::vector<std::pair<Point3, std::string>> labels;
    std::vector<std::pair<Point3, std::string>> numbers;
    // This pass has to run before the table is drawn, or the table's cells would be collected as
    // labels too.
    for (dxf::Object& e : host.host.Drawing().ModelSpace()) {
        if (e.Type() != "TEXT") {
            continue;
        }
        const dxf::Text text(e);
        // Texts carrying LT_VELMO extended data are the triangles' numbers; the other texts are
        // length labels.
        auto& list = host.host.Drawing().ReadXData(e, "LT_VELMO") ? numbers : labels;
        list.emplace_back(text.AlignmentPoint(), text.Value());
    }

    host.input->PushPoint(kTablePlace);
    form.Button3.Click();
    ASSERT_TRUE(form.LastOutcome().done) << form.LastOutcome().reason;
    // The table's rows by number: texts right of the table's left edge, one row per height.
    std::map<double, std::map<double, std::string>> rowsByHeight;
    for (dxf::Object& e : host.host.Drawing().ModelSpace()) {
        if (e.Type() == "TEXT") {
            const dxf::Text text(e);
            const dxf::Point3 at = text.AlignmentPoint();
            // The table extends right and down from its insertion point. Nested maps keyed by
            // exact Y and X gather a row's cells and sort them from left to right, which relies on
            // the cells of a row having identical Y values.
            if (at[0] >= kTablePlace[0] && at[1] <= kTablePlace[1]) {
                rowsByHeight[at[1]][at[0]] = text.Value();
            }
        }
    }
    std::map<std::string, std::vector<std::string>> rows;
    for (const auto& [y, cells] : rowsByHeight) {
        std::vector<std::string> row;
        for (const auto& [x, cell] : cells) {
            row.push_back(cell);
        }
        // The first cell is the key. Header and total rows land here as well, under their own
        // first texts.
        rows[row.front()] = row;
    }

    // A side shared by two triangles has one midpoint, so both look up the same label. The
    // fallback text cannot equal a length, so a missing label shows up as a mismatch.
    const auto labelAt = [&](const TAcadPoint& a, const TAcadPoint& b) -> std::string {
        const TAcadPoint mid = MidPoint(a, b);
        for (const auto& [at, text] : labels) {
            if (Near(at, mid)) {
                return text;
            }
        }
        return "(no label)";
    };

    // Repeats the split on the same corners to learn which sides each triangle has; the callback
    // does nothing.
    const EarSplitResult split =
        SplitIntoTriangles(lot.corners, 100000.0, [](auto&, auto&, auto&) {});
    ASSERT_TRUE(split.succeeded);
    ASSERT_EQ(numbers.size(), split.triangles.size());
    for (const TAcadTriangle& t : split.triangles) {
        // Stays empty when no mark lies in the triangle, and the lookup below then stops the test
        // instead of inserting an empty row.
        std::string number;
        for (const auto& [at, text] : numbers) {
            if (Inside(at, t)) {
                number = text;
            }
        }
        ASSERT_TRUE(rows.contains(number)) << "no row for the mark of a triangle: " << number;
        const std::vector<std::string>& row = rows[number];
        if (lot.threeSides) {
            // Cell 0 is the number, so sides a, b and c are cells 1 to 3, in the order p1-p2,
            // p2-p3, p3-p1.
            EXPECT_EQ(labelAt(t.p1, t.p2), row.at(1)) << "triangle " << number << ", side a";
            EXPECT_EQ(labelAt(t.p2, t.p3), row.at(2)) << "triangle " << number << ", side b";
            EXPECT_EQ(labelAt(t.p3, t.p1), row.at(3)) << "triangle " << number << ", side c";
        } else {
            TAcadPoint b1, b2, apex, foot;
            // BaseAndHeight fills the four points through its reference parameters. In this mode
            // only the base is compared with its label.
            BaseAndHeight(t, b1, b2, apex, foot);
            EXPECT_EQ(labelAt(b1, b2), row.at(1)) << "triangle " << number << ", base";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Lots, LabelsAndTable, ::testing::ValuesIn(kLots),
                         [](const ::testing::TestParamInfo<Lot>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names: "hexagon, three decimals truncated" becomes
                             // hexagon__three_decimals_truncated. The cast keeps isalnum defined
                             // for negative char values.
                             std::string name;
                             for (const char* c = info.param.name; *c != '\0'; ++c) {
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             }
                             return name;
                         });

}  // namespace
}  // namespace velmo
