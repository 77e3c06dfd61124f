// The splitting commands end to end: the tool window's buttons pressed on a drawing in the
// embedded host, with the user's picks scripted.

#include "annotate/TriangleTag.h"
#include "app/RecordingWindowSystem.h"
#include "numbers/Rounding.h"
#include "app/TForm1.h"
#include "geometry/EarSplit.h"
#include "host/Points.h"
#include "dxf/DxfEntities.h"

#include "tests/host/embedded/HostTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

namespace velmo {
namespace {

using embedded::test::P;
using embedded::test::TestHost;

struct WrittenText {
    std::string text;
    std::string layer;
    Point3 at;
    std::optional<std::array<double, 3>> tag;
};

// What a command added to model space, by kind.
struct Written {
    std::vector<WrittenText> labels;   // texts without the triangle tag
    std::vector<WrittenText> numbers;  // texts with it
    // Each line with its layer, which is how the tests tell diagonals on H_HEN from heights on
    // H_TAKASA.
    std::vector<std::pair<TAcadLine, std::string>> lines;
    int circles = 0;
};

// Runs a command from the button to the drawing. A test draws its linework, calls Remember, queues
// the user's picks, clicks a button, and then calls Collect for what was added. The order matters:
// linework drawn after Remember would be counted as the command's output, and the picks must be
// waiting when the click runs the command.
class SplitCommands : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before FormCreate, so that the path is already in place when the form is created.
        windows.programPath = "/nonexistent/velmo";  // no settings file: designed values
        form.FormCreate(form);
        form.ConnectHost(host.host, *transport);
        // The same 60000 that ExpectedSplit passes to the split, so that the command and the
        // expected result work from one view size.
        host.host.SetViewSize(60000.0);
    }

    void DrawClosed(const std::vector<Point3>& corners) {
        for (std::size_t i = 0; i < corners.size(); ++i) {
            // The modulo joins the last corner back to the first, so n corners give n separate
            // lines and not one polyline.
            host.Model()->CreateLine(corners[i], corners[(i + 1) % corners.size()]);
        }
    }

    void Remember() {
        // Cleared first, so that a second call in one test sets a new baseline and Collect then
        // reports only the later run.
        before.clear();
        for (const dxf::Object& e : host.host.Drawing().ModelSpace()) {
            before.insert(e.Id());
        }
    }

    // Reports additions only, in model space order: an entity that was erased or changed since
    // Remember does not show here. Kinds other than TEXT, LINE and CIRCLE are passed over, so a
    // test that cares about a left-over polyline has to look for it itself.
    Written Collect() {
        Written w;
        for (dxf::Object& e : host.host.Drawing().ModelSpace()) {
            if (before.contains(e.Id())) {
                continue;
            }
            if (e.Type() == "TEXT") {
                const dxf::Text text(e);
                // The tag is read from the host document's entity, not from the drawing object, so
                // the text is fetched again by its id.
                const EntityPtr entity = host.doc->FetchObjectById(static_cast<ObjectId>(e.Id()));
                WrittenText t{text.Value(), dxf::ReadLayer(e), text.AlignmentPoint(),
                              ReadTriangleTag(*entity)};
                (t.tag ? w.numbers : w.labels).push_back(t);
            } else if (e.Type() == "LINE") {
                const dxf::Line line(e);
                w.lines.push_back(
                    {{FromHostPoint(line.Start()), FromHostPoint(line.End())}, dxf::ReadLayer(e)});
            } else if (e.Type() == "CIRCLE") {
                ++w.circles;
            }
        }
        return w;
    }

    // The drawing is in millimetres and the labels are in metres: 20000 is passed on as 20.0 and
    // rounded to the text a label should carry.
    static std::string Length(const TAcadPoint& a, const TAcadPoint& b) {
        return RoundToText(2, 1, static_cast<double>(PointDistance(a, b)) / 1000.0);
    }

