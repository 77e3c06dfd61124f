#include "HostTestSupport.h"

#include "dxf/DxfEntities.h"
#include "host/embedded/BoxesWhileLoading.h"
#include "host/embedded/SpatialIndex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace velmo::embedded::test {
namespace {

// A drawing of one entity of each kind the tool meets, and the names the tests use for them:
//   line      (0,0)-(10,0)
//   polyline  closed square (20,0) (30,0) (30,10) (20,10)
//   circle    centre (50,5), radius 5
//   text      "1234" at (60,0), height 10: its box is (60,0)-(88,10)
//   insert    of block "B" (a line (0,0)-(4,4)) at (100,0)
std::unique_ptr<dxf::Document> KindsDrawing() {
    // The order of creation matters. Tests expect sets to list members in this order and the
    // last-entity mode to find the insert, so a new entity belongs before the insert, or their
    // expectations change with it.
    auto drawing = ReadDrawing();
    dxf::Document& d = *drawing;
    // The block comes before the insert that names it. Its line goes into the block's own space,
    // so the tests that select everything count the reference but not the line inside it.
    dxf::Object& block = d.CreateBlock("B", {0, 0, 0});
    d.CreateLine(dxf::Space::Block(block), {0, 0, 0}, {4, 4, 0});
    d.CreateLine(dxf::Space::Model(), {0, 0, 0}, {10, 0, 0});
    d.CreateLwPolyline(dxf::Space::Model(), Ring({{20, 0}, {30, 0}, {30, 10}, {20, 10}}), true);
    d.CreateCircle(dxf::Space::Model(), {50, 5, 0}, 5.0);
    d.CreateText(dxf::Space::Model(), "1234", {60, 0, 0}, 10.0);
    d.CreateInsert(dxf::Space::Model(), "B", {100, 0, 0});
    return drawing;
}

// The index answers about `window` as one built afresh on the drawing does: the same entities,
// in the same order, with the same extents.
void ExpectAnswersAsBuiltAfresh(const SpatialIndex& index, const dxf::Document& d,
                                const PlaneBox& window) {
    const SpatialIndex reference(d);
    const std::vector<LocatedEntity> found = index.Located(window);
    const std::vector<LocatedEntity> expected = reference.Located(window);
    ASSERT_EQ(found.size(), expected.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(found[i].entity, expected[i].entity);
        EXPECT_EQ(found[i].extents.min, expected[i].extents.min);
        EXPECT_EQ(found[i].extents.max, expected[i].extents.max);
        EXPECT_TRUE(index.Contains(*found[i].entity));
    }
}

// The class names of the set's members, in order, joined by spaces.
std::string Names(SelectionSet& set) {
    // An empty set gives an empty string, which is what the tests expect when a selection should
    // find nothing. Two members of one kind give the same name twice, so duplicates show up too.
    std::string names;
    for (int i = 0; i < set.CountItems(); ++i) {
        names += (names.empty() ? "" : " ") + set.ItemAt(i)->ReadClassName();
    }
    return names;
}

// Gives each test its own drawing, host and empty set, so nothing selected or erased in one test
// reaches the next. The member order matters: the host is built before the set that comes from it,
// and is destroyed after it.
struct SelectionFixture : ::testing::Test {
    SelectionFixture() : t(KindsDrawing()) {
        // Picks depend on this size: at 200 a pick reaches 1 unit to each side, so a point 0.5
        // above the line hits it and one 1.5 above misses.
        t.host.SetViewSize(200.0);  // pick box half size 1
        set = t.doc->FetchSelectionSets()->CreateSelectionSet("SSTEMP_1");
    }
    TestHost t;
    SelectionSetPtr set;
};

// A crossing needs to meet the drawn shape, not just its extents; a window needs to hold the
// entity whole. The circle's extents start at (45,0), but the window (45.2,0.2)-(45.8,0.8) misses
// it: its nearest corner is about 5.9 from the centre and the radius is 5. Texts and references
// count as filled boxes instead. The text is 4 characters * 0.7 * 10 = 28 wide and ends at x = 88,
// so a window from x = 89 misses it.
TEST_F(SelectionFixture, CrossingAndWindowAgainstTheShapes) {
    const struct {
        const char* name;
        int mode;
        Point3 a;
        Point3 b;
        const char* expected;
    } cases[] = {
        {"crossing over the middle of the line", kSelectCrossing, P(4, -1), P(6, 1), "AcDbLine"},
        {"window over the middle of the line", kSelectWindow, P(4, -1), P(6, 1), ""},
        {"window around the line", kSelectWindow, P(-1, -1), P(11, 1), "AcDbLine"},
        {"crossing inside the square polyline (not filled)", kSelectCrossing, P(22, 2), P(28, 8),
         ""},
        {"crossing over its edge", kSelectCrossing, P(28, 2), P(32, 8), "AcDbPolyline"},
        {"crossing inside the circle misses its curve", kSelectCrossing, P(49, 4), P(51, 6), ""},
        {"crossing inside its extents corner misses it", kSelectCrossing, P(45.2, 0.2),
         P(45.8, 0.8), ""},
        {"crossing over the curve", kSelectCrossing, P(54, 4), P(56, 6), "AcDbCircle"},
        {"crossing inside the text box finds the text", kSelectCrossing, P(70, 4), P(72, 6),
         "AcDbText"},
        {"crossing beyond the text's estimated width", kSelectCrossing, P(89, 4), P(90, 6), ""},
        {"crossing over the reference's block extents", kSelectCrossing, P(101, 1), P(102, 2),
         "AcDbBlockReference"},
        {"window around the reference", kSelectWindow, P(99, -1), P(105, 5), "AcDbBlockReference"},
        {"corners in any order", kSelectCrossing, P(6, 1), P(4, -1), "AcDbLine"},
        {"crossing over everything, in drawing order", kSelectCrossing, P(-5, -5), P(200, 20),
         "AcDbLine AcDbPolyline AcDbCircle AcDbText AcDbBlockReference"},
    };
    for (const auto& c : cases) {
        // Selecting adds to what the set already holds, so without this the members of earlier
        // cases would show up in later ones.
        set->ClearSet();
        set->SelectByMode(c.mode, c.a, c.b, SelectionFilter::None());
        EXPECT_EQ(Names(*set), c.expected) << c.name;
    }
}

// Windows of both modes select what the shapes say: random lines (some of no length, some along
// the windows' edges), turned texts, a line without its y and one with an application group,
// among circles, against windows whose edges fall on the same grid.
TEST(SelectionOfShapes, WindowsSelectWhatTheShapesMeet) {
    const std::string odd =
        Tags({"0", "LINE", "5", "A1", "8", "0", "10", "3", "11", "7", "21", "7"}) +
        Tags({"0",   "LINE", "5",  "A2", "8",  "0", "102", "{APP", "10", "90",
              "102", "}",    "10", "4",  "20", "4", "11",  "6",    "21", "6"});
    auto drawing = ReadDrawing(dxf::test::DrawingFromParts(
        {"AC1015", Tags({"9", "$HANDSEED", "5", "1000"}), {}, odd, true}));
    dxf::Document& d = *drawing;
    std::mt19937 random(5);
    const auto grid = [&](int n) { return static_cast<double>(random() % n); };
    for (int i = 0; i < 150; ++i) {
        const double x = grid(20);
        const double y = grid(20);
        const bool flat = i % 5 == 0;
        d.CreateLine(dxf::Space::Model(), {x, y, 0},
                     {flat ? x : grid(20), i % 7 == 0 ? y : grid(20), 0});
    }
    for (int i = 0; i < 40; ++i) {
        dxf::Object& text = d.CreateText(dxf::Space::Model(), i % 3 == 0 ? "" : "面積12",
                                         {grid(20), grid(20), 0}, 0.5 + grid(3));
        dxf::Text(text).SetRotationDegrees(grid(360));
        d.CreateCircle(dxf::Space::Model(), {grid(20), grid(20), 0}, 1 + grid(3));
    }
    TestHost t(std::move(drawing));
    const BlockExtentsLookup noBlocks = [](const dxf::Object&) {
        return std::optional<PlaneBox>();
    };
    SelectionSetPtr set = t.doc->FetchSelectionSets()->CreateSelectionSet("SSTEMP_1");
    for (int w = 0; w < 200; ++w) {
        const PlaneBox box =
            PlaneBox::Spanning({grid(22) - 1, grid(22) - 1}, {grid(22) - 1, grid(22) - 1});
        const bool crossing = w % 2 == 0;
        std::vector<ObjectId> expected;
        for (const dxf::Object& e : t.host.Drawing().ModelSpace()) {
            const EntityShape shape = ShapeOfEntity(e, noBlocks);
            if (!shape.Empty() && (crossing ? shape.MeetsBox(box) : shape.InsideBox(box))) {
                expected.push_back(static_cast<ObjectId>(e.Id()));
            }
        }
        set->ClearSet();
        set->SelectByMode(crossing ? kSelectCrossing : kSelectWindow, P(box.min.x, box.min.y),
                          P(box.max.x, box.max.y), SelectionFilter::None());
        std::vector<ObjectId> got;
        for (int i = 0; i < set->CountItems(); ++i) {
            got.push_back(set->ItemAt(i)->ReadObjectId());
        }
        EXPECT_EQ(got, expected) << (crossing ? "crossing " : "window ") << box.min.x << ","
                                 << box.min.y << " " << box.max.x << "," << box.max.y;
    }
}

// Type patterns ignore case, take commas as alternatives and have to match the whole name: *LINE
// finds both LINE and LWPOLYLINE, while MTEXT does not find a TEXT. In the array form the codes
// and values pair up by position and an entity has to meet all pairs. Code 8 tests the layer and
// code 2 the block name, again ignoring case, so "b" finds the reference to block "B".
TEST_F(SelectionFixture, FiltersOnTypeAndLayer) {
    const struct {
        SelectionFilter filter;
        const char* expected;
    } cases[] = {
        {SelectionFilter::EntityType("TEXT,CIRCLE"), "AcDbCircle AcDbText"},
        {SelectionFilter::EntityType("*LINE"), "AcDbLine AcDbPolyline"},
        {SelectionFilter::EntityType("text"), "AcDbText"},
        {SelectionFilter::EntityType("MTEXT"), ""},
        {{Variant(Variant::Int16Array{0, 8}),
          Variant(Variant::VariantArray{Variant("*"), Variant("0")})},
         "AcDbLine AcDbPolyline AcDbCircle AcDbText AcDbBlockReference"},
        {{Variant(Variant::Int16Array{8}), Variant(Variant::VariantArray{Variant("H_*")})}, ""},
        {{Variant(Variant::Int16Array{2}), Variant(Variant::VariantArray{Variant("b")})},
         "AcDbBlockReference"},
    };
    for (const auto& c : cases) {
        set->ClearSet();
        // The two corners are both the origin here and play no part: this mode takes in the whole
        // model space, and only the filter narrows it.
        set->SelectByMode(kSelectAll, {}, {}, c.filter);
        EXPECT_EQ(Names(*set), c.expected);
    }
}

TEST(SelectionFilters, ApplicationKeepsTheEntitiesCarryingItsExtendedData) {
    // The text carries the data of two applications, the circle of one, the line of none.
    auto drawing = ReadDrawing();
    dxf::Document& d = *drawing;
    d.CreateLine(dxf::Space::Model(), {0, 0, 0}, {10, 0, 0});
    dxf::Object& circle = d.CreateCircle(dxf::Space::Model(), {50, 5, 0}, 5.0);
    dxf::Object& text = d.CreateText(dxf::Space::Model(), "1", {60, 0, 0}, 10.0);
    d.WriteXData(circle, "LT_MARK", {{dxf::gc::kXDataString, std::string("x")}});
    d.WriteXData(text, "OTHER_APP", {{dxf::gc::kXDataString, std::string("y")}});
    d.WriteXData(text, "LT_MARK", {{dxf::gc::kXDataReal, 1.5}});
    TestHost t(std::move(drawing));
    const SelectionSetPtr set = t.doc->FetchSelectionSets()->CreateSelectionSet("SSTEMP_1");
    const struct {
        SelectionFilter filter;
        const char* expected;
    } cases[] = {
        {SelectionFilter::EntityTypeWithData("TEXT", "LT_MARK"), "AcDbText"},
        {SelectionFilter::EntityTypeWithData("*", "lt_mark"), "AcDbCircle AcDbText"},
        {SelectionFilter::EntityTypeWithData("CIRCLE", "OTHER_APP"), ""},
        {SelectionFilter::EntityTypeWithData("*", "OTHER*"), "AcDbText"},
        {SelectionFilter::EntityTypeWithData("LINE", "*"), ""},
    };
    for (const auto& c : cases) {
        set->ClearSet();
        set->SelectByMode(kSelectAll, {}, {}, c.filter);
        EXPECT_EQ(Names(*set), c.expected)
            << c.filter.values.As<Variant::VariantArray>()[1].As<std::string>();
    }
}

TEST_F(SelectionFixture, FiltersOfTheWrongShapeAreRefused) {
    using VA = Variant::VariantArray;
    // In order: codes that are not a 16-bit integer array, values that are not an array, two codes
    // for one value, a number where a pattern is due, a code that is not supported, a grouping
    // operator, and values without codes. An accepted filter has as many values as codes, or is
    // the empty one that None gives.
    const SelectionFilter bad[] = {
        {Variant(VA{Variant(std::int16_t{0})}), Variant(VA{Variant("TEXT")})},
        {Variant(Variant::Int16Array{0}), Variant("TEXT")},
        {Variant(Variant::Int16Array{0, 8}), Variant(VA{Variant("TEXT")})},
        {Variant(Variant::Int16Array{0}), Variant(VA{Variant(1.0)})},
        {Variant(Variant::Int16Array{62}), Variant(VA{Variant(std::int16_t{1})})},
        {Variant(Variant::Int16Array{-4}), Variant(VA{Variant("<OR")})},
        {Variant(), Variant(VA{Variant("TEXT")})},
    };
    for (const SelectionFilter& filter : bad) {
        EXPECT_THROW(set->SelectByMode(kSelectAll, {}, {}, filter), HostError);
        // The point lies on the line, so a filter that was quietly ignored would give a member
        // here instead of an error.
        EXPECT_THROW(set->PickAtPoint(P(5, 0), filter), HostError);
    }
    // Refusal comes before anything is added, so a failed call leaves the set as it was.
    EXPECT_EQ(set->CountItems(), 0);
}

TEST_F(SelectionFixture, AFilterThatMatchesNothingGivesAnEmptySet) {
    // The window covers the whole drawing, so only the filter can keep the set empty. A
    // well-formed filter that matches nothing is not an error, unlike a malformed one.
    set->SelectByMode(kSelectCrossing, P(-100, -100), P(300, 300),
                      SelectionFilter::EntityType("HATCH"));
    EXPECT_EQ(set->CountItems(), 0);
    set->PickAtPoint(P(5, 0), SelectionFilter::EntityType("TEXT"));
    EXPECT_EQ(set->CountItems(), 0);
}

TEST_F(SelectionFixture, FenceFindsWhatItCrosses) {
    // The fence is a flat list of x, y, z triples, here (5,-5), (5,5), (55,5). The first leg
    // crosses the line at (5,0). The second runs along y = 5 through the square's sides at x = 20
    // and 30 and through the circle at x = 45 and 55, and stops short of the text at x = 60.
    set->PickByFence({5, -5, 0, 5, 5, 0, 55, 5, 0}, SelectionFilter::None());
    EXPECT_EQ(Names(*set), "AcDbLine AcDbPolyline AcDbCircle");
    set->ClearSet();
    set->PickByFence({22, 2, 0, 28, 8, 0}, SelectionFilter::None());
    EXPECT_EQ(Names(*set), "") << "a fence inside the square crosses nothing";
    // A fence needs at least two points, and its count of numbers has to be a multiple of three;
    // the five numbers of the next call are refused for the second reason.
    EXPECT_THROW(set->PickByFence({1, 2, 0}, SelectionFilter::None()), HostError);
    EXPECT_THROW(set->PickByFence({1, 2, 0, 3, 4}, SelectionFilter::None()), HostError);
}

// The pick box reaches 1 unit around the point. At (5,1.5) it spans y from 0.5 to 2.5 and misses
// the line at y = 0, and at the circle's centre the curve is 5 away. The text is hit anywhere in
// its box, since it counts as filled. The filter decides which entities can be hit at all, so a
// pick on the line that asks for texts finds nothing.
TEST_F(SelectionFixture, PickAtPointTakesTheNearestThroughThePickBox) {
    const struct {
        const char* name;
        Point3 at;
        SelectionFilter filter;
        const char* expected;
    } cases[] = {
        {"on the line", P(5, 0.5), SelectionFilter::None(), "AcDbLine"},
        {"beyond the pick box", P(5, 1.5), SelectionFilter::None(), ""},
        {"on the polyline's edge", P(30.5, 5), SelectionFilter::None(), "AcDbPolyline"},
        {"inside the circle, off its curve", P(50, 5), SelectionFilter::None(), ""},
        {"inside the text box", P(65, 5), SelectionFilter::None(), "AcDbText"},
        {"on the line, filtered to texts", P(5, 0), SelectionFilter::EntityType("TEXT"), ""},
        {"on the line, filtered to *LINE", P(5, 0), SelectionFilter::EntityType("*LINE"),
         "AcDbLine"},
    };
    for (const auto& c : cases) {
        set->ClearSet();
        set->PickAtPoint(c.at, c.filter);
        EXPECT_EQ(Names(*set), c.expected) << c.name;
    }
}

// Covers the modes that need no corners. Last means the entity created last, here the insert.
TEST_F(SelectionFixture, LastAllAndPrevious) {
    set->SelectByMode(kSelectLast, {}, {}, SelectionFilter::None());
    EXPECT_EQ(Names(*set), "AcDbBlockReference");
    set->ClearSet();
    // The filter is applied to the last entity itself. It does not make the search go back to the
    // last entity that would pass.
    set->SelectByMode(kSelectLast, {}, {}, SelectionFilter::EntityType("LINE"));
    EXPECT_EQ(Names(*set), "") << "the last entity is not a line";

    set->ClearSet();
    set->SelectByMode(kSelectCrossing, P(4, -1), P(6, 1), SelectionFilter::None());
    const SelectionSetPtr other = t.doc->FetchSelectionSets()->CreateSelectionSet("OTHER");
    // The previous selection belongs to the drawing and not to one set: what was selected into the
    // first set is found by the second.
    other->SelectByMode(kSelectPrevious, {}, {}, SelectionFilter::None());
    EXPECT_EQ(Names(*other), "AcDbLine");
    other->SelectByMode(kSelectCrossing, P(4, -1), P(6, 1), SelectionFilter::None());
    EXPECT_EQ(other->CountItems(), 1) << "an entity is in a set once";
    // A mode outside the known ones is refused with an error and does not fall back to another
    // mode.
    EXPECT_THROW(other->SelectByMode(7, {}, {}, SelectionFilter::None()), HostError);
}

TEST_F(SelectionFixture, ErasedMembersLeaveTheSetWhichKeepsItsOrder) {
    set->SelectByMode(kSelectAll, {}, {}, SelectionFilter::None());
    ASSERT_EQ(Names(*set), "AcDbLine AcDbPolyline AcDbCircle AcDbText AcDbBlockReference");
    // The circle is the third member. Erasing the entity takes it out of the set and closes the
    // gap, so later members move down one index.
    set->ItemAt(2)->EraseEntity();
    EXPECT_EQ(Names(*set), "AcDbLine AcDbPolyline AcDbText AcDbBlockReference");
    set->SelectByMode(kSelectAll, {}, {}, SelectionFilter::None());
    // Both calls find only entities that are already members. They keep their places, so the line
    // does not move to the end when it is selected again.
    set->SelectByMode(kSelectCrossing, P(4, -1), P(6, 1), SelectionFilter::None());
    EXPECT_EQ(Names(*set), "AcDbLine AcDbPolyline AcDbText AcDbBlockReference")
        << "selecting members again adds nothing";
    set->ItemAt(0)->EraseEntity();
    // The indices count after the erasure just before: with the line gone the members are
    // polyline, text, reference, so index 2 is the reference. Swapping the two erasures would
    // still leave the same two, but here the second index relies on the set having closed up.
    set->ItemAt(2)->EraseEntity();
    EXPECT_EQ(Names(*set), "AcDbPolyline AcDbText");
}

// A bulged segment is found along its arc, not along its chord.
TEST(SelectionOfBulges, CrossingWindowsAndPicksFollowTheArc) {
    // A bulge is the tangent of a quarter of the arc's sweep, so 1 means a half circle. On the
    // side of length 10 that gives radius 5 about (5,5) and an outermost point at (10,5).
    auto drawing = ReadDrawing();
    // A square whose right side (5,0)-(5,10) bulges out to x = 10.
    drawing->CreateLwPolyline(dxf::Space::Model(), Ring({{0, 0}, {5, 0}, {5, 10}, {0, 10}}), true,
                              {0.0, 1.0, 0.0, 0.0});
    TestHost t(std::move(drawing));
    t.host.SetViewSize(200.0);  // pick box half size 1
    const SelectionSetPtr set = t.doc->FetchSelectionSets()->CreateSelectionSet("S");
    set->SelectByMode(kSelectCrossing, P(9.5, 4), P(10.5, 6), SelectionFilter::None());
    EXPECT_EQ(set->CountItems(), 1) << "the window holds the arc's outermost point";
    set->ClearSet();
    // The window lies between the chord at x = 5 and the curve. For x from 6 to 7 the curve is
    // more than 4.5 above or below y = 5, so the window touches nothing.
    set->SelectByMode(kSelectCrossing, P(6, 4.5), P(7, 5.5), SelectionFilter::None());
    EXPECT_EQ(set->CountItems(), 0) << "inside the arc, away from the chord and the curve";
    // The pick box runs from x = 9.4 to 11.4 and holds the outermost point at x = 10. A test
    // against the chord at x = 5 would miss it.
    set->PickAtPoint(P(10.4, 5), SelectionFilter::None());
    EXPECT_EQ(set->CountItems(), 1);
}

// A wide arc is found where the curve runs, though its chords run well inside it there: a
// window just around the curve halfway along a chord holds no part of the chords, and one around
// its lowest point lies below the box of its chords.
TEST(SelectionOfBulges, AWideArcIsFoundWhereItsChordsFallShort) {
    auto drawing = ReadDrawing();
    // From (0,0) to (2e6,0), 84 degrees bulging down, drawn as 15 chords of 5.6 degrees from
    // 228 degrees on, each some 1 800 units inside the curve at its middle; the middle chord
    // spans the lowest point, at 270 degrees.
    const double sweep = 84 * std::numbers::pi / 180;
    // The bulge is tan(21 degrees), about 0.384. Being positive it turns counterclockwise from the
    // first vertex to the second, which puts the arc below the x axis. The second bulge has no
    // segment to act on, because the polyline is open.
    drawing->CreateLwPolyline(dxf::Space::Model(), Ring({{0, 0}, {2e6, 0}}), false,
                              {std::tan(sweep / 4), 0.0});
    TestHost t(std::move(drawing));
    // Half the chord is 1e6 and half the sweep is 42 degrees, so the radius is 1e6 / sin 42, about
    // 1 494 000, and the centre lies 1e6 / tan 42, about 1 111 000, above the chord. From there
    // the start vertex is seen at 228 degrees.
    const double radius = 1e6 / std::sin(sweep / 2);
    const PlanePoint centre{1e6, 1e6 / std::tan(sweep / 2)};
    const SelectionSetPtr set = t.doc->FetchSelectionSets()->CreateSelectionSet("S");
    // The first chord runs from 228 to 233.6 degrees, so 228 + 2.8 is its middle, where the gap to
    // the curve is widest. The offset of 5000 is well beyond that gap of some 1 800, so those
    // windows lie clear of both curve and chords and catch a search that is merely too generous.
    const struct {
        double degrees;
        double distance;  // from the centre
        int found;
    } cases[] = {{228 + 2.8, radius, 1},
                 {270, radius, 1},
                 {228 + 2.8, radius - 5000, 0},
                 {228 + 2.8, radius + 5000, 0},
                 {270, radius + 5000, 0}};
    for (const auto& c : cases) {
        const double a = c.degrees * std::numbers::pi / 180;
        const PlanePoint p{centre.x + c.distance * std::cos(a),
                           centre.y + c.distance * std::sin(a)};
        set->ClearSet();
        // The window is only 2 units wide, tiny beside the gap between chord and curve, so a hit
        // on the curve cannot come from the chord. A larger window would weaken the test.
        set->SelectByMode(kSelectCrossing, P(p.x - 1, p.y - 1), P(p.x + 1, p.y + 1),
                          SelectionFilter::None());
        EXPECT_EQ(set->CountItems(), c.found) << c.degrees << " degrees, " << c.distance;
    }
}

// Snapping finds a bulged polyline's vertices, never the chord ends along its arc.
TEST(SelectionOfBulges, EndPointsAreTheVerticesOnly) {
    auto drawing = ReadDrawing();
    drawing->CreateLwPolyline(dxf::Space::Model(), Ring({{0, 0}, {5, 0}, {5, 10}, {0, 10}}), true,
                              {0.0, 1.0, 0.0, 0.0});
    TestHost t(std::move(drawing));
    // The point lies exactly on the curve, so the search distance is no reason to find nothing:
    // only vertices count.
    EXPECT_EQ(t.host.EndpointNear(P(10, 5), 1.0), std::nullopt) << "the arc's outermost point";
    // The point is 0.5 from the vertex (5,10), since 0.3 and 0.4 are the sides of that triangle,
    // and so within the distance of 1. The answer is the vertex itself, not the point asked about.
    EXPECT_EQ(t.host.EndpointNear(P(5.3, 9.6), 1.0), P(5, 10));
}

// Names are unique without regard to case and may not be empty; sets are numbered from 0 in order
// of creation.
TEST_F(SelectionFixture, TheCollectionKeepsNamedSets) {
    const SelectionSetsPtr sets = t.doc->FetchSelectionSets();
    EXPECT_THROW(sets->CreateSelectionSet("sstemp_1"), HostError) << "names ignore case";
    EXPECT_THROW(sets->CreateSelectionSet(""), HostError);
    const SelectionSetPtr second = sets->CreateSelectionSet("SECOND");
    ASSERT_EQ(sets->CountSets(), 2);
    EXPECT_EQ(sets->SetAt(0)->ReadSetName(), "SSTEMP_1");
    EXPECT_EQ(sets->SetAt(1)->ReadSetName(), "SECOND");
    second->DropSet();
    EXPECT_EQ(sets->CountSets(), 1);
    // The pointer outlives the drop, but the set behind it no longer answers: using it is an error
    // and not an empty result. The name is free again at once, as the next call shows.
    EXPECT_THROW(second->CountItems(), HostError);
    EXPECT_NO_THROW(sets->CreateSelectionSet("SECOND"));
    EXPECT_THROW(sets->SetAt(5), HostError);
}

TEST_F(SelectionFixture, PickOnScreenTakesWindowsAndPointsUntilEnter) {
    t.input->PushPoint(P(200, 200));         // nothing: passed over
    t.input->PushWindow(P(4, -1), P(6, 1));  // crossing: the line
    t.input->PushPoint(P(55, 5));            // the circle
    t.input->PushPoint(P(200, 200));         // nothing: passed over
    t.input->PushWindow(P(3, -1), P(5, 1));  // the line again: taken once
    t.input->PushPoint(P(55, 5));            // the circle again
    t.input->PushEnter();
    t.input->PushPoint(P(65, 5));  // left for the next prompt
    set->PickOnScreen(SelectionFilter::None());
    EXPECT_EQ(Names(*set), "AcDbLine AcDbCircle");
    EXPECT_EQ(t.input->Remaining(), 1u);
}

// Tells three endings apart. Enter, or a queue that runs out after at least one answer, completes
// the selection; Escape, or a queue that was empty from the start, cancels it.
TEST_F(SelectionFixture, PickOnScreenEndsWithTheQueueAndCancelsOnEscape) {
    t.input->PushPoint(P(65, 5));
    set->PickOnScreen(SelectionFilter::EntityType("TEXT,CIRCLE"));
    EXPECT_EQ(Names(*set), "AcDbText") << "an exhausted queue ends the selection";

    set->ClearSet();
    EXPECT_THROW(set->PickOnScreen(SelectionFilter::None()), HostCancelled)
        << "nothing to answer at all";
    // The text is hit before Escape arrives, so the hits have to be held back until the selection
    // completes; adding them as they come would leave the text in the set.
    t.input->PushPoint(P(65, 5));
    t.input->PushEscape();
    EXPECT_THROW(set->PickOnScreen(SelectionFilter::None()), HostCancelled);
    EXPECT_EQ(set->CountItems(), 0) << "a cancelled selection selects nothing";
    t.input->PushEnter();
    set->PickOnScreen(SelectionFilter::None());
    EXPECT_EQ(set->CountItems(), 0) << "Enter at once selects nothing, without error";
}

TEST_F(SelectionFixture, AskEntityResolvesAPointToTheNearestEntity) {
    const UserInputPtr input = t.doc->FetchUserInput();
    Point3 picked{};
    t.input->PushPoint(P(5, 0.2));
    EXPECT_EQ(input->AskEntity("pick: ", picked)->ReadClassName(), "AcDbLine");
    // The caller gets the point as the user gave it, not the nearest point on the line at (5,0).
    EXPECT_EQ(picked, P(5, 0.2));

    t.input->PushPoint(P(5, 40));
    // The failed pick still uses up its point. The queue is therefore empty for the next call,
    // which is cancelled instead of failing the same way.
    EXPECT_THROW(input->AskEntity("pick: ", picked), HostError) << "a pick that hits nothing";
    EXPECT_THROW(input->AskEntity("pick: ", picked), HostCancelled) << "an exhausted queue";
    t.input->PushEscape();
    EXPECT_THROW(input->AskPoint(std::nullopt, "point: "), HostCancelled);
    t.input->PushPoint(P(1, 2));
    EXPECT_EQ(input->AskPoint(std::nullopt, "point: "), P(1, 2));
    // An answered point prompt also stores its point in this variable, with z included, so callers
    // can read it back.
    EXPECT_EQ(t.doc->ReadSysVar("LASTPOINT"), Variant(Variant::DoubleArray{1, 2, 0}));
    input->ShowCommandMessage("done");
    EXPECT_EQ(t.input->Messages().back(), "done");
    EXPECT_EQ(t.input->Prompts().back(), "point: ");
}

TEST_F(SelectionFixture, ChangesMadeBehindTheHostsBackAreIndexedOnRequest) {
    // Writing to the drawing directly goes past the host, which therefore has to be told before
    // the next query. The window below is drawn around (505,500), a point on the new circle's
    // curve.
    t.host.Drawing().CreateCircle(dxf::Space::Model(), {500, 500, 0}, 5.0);
    t.host.DrawingChanged();
    set->SelectByMode(kSelectCrossing, P(504, 499), P(506, 501), SelectionFilter::None());
    EXPECT_EQ(Names(*set), "AcDbCircle");
}

// The index answers as a walk over every entity would, also after moves and erasures.
TEST(SpatialIndex, AgreesWithAWalkOverTheWholeDrawing) {
    // The fixed seed repeats the same drawing and boxes on each run of a build, so a round that
    // fails can be run again.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> coordinate(0.0, 1000.0);
    std::uniform_real_distribution<double> offset(-30.0, 30.0);
    auto drawing = ReadDrawing();
    for (int i = 0; i < 300; ++i) {
        const double x = coordinate(random);
        const double y = coordinate(random);
        switch (i % 3) {
            case 0:
                drawing->CreateLine(dxf::Space::Model(), {x, y, 0},
                                    {x + offset(random), y + offset(random), 0});
                break;
            case 1:
                drawing->CreateText(dxf::Space::Model(), "12", {x, y, 0}, 5.0);
                break;
            default:
                drawing->CreateLwPolyline(dxf::Space::Model(),
                                          Ring({{x, y}, {x + offset(random), y}, {x, y + 10}}),
                                          false);
        }
    }
    TestHost t(std::move(drawing));
    const SelectionSetPtr all = t.doc->FetchSelectionSets()->CreateSelectionSet("ALL");
    all->SelectByMode(kSelectAll, {}, {}, SelectionFilter::None());
    // Move some, erase some.
    for (int i = 0; i < all->CountItems(); i += 7) {
        // The members are moved through the host, which has to pass each change on to its index;
        // nothing here tells the index directly. With 300 members every seventh makes 43 moves.
        all->ItemAt(i)->RotateEntity(P(500, 500), 0.5);
    }
    // Goes from the end down because an erased entity leaves the set and shifts the members after
    // it. The lower indices still to come stay valid this way. From 299 in steps of 11 this erases
    // 28, leaving 272.
    for (int i = all->CountItems() - 1; i >= 0; i -= 11) {
        all->ItemAt(i)->EraseEntity();
    }
    SpatialIndex reference(t.host.Drawing());  // built afresh: no history
    const SelectionSetPtr set = t.doc->FetchSelectionSets()->CreateSelectionSet("S");
    for (int round = 0; round < 50; ++round) {
        const PlaneBox box = PlaneBox::Spanning({coordinate(random), coordinate(random)},
                                                {coordinate(random), coordinate(random)});
        std::vector<ObjectId> expected;
        for (const dxf::Object& e : t.host.Drawing().ModelSpace()) {
            // Asks the exact shape and not its box, because a crossing selection does the same: a
            // slanted line whose box overlaps the window may still pass it by.
            if (reference.ShapeOf(e).MeetsBox(box)) {
                expected.push_back(static_cast<ObjectId>(e.Id()));
            }
        }
        set->ClearSet();
        set->SelectByMode(kSelectCrossing, {box.min.x, box.min.y, 0}, {box.max.x, box.max.y, 0},
                          SelectionFilter::None());
        std::vector<ObjectId> found;
        for (int i = 0; i < set->CountItems(); ++i) {
            found.push_back(set->ItemAt(i)->ReadObjectId());
        }
        // Comparing the lists checks order as well as content, so entities found in tree order
        // instead of drawing order would fail.
        EXPECT_EQ(found, expected) << "round " << round;
    }
}

// A large drawing's boxes are measured on several threads, each over a run of slots; references
// to blocks (whose extents are measured once and kept) are measured after them. Every entity's
// box must be the one its shape has, wherever its slot falls, whatever the machine's cores.
TEST(SpatialIndex, ALargeDrawingIsMeasuredAsEachShapeIs) {
    auto drawing = ReadDrawing();
    dxf::Document& d = *drawing;
    dxf::Object& inner = d.CreateBlock("INNER", {0, 0, 0});
    d.CreateCircle(dxf::Space::Block(inner), {2, 3, 0}, 1.5);
    dxf::Object& outer = d.CreateBlock("OUTER", {1, 1, 0});
    d.CreateLine(dxf::Space::Block(outer), {0, 0, 0}, {4, 1, 0});
    d.CreateInsert(dxf::Space::Block(outer), "INNER", {5, 5, 0});
    const std::size_t count = 3 * SpatialIndex::kBoxesPerThread + 17;
    for (std::size_t i = 0; i < count; ++i) {
        const double x = static_cast<double>(i % 700) * 3.0;
        const double y = static_cast<double>(i / 700) * 3.0;
        switch (i % 5) {
            case 0:
                d.CreateLine(dxf::Space::Model(), {x, y, 0}, {x + 2, y + 1, 0});
                break;
            case 1:
                d.CreateText(dxf::Space::Model(), "面積 12", {x, y, 0}, 0.5);
                break;
            case 2:
                d.CreateCircle(dxf::Space::Model(), {x, y, 0}, 0.75);
                break;
            case 3:
                d.CreateInsert(dxf::Space::Model(), i % 2 == 0 ? "OUTER" : "INNER", {x, y, 0});
                break;
            default:
                d.CreateLwPolyline(dxf::Space::Model(), Ring({{x, y}, {x + 1, y}, {x + 1, y + 2}}),
                                   true);
        }
    }
    SpatialIndex index(d);
    const std::optional<PlaneBox> extents = index.Extents();
    ASSERT_TRUE(extents);
    const std::vector<LocatedEntity> located = index.Located(*extents);
    ASSERT_EQ(located.size(), count);
    std::size_t slot = 0;
    for (const dxf::Object& entity : d.ModelSpace()) {
        SCOPED_TRACE(slot);
        ASSERT_EQ(located[slot].entity, &entity);
        const std::optional<PlaneBox> bounds = index.ShapeOf(entity).Bounds();
        ASSERT_TRUE(bounds);
        EXPECT_EQ(located[slot].extents.min, bounds->min);
        EXPECT_EQ(located[slot].extents.max, bounds->max);
        ++slot;
    }
    // The references were tracked by their block's name: when the block grows, so do they.
    d.CreateLine(dxf::Space::Block(outer), {0, 0, 0}, {0, 40, 0});
    index.BlockChanged(outer);
    ExpectAnswersAsBuiltAfresh(index, d, PlaneBox{{-1e9, -1e9}, {1e9, 1e9}});
}

// A drawing whose boxes were measured while it was read is indexed as one measured afresh:
// as read, with entities of paper space among those read, with an entity added before the first
// question (the drawing's order changed) and with one changed before it.
TEST(SpatialIndex, BoxesMeasuredWhileReadingAreTheBoxesOfTheShapes) {
    const auto written = [](bool paper) {
        auto drawing = ReadDrawing();
        dxf::Document& d = *drawing;
        dxf::Object& block = d.CreateBlock("B", {0, 0, 0});
        d.CreateCircle(dxf::Space::Block(block), {2, 3, 0}, 1.5);
        for (int i = 0; i < 6000; ++i) {
            const double x = (i % 100) * 3.0;
            const double y = (i / 100) * 3.0;
            dxf::Object* e = nullptr;
            switch (i % 5) {
                case 0:
                    e = &d.CreateLine(dxf::Space::Model(), {x, y, 0}, {x + 2, y + 1, 0});
                    break;
                case 1:
                    e = &d.CreateText(dxf::Space::Model(), "面積 12", {x, y, 0}, 0.5);
                    break;
                case 2:
                    e = &d.CreateCircle(dxf::Space::Model(), {x, y, 0}, 0.75);
                    break;
                case 3:
                    e = &d.CreateInsert(dxf::Space::Model(), "B", {x, y, 0});
                    break;
                default:
                    e = &d.CreateLwPolyline(dxf::Space::Model(),
                                            Ring({{x, y}, {x + 1, y}, {x + 1, y + 2}}), true);
            }
            if (paper && i % 7 == 3) {
                e->WriteInteger(dxf::gc::kPaperSpace, 1);
            }
        }
        return dxf::WriteDxf(d);
    };
    enum class Before { Nothing, Add, Change };
    const struct {
        const char* name;
        bool paper;
        Before before;
    } cases[] = {
        {"as read", false, Before::Nothing},
        {"with paper space", true, Before::Nothing},
        {"an entity added first", true, Before::Add},
        {"an entity changed first", false, Before::Change},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BoxesWhileLoading loading;
        dxf::LoadOptions options;
        options.observer = &loading;
        const auto doc = dxf::ReadDxf(written(c.paper), options);
        std::optional<LoadedBoxes> loaded = loading.Take(*doc);
        ASSERT_TRUE(loaded);
        SpatialIndex index(*doc);
        index.UseLoaded(std::move(*loaded));
        dxf::Object& first = *doc->ModelSpace().begin();  // a line
        if (c.before == Before::Add) {
            index.Add(doc->CreateLine(dxf::Space::Model(), {-50, -50, 0}, {-40, -45, 0}));
        } else if (c.before == Before::Change) {
            dxf::Line(first).SetEnd({500, 600, 0});
            index.Update(first);
        }
        const SpatialIndex reference(*doc);  // built afresh
        const std::optional<PlaneBox> extents = index.Extents();
        const std::optional<PlaneBox> referenceExtents = reference.Extents();
        ASSERT_TRUE(extents && referenceExtents);
        EXPECT_EQ(extents->min, referenceExtents->min);
        EXPECT_EQ(extents->max, referenceExtents->max);
        ExpectAnswersAsBuiltAfresh(index, *doc, PlaneBox{{-1e9, -1e9}, {1e9, 1e9}});
        for (const dxf::Object* o = doc->First(); o != nullptr; o = o->Next()) {
            if (o->IsPaperSpace()) {
                EXPECT_FALSE(index.Contains(*o));
            }
        }
    }
}

// An entity added again, or added after an entity made later, keeps the one slot it has.
TEST(SpatialIndex, AnEntityAddedAgainOrLateKeepsOneSlot) {
    auto doc = ReadDrawing();
    const dxf::Space model = dxf::Space::Model();
    dxf::Object& old = doc->CreateLine(model, {0, 0, 0}, {1, 0, 0});
    SpatialIndex index(*doc);
    ASSERT_EQ(index.Size(), 1u);
    dxf::Object& first = doc->CreateLine(model, {2, 0, 0}, {3, 0, 0});
    dxf::Object& second = doc->CreateLine(model, {4, 0, 0}, {5, 0, 0});
    index.Add(second);
    index.Add(first);
    index.Add(second);
    index.Add(first);
    index.Add(old);
    dxf::Object& third = doc->CreateLine(model, {6, 0, 0}, {7, 0, 0});
    index.Add(third);
    index.Add(third);
    EXPECT_EQ(index.Size(), 4u);
    std::vector<const dxf::Object*> found;
    for (const LocatedEntity& e : index.Located(PlaneBox{{-1, -1}, {10, 1}})) {
        found.push_back(e.entity);
    }
    // In the order the slots were given: the old line, then as added.
    EXPECT_EQ(found, (std::vector<const dxf::Object*>{&old, &second, &first, &third}));
}

// A window asked again after a change is answered afresh, not from the answers kept: for an
// entity added, moved, removed, and for a block whose references grow.
TEST(SpatialIndex, AWindowAskedAgainAfterAChangeIsAnsweredAfresh) {
    enum class Change { Add, Move, Remove, GrowBlock };
    for (const Change change : {Change::Add, Change::Move, Change::Remove, Change::GrowBlock}) {
        SCOPED_TRACE(static_cast<int>(change));
        auto drawing = KindsDrawing();
        dxf::Document& d = *drawing;
        SpatialIndex index(d);
        const PlaneBox window{{-1, -1}, {200, 20}};
        ASSERT_EQ(index.Located(window).size(), 5u);
        ASSERT_EQ(index.Located(window).size(), 5u);  // kept
        dxf::Object& line = *d.ModelSpace().begin();
        switch (change) {
            case Change::Add:
                index.Add(d.CreateLine(dxf::Space::Model(), {1, 1, 0}, {2, 2, 0}));
                break;
            case Change::Move:
                dxf::Line(line).SetEnd({500, 0, 0});
                index.Update(line);
                break;
            case Change::Remove:
                index.Remove(line);
                d.DeleteEntity(line);
                break;
            case Change::GrowBlock: {
                dxf::Object& block = *d.FindBlock("B");
                d.CreateLine(dxf::Space::Block(block), {0, 0, 0}, {400, 4, 0});
                index.BlockChanged(block);
                break;
            }
        }
        ExpectAnswersAsBuiltAfresh(index, d, window);
    }
}

// Changes made after the index was built wait until the next query, which brings them in: by
// measuring them while the queries still scan the boxes, and once there is a tree by inserting
// them (few beside the tree) or by packing the tree afresh (many); changes made before the first
// query are found by the build itself. Every query answers as an index built afresh would, in
// drawing order, on either path. The drawing holds 200 short lines along the x axis; added
// lines lie among the first ones, so that their place in drawing order (last) differs from
// their place along the axis, and moved lines jump far away.
TEST(SpatialIndex, BringsInAddedMovedAndRemovedEntitiesOnEitherPath) {
    using Path = SpatialIndex::FlushPath;
    constexpr int kLines = 200;  // packing from 7 changes (200 / 32)
    const struct {
        const char* name;
        int added;
        int moved;
        int removed;
        int addedThenRemoved;  // added after the build and removed before the query
        int addedThenMoved;    // added, then moved before the query
        int movedThenRemoved;
        Path path;  // None: no query before the changes, so the first one builds the index
    } cases[] = {
        {"one added", 1, 0, 0, 0, 0, 0, Path::Insert},
        {"many added", 40, 0, 0, 0, 0, 0, Path::Repack},
        {"one moved", 0, 1, 0, 0, 0, 0, Path::Insert},
        {"many moved", 0, 30, 0, 0, 0, 0, Path::Repack},
        {"two removed", 0, 0, 2, 0, 0, 0, Path::Insert},
        {"many removed", 0, 0, 50, 0, 0, 0, Path::Repack},
        {"added and removed before the query", 1, 0, 0, 3, 0, 0, Path::Insert},
        {"added and moved before the query", 0, 0, 0, 0, 2, 0, Path::Insert},
        {"moved and removed before the query", 0, 0, 0, 0, 0, 2, Path::Insert},
        {"all at once, few", 1, 1, 1, 1, 1, 0, Path::Insert},
        {"all at once, many", 20, 20, 20, 20, 20, 20, Path::Repack},
        {"everything removed", 0, 0, kLines, 0, 0, 0, Path::Repack},
        {"all at once before the first query", 3, 3, 3, 3, 3, 3, Path::None},
    };
    for (const auto& c : cases) {
        for (const bool withTree : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (withTree ? ", with the tree" : ", scanning"));
            if (c.path == Path::None && withTree) {
                continue;  // no query before the changes: nothing has a tree yet
            }
            auto doc = ReadDrawing();
            const dxf::Space model = dxf::Space::Model();
            std::vector<dxf::Object*> lines;
            for (int i = 0; i < kLines; ++i) {
                lines.push_back(&doc->CreateLine(model, {10.0 * i, 0, 0}, {10.0 * i + 5, 0, 0}));
            }
            SpatialIndex index(*doc);
            if (c.path != Path::None) {
                // A window asked again is answered from the answers kept, which scans nothing:
                // each pass asks a slightly wider one.
                double left = -1;
                do {
                    EXPECT_EQ(index.Candidates(PlaneBox{{left, -1}, {3000, 1}}).size(),
                              std::size_t{kLines});
                    left -= 1;
                } while (withTree && !index.HasTree());
            }

            int next = 0;  // the next old line to move or remove
            const auto move = [&](dxf::Object& line, int k) {
                dxf::Line(line).SetStart({-1000.0 - 10 * k, 500, 0});
                dxf::Line(line).SetEnd({-995.0 - 10 * k, 505, 0});
                index.Update(line);
            };
            const auto remove = [&](dxf::Object& line) {
                index.Remove(line);
                doc->DeleteEntity(line);
            };
            const auto add = [&](int k) -> dxf::Object& {
                dxf::Object& line =
                    doc->CreateLine(model, {10.0 * k + 2, -1, 0}, {10.0 * k + 3, 1, 0});
                index.Add(line);
                return line;
            };
            int added = 0;
            for (int k = 0; k < c.added; ++k) {
                add(added++);
            }
            for (int k = 0; k < c.moved; ++k) {
                move(*lines[next++], k);
            }
            for (int k = 0; k < c.removed; ++k) {
                remove(*lines[next++]);
            }
            for (int k = 0; k < c.addedThenRemoved; ++k) {
                remove(add(added++));
            }
            for (int k = 0; k < c.addedThenMoved; ++k) {
                dxf::Object& line = add(added++);
                move(line, 100 + k);
                move(line, 200 + k);  // moved twice while waiting
            }
            for (int k = 0; k < c.movedThenRemoved; ++k) {
                dxf::Object& line = *lines[next++];
                move(line, 300 + k);
                remove(line);
            }

            SpatialIndex reference(*doc);  // built afresh: no history
            EXPECT_EQ(index.Extents().has_value(), reference.Extents().has_value());
            EXPECT_EQ(index.HasTree(), withTree);
            if (withTree || c.path == Path::None) {
                EXPECT_EQ(index.LastFlush(), c.path);
            } else {
                // Only additions and changes wait; a removal takes the box out at once.
                const bool waited =
                    c.added + c.moved + c.addedThenRemoved + c.addedThenMoved + c.movedThenRemoved >
                    0;
                EXPECT_EQ(index.LastFlush(), waited ? Path::Measure : Path::None);
            }
            if (const auto extents = reference.Extents()) {
                EXPECT_EQ(index.Extents()->min, extents->min);
                EXPECT_EQ(index.Extents()->max, extents->max);
            }
            EXPECT_EQ(index.Size(), reference.Size());
            const PlaneBox boxes[] = {
                {{-5000, -5000}, {5000, 5000}},  // everything
                {{0, -2}, {100, 2}},             // the first lines and the added ones among them
                {{-1100, 490}, {-990, 510}},     // where moved lines went
                {{95, -0.5}, {300, 0.5}},        // old lines only, where some were moved away
            };
            for (const PlaneBox& box : boxes) {
                std::vector<dxf::Object*> expected;
                std::vector<PlaneBox> expectedBoxes;
                for (dxf::Object& e : doc->ModelSpace()) {
                    const auto bounds = reference.ShapeOf(e).Bounds();
                    if (bounds && bounds->Intersects(box)) {
                        expected.push_back(&e);
                        expectedBoxes.push_back(*bounds);
                    }
                }
                EXPECT_EQ(index.Candidates(box), expected)
                    << "box " << box.min.x << "," << box.min.y << " " << box.max.x << ","
                    << box.max.y;
                const std::vector<LocatedEntity> located = index.Located(box);
                ASSERT_EQ(located.size(), expectedBoxes.size());
                for (std::size_t i = 0; i < located.size(); ++i) {
                    EXPECT_EQ(located[i].entity, expected[i]);
                    EXPECT_EQ(located[i].extents.min, expectedBoxes[i].min);
                    EXPECT_EQ(located[i].extents.max, expectedBoxes[i].max);
                }
            }
            for (dxf::Object& e : doc->ModelSpace()) {
                EXPECT_TRUE(index.Contains(e));
                EXPECT_EQ(index.ShapeOf(e).Bounds()->max, reference.ShapeOf(e).Bounds()->max);
            }
        }
    }
}