    // Members are destroyed in reverse order, so the form goes first, while the transport, the
    // windows and the host that were handed to it still exist.
    TestHost host;
    RecordingWindowSystem windows;
    std::unique_ptr<WindowTransport> transport = MakePlatformWindowTransport();
    TForm1 form{windows};
    // Ids of the entities present at the last Remember. It is empty until then, and Collect would
    // report the whole drawing.
    std::set<std::uint64_t> before;
};

// A hexagonal lot in millimetres, as the CAD traces it: counter-clockwise from its lowest, then
// leftmost corner.
const std::vector<TAcadPoint> kHexagon = {{0, 0, 0},         {20000, 0, 0}, {30000, 15000, 0},
                                          {20000, 30000, 0}, {0, 30000, 0}, {-10000, 15000, 0}};

std::vector<Point3> HostPoints(const std::vector<TAcadPoint>& points) {
    std::vector<Point3> out;
    for (const TAcadPoint& p : points) {
        out.push_back(ToHostPoint(p));
    }
    return out;
}

// Runs the ear split directly on the outline, with a callback that does nothing, to get the
// triangles the command should have drawn. A failed split is only recorded, because a fatal
// assertion cannot be used in a function that returns a value; the caller goes on with whatever
// triangles came back.
std::vector<TAcadTriangle> ExpectedSplit(const std::vector<TAcadPoint>& outline) {
    EarSplitResult split = SplitIntoTriangles(outline, 60000.0, [](auto&, auto&, auto&) {});
    EXPECT_TRUE(split.succeeded);
    return split.triangles;
}

TEST_F(SplitCommands, AutoLabelsEveryEdgeAndDiagonalOnceAndNumbersEachTriangle) {
    DrawClosed(HostPoints(kHexagon));
    // The counter gives the first number: four triangles take 5, 6, 7 and 8, and it stands at 9
    // afterwards.
    form.UpDown4.SetPosition(5);
    Remember();
    // The centre of the hexagon, queued as the pick that tells the command which region to split.
    host.input->PushPoint(P(10000, 15000));
    form.Button10.Click();

    const Written w = Collect();
    const std::vector<TAcadTriangle> triangles = ExpectedSplit(kHexagon);
    ASSERT_EQ(triangles.size(), 4u);

    // A multiset, because equal lengths must each have their own label: the hexagon has two sides
    // of 20000 and four of about 18028. With three diagonals that makes nine labels.
    std::multiset<std::string> expectedLabels;
    for (std::size_t i = 0; i < kHexagon.size(); ++i) {
        expectedLabels.insert(Length(kHexagon[i], kHexagon[(i + 1) % kHexagon.size()]));
    }
    // The lot's own sides were drawn before Remember, so the only new lines are the n - 3 = 3
    // diagonals.
    ASSERT_EQ(w.lines.size(), 3u);  // the diagonals
    // The diagonals' lengths are taken from the drawn lines, so this checks that each one is
    // labelled, whichever diagonals the split chose.
    for (const auto& [diagonal, layer] : w.lines) {
        EXPECT_EQ(layer, "H_HEN");
        expectedLabels.insert(Length(diagonal.st, diagonal.ed));
    }
    std::multiset<std::string> labels;
    for (const WrittenText& t : w.labels) {
        labels.insert(t.text);
        EXPECT_EQ(t.layer, "H_TEXT");
    }
    EXPECT_EQ(labels, expectedLabels);

    ASSERT_EQ(w.numbers.size(), 4u);
    EXPECT_EQ(w.circles, 4);
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        const TAcadTriangle& t = triangles[i];
        // The i-th number is checked against the i-th triangle, so the command has to write its
        // marks in the order of the split.
        EXPECT_EQ(w.numbers[i].text, std::to_string(5 + i));
        EXPECT_EQ(w.numbers[i].layer, "H_TEXT");
        // The tag holds the sides in corner order, p1 to p2, p2 to p3, p3 to p1, in millimetres
        // and unrounded. The comparison is exact, so a tag made from the rounded label lengths
        // would fail.
        const std::array<double, 3> exact = {static_cast<double>(PointDistance(t.p1, t.p2)),
                                             static_cast<double>(PointDistance(t.p2, t.p3)),
                                             static_cast<double>(PointDistance(t.p3, t.p1))};
        EXPECT_EQ(*w.numbers[i].tag, exact) << "triangle " << i;
    }
    EXPECT_EQ(form.UpDown4.Position(), 9);
    EXPECT_EQ(form.Edit16.Text(), "9");
    // The traced boundary is erased again.
    for (dxf::Object& e : host.host.Drawing().ModelSpace()) {
        EXPECT_NE(e.Type(), "LWPOLYLINE");
    }
}