// Queries scan the boxes until the scans reach their limit and then ask the tree, while lines
// are added, moved (one at a time, and now and then many at once) and removed between them:
// every answer is a walk over the drawing's shapes, in drawing order, before and after the tree.
TEST(SpatialIndex, ScanningAndTheTreeAnswerAlikeWhileTheDrawingChanges) {
    std::mt19937 random(11);
    std::uniform_real_distribution<double> coordinate(0.0, 1000.0);
    std::uniform_real_distribution<double> offset(-30.0, 30.0);
    auto doc = ReadDrawing();
    const dxf::Space model = dxf::Space::Model();
    // Gives the two ends of a random line, with the second at most 30 units from the first in x
    // and in y, so the lines are short beside the area of 1000 and a query box usually holds only
    // some of them.
    const auto line = [&] {
        const double x = coordinate(random);
        const double y = coordinate(random);
        return std::pair<dxf::Point3, dxf::Point3>{{x, y, 0},
                                                   {x + offset(random), y + offset(random), 0}};
    };
    std::vector<dxf::Object*> lines;
    for (int i = 0; i < 300; ++i) {
        const auto [a, b] = line();
        lines.push_back(&doc->CreateLine(model, a, b));
    }
    SpatialIndex index(*doc);
    // Returns the slot in the vector and not just the pointer, so that a removal can overwrite it.
    // The reference is good only until the vector next grows or shrinks.
    const auto pick = [&]() -> dxf::Object*& {
        return lines[std::uniform_int_distribution<std::size_t>(0, lines.size() - 1)(random)];
    };
    const auto move = [&](dxf::Object& e) {
        const auto [a, b] = line();
        dxf::Line(e).SetStart(a);
        dxf::Line(e).SetEnd(b);
        index.Update(e);
    };
    bool scanned = false;
    bool treed = false;
    // Each round makes at least one query, so three times the limit leaves rounds on both sides of
    // the change from scanning to the tree.
    for (int round = 0; round < 3 * static_cast<int>(SpatialIndex::kScansBeforeTree); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        switch (round % 4) {
            case 0: {
                const auto [a, b] = line();
                lines.push_back(&doc->CreateLine(model, a, b));
                index.Add(*lines.back());
                break;
            }
            case 1:
                move(*pick());
                break;
            case 2: {
                dxf::Object*& doomed = pick();
                index.Remove(*doomed);
                doc->DeleteEntity(*doomed);
                // Fills the gap with the last pointer and shortens the list. This also works when
                // the doomed line is the last one. The list gets out of drawing order, which does
                // no harm because the expected answer is read from the model space.
                doomed = lines.back();
                lines.pop_back();
                break;
            }
            default:
                // Round 15, 31 and so on, which are among the rounds that otherwise change
                // nothing. Forty moves then wait for one query; the same line may be picked more
                // than once.
                if (round % 16 == 15) {
                    for (int k = 0; k < 40; ++k) {
                        move(*pick());
                    }
                }
        }
        (index.HasTree() ? treed : scanned) = true;
        const PlaneBox box = PlaneBox::Spanning({coordinate(random), coordinate(random)},
                                                {coordinate(random), coordinate(random)});
        SpatialIndex reference(*doc);
        std::vector<dxf::Object*> expected;
        std::optional<PlaneBox> extents;
        // The extents are gathered by hand from the separate bounds, so the check does not lean on
        // the extents code of a second index. Lines always have bounds here, which is why they are
        // read without a test.
        for (dxf::Object& e : doc->ModelSpace()) {
            const PlaneBox bounds = *reference.ShapeOf(e).Bounds();
            if (bounds.Intersects(box)) {
                expected.push_back(&e);
            }
            extents = extents ? PlaneBox{{std::min(extents->min.x, bounds.min.x),
                                          std::min(extents->min.y, bounds.min.y)},
                                         {std::max(extents->max.x, bounds.max.x),
                                          std::max(extents->max.y, bounds.max.y)}}
                              : bounds;
        }
        // Ends the test at the first wrong answer, since an index that has lost track would most
        // likely fail in the rounds after it too.
        ASSERT_EQ(index.Candidates(box), expected);
        ASSERT_EQ(index.Extents()->min, extents->min);
        ASSERT_EQ(index.Extents()->max, extents->max);
        EXPECT_EQ(index.Size(), lines.size());
    }
    // Guards the test itself: if the limit were changed so that the tree came at once or never,
    // one of the two ways of answering would go unchecked while all comparisons still passed.
    EXPECT_TRUE(scanned);
    EXPECT_TRUE(treed);
}

// The bounds read straight from an entity's tags are those of its shape, also for the
// polylines the quick reading hands to the shape (bulges, application groups).
TEST(EntityShapes, BoundsReadFromTheTagsAreThoseOfTheShape) {
    const struct {
        const char* name;
        // Tags alternate between group code and value. The lists live as long as the table they
        // initialise; a copy of one kept beyond the table would point at nothing.
        std::initializer_list<std::string_view> tags;
    } cases[] = {
        {"line", {"0", "LINE", "8", "0", "10", "5", "20", "-3", "11", "-2", "21", "7"}},
        {"line without its end's y", {"0", "LINE", "8", "0", "10", "5", "20", "3", "11", "9"}},
        {"line with a start given twice",
         {"0", "LINE", "8", "0", "10", "5", "20", "3", "10", "-8", "20", "-9", "11", "1", "21",
          "2"}},
        {"line with an application group",
         {"0",   "LINE", "8",  "0", "102", "{APP", "10", "99", "20", "99",
          "102", "}",    "10", "5", "20",  "3",    "11", "1",  "21", "2"}},
        {"line whose end's y stands only in an embedded object",
         {"0", "LINE", "8", "0", "10", "5", "20", "3", "11", "9", "101", "Embedded Object", "21",
          "99"}},
        {"left text", {"0", "TEXT", "8", "0", "10", "1", "20", "2", "40", "3", "1", "12.5"}},
        {"centred, turned text", {"0", "TEXT",  "8",  "0",  "10", "1", "20", "2", "40", "3",
                                  "1", "%%dAB", "50", "30", "72", "1", "11", "4", "21", "5"}},
        {"open polyline", {"0",  "LWPOLYLINE", "8",  "0", "90", "3",  "70", "0", "10", "0",
                           "20", "0",          "10", "4", "20", "-1", "10", "2", "20", "6"}},
        {"closed polyline", {"0",  "LWPOLYLINE", "8",  "0", "90", "3",  "70", "1", "10", "0",
                             "20", "0",          "10", "4", "20", "-1", "10", "2", "20", "6"}},
        {"polyline of one vertex", {"0", "LWPOLYLINE", "8", "0", "90", "1", "10", "3", "20", "4"}},
        {"polyline without vertices", {"0", "LWPOLYLINE", "8", "0", "90", "0", "70", "1"}},
        {"zero bulges written out",
         {"0", "LWPOLYLINE", "8", "0", "90", "2", "10", "0", "20", "0", "42", "0.0", "10", "4",
          "20", "4", "42", "0"}},
        {"a bulged segment",
         {"0", "LWPOLYLINE", "8", "0", "90", "2", "10", "0", "20", "0", "42", "1", "10", "4", "20",
          "0"}},
        {"a bulge after the last vertex of an open polyline",
         {"0", "LWPOLYLINE", "8", "0", "90", "2", "10", "0", "20", "0", "10", "4", "20", "0", "42",
          "1"}},
        {"a bulge on the closing segment",
         {"0", "LWPOLYLINE", "8", "0",  "90", "3",  "70", "1",  "10", "0",  "20",
          "0", "10",         "4", "20", "0",  "10", "4",  "20", "4",  "42", "-0.5"}},
        {"a bulge before the first vertex",
         {"0", "LWPOLYLINE", "8", "0", "90", "2", "42", "1", "10", "0", "20", "0", "10", "4", "20",
          "0"}},
        {"an application group among the vertices",
         {"0",    "LWPOLYLINE", "8",  "0",  "90", "2",   "10", "0",  "20", "0",  "102",
          "{APP", "10",         "99", "20", "99", "102", "}",  "10", "4",  "20", "1"}},
        {"vertices in an embedded object",
         {"0", "LWPOLYLINE", "8", "0", "90", "1", "10", "3", "20", "4", "101", "Embedded Object",
          "10", "99", "20", "99"}},
        {"a vertex without its y",
         {"0", "LWPOLYLINE", "8", "0", "90", "2", "10", "3", "10", "4", "20", "5"}},
        {"a vertex given its y twice",
         {"0", "LWPOLYLINE", "8", "0", "90", "2", "10", "3", "20", "-5", "20", "8", "10", "4", "20",
          "5"}},
    };
    // Only inserts need the extents of a block and no case has one, so a lookup that finds nothing
    // is enough.
    const BlockExtentsLookup noBlocks = [](const dxf::Object&) {
        return std::optional<PlaneBox>();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto doc = ReadDrawing(DrawingR12(Tags(c.tags)));
        const dxf::Object& entity = *doc->ModelSpace().begin();
        // The shape is the measure and the quick reading has to agree with it, also in odd input.
        // The values 99 in groups and embedded objects are there to stretch the box visibly if
        // they were read as coordinates.
        const std::optional<PlaneBox> expected = ShapeOfEntity(entity, noBlocks).Bounds();
        const std::optional<PlaneBox> bounds = BoundsOfEntity(entity, noBlocks);
        // Having no bounds is a valid result, but both ways have to agree on it; the corners are
        // compared only when there are some.
        ASSERT_EQ(bounds.has_value(), expected.has_value());
        if (expected) {
            // Compared exactly and not within a tolerance: an index may get its boxes by either
            // way, and the results have to be interchangeable.
            EXPECT_EQ(bounds->min, expected->min);
            EXPECT_EQ(bounds->max, expected->max);
        }
    }
}