TEST_F(SplitCommands, BaseHeightLabelsBasesOnceAndEveryHeight) {
    DrawClosed(HostPoints(kHexagon));
    form.RadioGroup1.SetItemIndex(1);
    Remember();
    host.input->PushPoint(P(10000, 15000));
    form.Button10.Click();

    const Written w = Collect();
    const std::vector<TAcadTriangle> triangles = ExpectedSplit(kHexagon);
    // Rebuilds the expected labels from the triangles: a base shared by two triangles counts once,
    // while each triangle adds its own height, even when two heights are equal.
    std::vector<TAcadLine> bases;
    std::multiset<std::string> expected;
    for (const TAcadTriangle& t : triangles) {
        TAcadPoint b1, b2, apex, foot;
        BaseAndHeight(t, b1, b2, apex, foot);
        // Neighbouring triangles may give the shared base from opposite ends, so both directions
        // are compared.
        const bool seen = std::any_of(bases.begin(), bases.end(), [&](const TAcadLine& s) {
            return (SamePoint(s.st, b1, 0.001) && SamePoint(s.ed, b2, 0.001)) ||
                   (SamePoint(s.st, b2, 0.001) && SamePoint(s.ed, b1, 0.001));
        });
        if (!seen) {
            bases.push_back({b1, b2});
            expected.insert(Length(b1, b2));
        }
        expected.insert(Length(apex, foot));
    }
    std::multiset<std::string> labels;
    for (const WrittenText& t : w.labels) {
        labels.insert(t.text);
    }
    EXPECT_EQ(labels, expected);
    // Counted by layer, so other lines the command may draw do not disturb the count: one height
    // for each of the four triangles.
    const auto heightLines = std::count_if(w.lines.begin(), w.lines.end(),
                                           [](const auto& l) { return l.second == "H_TAKASA"; });
    EXPECT_EQ(heightLines, 4);
    EXPECT_EQ(w.numbers.size(), 4u);
}

TEST_F(SplitCommands, SplitOnlyDrawsTheDiagonals) {
    DrawClosed(HostPoints(kHexagon));
    form.UpDown4.SetPosition(3);
    Remember();
    host.input->PushPoint(P(10000, 15000));
    form.Button12.Click();

    const Written w = Collect();
    EXPECT_EQ(w.lines.size(), 3u);
    EXPECT_TRUE(w.labels.empty());
    EXPECT_TRUE(w.numbers.empty());
    // Nothing was numbered, so the counter keeps its 3 and the next numbering command starts
    // there.
    EXPECT_EQ(form.UpDown4.Position(), 3);
    // All three layers exist after the command, even though this one writes no text and no
    // heights.
    for (const char* layer : {"H_TEXT", "H_HEN", "H_TAKASA"}) {
        EXPECT_NE(host.host.Drawing().FindLayer(layer), nullptr) << layer;
    }
}

TEST_F(SplitCommands, APointOutsideEveryRegionIsReported) {
    DrawClosed(HostPoints(kHexagon));
    Remember();
    // The hexagon reaches only to x = 30000 and y = 30000, so no linework encloses this point.
    host.input->PushPoint(P(50000, 50000));
    form.Button10.Click();

    const Written w = Collect();
    EXPECT_TRUE(w.lines.empty() && w.labels.empty() && w.numbers.empty());
    // Exactly one message, checked before the first is indexed; a failure here stops the test and
    // avoids reading an empty list.
    ASSERT_EQ(windows.messageBoxes.size(), 1u);
    EXPECT_EQ(windows.messageBoxes[0].caption, "Acad_Velmo");
    EXPECT_EQ(windows.messageBoxes[0].text, "境界を作成できません．");
}