// The frame takes the first tag of each field in the text's own data, as the object's reads do:
// later repeats, application groups and extended data change nothing.
TEST(EntityShapes, ATextsFrameTakesTheFirstOfEachField) {
    // The drawing is gone once this returns, so the frame has to hold its own values and cannot
    // point into the text's tags.
    const auto frameOf = [](std::initializer_list<std::string_view> tags) {
        const auto doc = ReadDrawing(DrawingR12(Tags(tags)));
        return FrameOfText(*doc->ModelSpace().begin());
    };
    const TextFrame plain =
        frameOf({"0",  "TEXT", "8",  "0",   "10", "1", "20", "2", "40", "3", "1",  "%%dAB",
                 "50", "30",   "41", "0.8", "72", "1", "11", "4", "21", "5", "73", "2"});
    const struct {
        const char* name;
        std::initializer_list<std::string_view> tags;
    } cases[] = {
        {"every field given again after it",
         {"0",     "TEXT", "8",  "0",  "10",  "1",  "20", "2",  "40", "3",  "1",
          "%%dAB", "50",   "30", "41", "0.8", "72", "1",  "11", "4",  "21", "5",
          "73",    "2",    "10", "9",  "20",  "9",  "40", "7",  "1",  "XX", "50",
          "0",     "41",   "2",  "72", "0",   "11", "8",  "21", "8",  "73", "0"}},
        {"an application group before the fields",
         {"0",  "TEXT", "8",  "0",   "102", "{APP", "10", "9", "20", "9", "40", "7", "1", "XX",
          "72", "0",    "73", "0",   "102", "}",    "10", "1", "20", "2", "40", "3", "1", "%%dAB",
          "50", "30",   "41", "0.8", "72",  "1",    "11", "4", "21", "5", "73", "2"}},
        {"an application group between the fields",
         {"0",  "TEXT", "8",  "0", "10",  "1", "20", "2", "102", "{APP",  "40", "7",
          "11", "9",    "21", "9", "102", "}", "40", "3", "1",   "%%dAB", "50", "30",
          "41", "0.8",  "72", "1", "11",  "4", "21", "5", "73",  "2"}},
        {"extended data after the fields",
         {"0",    "TEXT", "8",    "0",   "10",   "1", "20",   "2", "40",   "3", "1",  "%%dAB",
          "50",   "30",   "41",   "0.8", "72",   "1", "11",   "4", "21",   "5", "73", "2",
          "1001", "APP",  "1000", "XX",  "1010", "9", "1020", "9", "1040", "7"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TextFrame frame = frameOf(c.tags);
        // Exact equality is right here, as the same fields go through the same arithmetic; any
        // difference means that another tag was taken.
        EXPECT_EQ(frame.reference, plain.reference);
        EXPECT_EQ(frame.rotation, plain.rotation);
        EXPECT_EQ(frame.width, plain.width);
        EXPECT_EQ(frame.height, plain.height);
        EXPECT_EQ(frame.x0, plain.x0);
        EXPECT_EQ(frame.y0, plain.y0);
    }
    // The fields as they are: centred on the alignment point, a third of a height down.
    EXPECT_EQ(plain.reference, (PlanePoint{4, 5}));
    EXPECT_DOUBLE_EQ(plain.height, 3.0);
    // The count is of characters shown, not of bytes: %%d stands for one degree sign, so %%dAB has
    // three. Each is 0.7 of the height wide, narrowed by the factor 0.8 of code 41, which gives
    // 5.04.
    EXPECT_DOUBLE_EQ(plain.width, 3 * 0.7 * 3 * 0.8) << "three narrow characters, %%d one of them";
    // The frame's corner is measured from the reference point. Centring puts it half the width to
    // the left, at -2.52, and the middle setting of code 73 half the height of 3 below, at -1.5.
    EXPECT_DOUBLE_EQ(plain.x0, -plain.width / 2);
    EXPECT_DOUBLE_EQ(plain.y0, -1.5);
}

}  // namespace
}  // namespace velmo::embedded::test