TEST_F(SplitCommands, GroupSelectionFindsTheTrianglesOfARectangleAndItsDiagonal) {
    const std::vector<std::pair<Point3, Point3>> segments = {{P(0, 0), P(4000, 0)},
                                                             {P(4000, 0), P(4000, 3000)},
                                                             {P(4000, 3000), P(0, 3000)},
                                                             {P(0, 3000), P(0, 0)},
                                                             {P(0, 0), P(4000, 3000)}};
    for (const auto& [a, b] : segments) {
        host.Model()->CreateLine(a, b);
    }
    Remember();
    // The window reaches 100 beyond the rectangle on each side, so all five segments lie wholly
    // within it; the Enter after it ends the selection.
    host.input->PushWindow(P(-100, -100), P(4100, 3100));
    host.input->PushEnter();
    form.Button13.Click();

    const Written w = Collect();
    ASSERT_EQ(w.numbers.size(), 2u);
    // The bottom and right sides join at (4000, 0), which gives the corners (4000, 0), (0, 0),
    // (4000, 3000) and so 4000, 5000, 3000. The top and left sides join at (0, 3000) and give the
    // same three lengths in the same order.
    EXPECT_EQ(*w.numbers[0].tag, (std::array<double, 3>{4000, 5000, 3000}));
    EXPECT_EQ(*w.numbers[1].tag, (std::array<double, 3>{4000, 5000, 3000}));
    std::multiset<std::string> labels;
    for (const WrittenText& t : w.labels) {
        labels.insert(t.text);
    }
    // Four sides and the diagonal, the diagonal once.
    EXPECT_EQ(labels, (std::multiset<std::string>{"3.00", "3.00", "4.00", "4.00", "5.00"}));
    // The sides are already in the drawing, so the command adds texts and circles but no lines.
    EXPECT_TRUE(w.lines.empty());
}

TEST_F(SplitCommands, GroupSelectionTakesNoThreeSegmentsAlongOneLineForATriangle) {
    // A triangle whose bottom side is drawn once whole and once in two halves.
    const std::vector<std::pair<Point3, Point3>> segments = {{P(0, 0), P(2000, 0)},
                                                             {P(2000, 0), P(4000, 0)},
                                                             {P(0, 0), P(4000, 0)},
                                                             {P(4000, 0), P(0, 3000)},
                                                             {P(0, 3000), P(0, 0)}};
    for (const auto& [a, b] : segments) {
        host.Model()->CreateLine(a, b);
    }
    Remember();
    host.input->PushWindow(P(-100, -100), P(4100, 3100));
    host.input->PushEnter();
    form.Button13.Click();

    const Written w = Collect();
    // The two halves and the whole bottom side also join end to end, so a count of two would mean
    // that this flat triple was numbered.
    ASSERT_EQ(w.numbers.size(), 1u);
    std::array<double, 3> sides = *w.numbers[0].tag;
    // Sorted because only the set of sides matters here, not which corner the triangle starts
    // from.
    std::sort(sides.begin(), sides.end());
    EXPECT_EQ(sides, (std::array<double, 3>{3000, 4000, 5000}));
}

// A T-shaped lot: the corners (0, 20000), (10000, 20000) and (20000, 20000) lie on one line,
// and the ear split once made a triangle without area of them.
const std::vector<TAcadPoint> kTShape = {{10000, 0, 0},     {20000, 0, 0},     {20000, 20000, 0},
                                         {30000, 20000, 0}, {30000, 30000, 0}, {0, 30000, 0},
                                         {0, 20000, 0},     {10000, 20000, 0}};

// Each test of this suite runs once for each split method listed at the instantiation, with a new
// host and form each time.
class SplitMethods : public SplitCommands, public ::testing::WithParamInterface<SplitMethod> {};

TEST_P(SplitMethods, EveryNumberedTriangleHasAnAreaAndTogetherTheyMakeTheLot) {
    DrawClosed(HostPoints(kTShape));
    form.SetRegionSplitMethod(GetParam());
    form.UpDown4.SetPosition(1);
    Remember();
    // A point in the crossbar of the T, which spans y from 20000 to 30000.
    host.input->PushPoint(P(15000, 25000));
    form.Button10.Click();

    const Written w = Collect();
    // A split of n corners without extra points has n - 2 triangles: 8 corners give 6.
    ASSERT_EQ(w.numbers.size(), kTShape.size() - 2);
    double sum = 0;
    for (const WrittenText& t : w.numbers) {
        const auto [a, b, c] = *t.tag;
        // The corners lie on a 10000 grid, so a triangle with any area has at least 5e7 square
        // millimetres. The bound of 1e6 is far below that and far above rounding error, so it
        // catches only flat triangles.
        EXPECT_GT(AreaFromSides(a, b, c), 1e6) << t.text;
        sum += AreaFromSides(a, b, c);
    }
    // The stem is 10000 by 20000 and the crossbar 30000 by 10000: 2e8 + 3e8 = 5e8 square
    // millimetres.
    EXPECT_NEAR(sum, 5e8, 1e-3);
    std::set<std::string> numbers;
    for (const WrittenText& t : w.numbers) {
        numbers.insert(t.text);
    }
    // With six texts counted above, a set of six different numbers also shows that none was used
    // twice.
    EXPECT_EQ(numbers, (std::set<std::string>{"1", "2", "3", "4", "5", "6"}));
    // Each diagonal drawn once.
    std::vector<TAcadLine> diagonals;
    for (const auto& [line, layer] : w.lines) {
        if (layer != "H_HEN") {
            continue;
        }
        for (const TAcadLine& d : diagonals) {
            // Compares the line with one earlier diagonal at a time, so a diagonal drawn again for
            // the triangle on its other side is found.
            EXPECT_FALSE(IsSideLabelled(line.st, line.ed, {d}, 1, 0.001));
        }
        diagonals.push_back(line);
    }
    EXPECT_EQ(diagonals.size(), kTShape.size() - 3);
}

INSTANTIATE_TEST_SUITE_P(EarsAndWidestAngles, SplitMethods,
                         ::testing::Values(SplitMethod::kEars, SplitMethod::kWidestAngles));

TEST_F(SplitCommands, TwoSidesDrawTheThirdAndMeasureTheTriangle) {
    host.Model()->CreateLine(P(0, 0), P(4000, 0));
    host.Model()->CreateLine(P(4000, 3000), P(0, 0));
    // Set to 1 so that the last line can tell whether the command gave the user's mode back.
    host.doc->WriteSysVar("SNAPMODE", Variant(std::int16_t{1}));
    Remember();
    host.input->PushPoint(P(2000, 0));
    // The second pick is the midpoint of the sloping side from (0, 0) to (4000, 3000).
    host.input->PushPoint(P(2000, 1500));
    form.Button8.Click();

    const Written w = Collect();
    ASSERT_EQ(w.lines.size(), 1u);
    EXPECT_EQ(w.lines[0].second, "H_HEN");
    // The picked sides share (0, 0). The third side runs from the free end of the first to the
    // free end of the second, although the second line was drawn towards the shared corner.
    EXPECT_EQ(ToHostPoint(w.lines[0].first.st), P(4000, 0));
    EXPECT_EQ(ToHostPoint(w.lines[0].first.ed), P(4000, 3000));
    ASSERT_EQ(w.numbers.size(), 1u);
    // From the shared corner round: 4000 along the first side, 3000 along the drawn one, 5000 back
    // along the second.
    EXPECT_EQ(*w.numbers[0].tag, (std::array<double, 3>{4000, 3000, 5000}));
    EXPECT_EQ(w.labels.size(), 3u);
    EXPECT_EQ(form.UpDown4.Position(), 2);
    EXPECT_EQ(host.doc->ReadSysVar("SNAPMODE").ToInt(), 1);
}

TEST_F(SplitCommands, ThirdSideIsDrawnBesideAParallelLineWhateverTheView) {
    double x = 0;  // each view measures its own triangle, 100000 to the right of the last
    // The neighbouring line is 400 away, which is 1/15 of the smallest view and 1/1250 of the
    // largest. A tolerance that grew with the view could take that neighbour for the third side
    // and leave the side undrawn.
    for (const double view : {6000.0, 60000.0, 500000.0}) {
        host.Model()->CreateLine(P(x, 0), P(x + 40000, 0));
        host.Model()->CreateLine(P(x + 40000, 30000), P(x, 0));
        host.Model()->CreateLine(P(x + 40400, 0), P(x + 40400, 30000));  // 400 beside
        host.host.SetViewSize(view);
        // The sides are picked away from their midpoints, where their labels will stand.
        const auto pickSides = [&] {
            host.input->PushPoint(P(x + 10000, 0));
            host.input->PushPoint(P(x + 10000, 7500));
            form.Button8.Click();
            // A fatal assertion inside the lambda leaves only the lambda, not the test; the checks
            // on the collected lines still run after it.
            ASSERT_TRUE(form.LastOutcome().done) << form.LastOutcome().reason;
        };
        Remember();
        pickSides();
        const Written w = Collect();
        ASSERT_EQ(w.lines.size(), 1u) << "view " << view;
        EXPECT_EQ(ToHostPoint(w.lines[0].first.st), P(x + 40000, 0));
        EXPECT_EQ(ToHostPoint(w.lines[0].first.ed), P(x + 40000, 30000));
        // The side drawn now lies there: a second run does not draw it again.
        Remember();
        pickSides();
        EXPECT_TRUE(Collect().lines.empty()) << "view " << view;
        // Each triangle with its parallel line is 40400 wide, so the next one starts well clear of
        // the linework and labels of the last.
        x += 100000;
    }
}

TEST_F(SplitCommands, TwoSidesThatDoNotMeetAreReported) {
    // The two lines cross at (2000, 2000) but have no end in common, and a crossing does not count
    // as a corner.
    host.Model()->CreateLine(P(0, 0), P(4000, 4000));
    host.Model()->CreateLine(P(0, 4000), P(4000, 0));
    Remember();
    host.input->PushPoint(P(1000, 1000));
    host.input->PushPoint(P(1000, 3000));
    form.Button8.Click();

    const Written w = Collect();
    EXPECT_TRUE(w.lines.empty() && w.labels.empty() && w.numbers.empty());
    ASSERT_EQ(windows.messageBoxes.size(), 1u);
    EXPECT_EQ(windows.messageBoxes[0].text, "2 線分の端点がつながっていません．");
    // The counter still has its starting value, so a refused pair of sides uses up no number.
    EXPECT_EQ(form.UpDown4.Position(), 1);
}

TEST_F(SplitCommands, EscapeDuringTwoSidesRestoresSnapMode) {
    host.Model()->CreateLine(P(0, 0), P(4000, 0));
    host.doc->WriteSysVar("SNAPMODE", Variant(std::int16_t{1}));
    Remember();
    host.input->PushPoint(P(2000, 0));
    // The first side is already picked when Escape comes in place of the second pick, so the
    // command is stopped halfway.
    host.input->PushEscape();
    form.Button8.Click();

    // Not even the side that was picked gets a label: nothing is written before both picks are in.
    EXPECT_TRUE(Collect().labels.empty());
    EXPECT_EQ(host.doc->ReadSysVar("SNAPMODE").ToInt(), 1);
}

}  // namespace
}  // namespace velmo
