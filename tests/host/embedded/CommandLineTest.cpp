/*
 * Runs command texts through an embedded host and checks what they leave behind in the drawing. A
 * test builds a drawing, hands it to a TestHost, queues the answers a user would give and then
 * calls RunCommandString, which works through the whole command before it returns, so the queue
 * has to be filled first. Success is read from the last entity, the selection index and the system
 * variables; a cancelled or refused command is checked by comparing the whole DXF text before and
 * after. Boundary tests also call the search's own steps, ClearPathOut and TraceBoundary, to show
 * that the shortcuts and the full trace agree.
 */
#include "HostTestSupport.h"

#include "dxf/DxfEntities.h"
#include "host/HostSteps.h"
#include "host/embedded/Selection.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <functional>

namespace velmo::embedded::test {
namespace {

std::string Fixed4(double v) {
    char buffer[64];
    // Fixed notation with four decimals, independent of the locale, so the decimal sign cannot
    // turn into the comma that separates x and y. The picks used here have at most two decimals
    // and lose nothing: 9.99 becomes 9.9900.
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, 4);
    // to_chars writes no terminating zero, so the end of the text comes from result.ptr.
    return std::string(buffer, result.ptr);
}

// The boundary command as the region split sends it.
std::string BoundaryCommand(double x, double y) {
    // For (8, 4) the text is "_-BOUNDARY A O P \r8.0000,4.0000\r\r": the options, the point, and
    // an empty answer that ends the asking for points. The same text with R in place of P is among
    // the refused ones in UnknownTextsRaiseAndLeaveTheDrawingAsItWas.
    return "_-BOUNDARY A O P \r" + Fixed4(x) + "," + Fixed4(y) + "\r\r";
}

// Lays points out as x, y, x, y, the form ReadVertices gives, so four points make eight numbers.
std::vector<double> Flat(std::initializer_list<std::pair<double, double>> points) {
    std::vector<double> flat;
    for (const auto& [x, y] : points) {
        flat.push_back(x);
        flat.push_back(y);
    }
    return flat;
}

// A hexagon drawn partly as lines and partly as an open polyline, split by the diagonal from
// (0,0) to (10,16).
std::unique_ptr<dxf::Document> HexagonDrawing() {
    auto drawing = ReadDrawing();
    dxf::Document& d = *drawing;
    const dxf::Space model = dxf::Space::Model();
    d.CreateLine(model, {0, 0, 0}, {10, 0, 0});
    d.CreateLine(model, {10, 0, 0}, {15, 8, 0});
    // Left open on purpose: a closing side from (-5,8) to (15,8) would cut through the hexagon and
    // change both regions. The lines around it complete the outline, so the trace has to combine
    // several entities.
    d.CreateLwPolyline(model, Ring({{15, 8}, {10, 16}, {0, 16}, {-5, 8}}), false);
    d.CreateLine(model, {-5, 8, 0}, {0, 0, 0});
    d.CreateLine(model, {0, 0, 0}, {10, 16, 0});
    return drawing;
}

// At x = 8 the diagonal is at y = 12.8, so (8, 4) lies to its right; (0, 8) lies to its left. Each
// case gets a fresh host, because the polyline made by one run would be linework for the next.
TEST(BoundaryCommand, TracesTheRegionAroundThePointAsANewPolyline) {
    const struct {
        const char* name;
        double x;
        double y;
        std::vector<double> expected;
    } cases[] = {
        {"right of the diagonal", 8, 4, Flat({{0, 0}, {10, 0}, {15, 8}, {10, 16}})},
        {"left of the diagonal", 0, 8, Flat({{0, 0}, {10, 16}, {0, 16}, {-5, 8}})},
    };
    for (const auto& c : cases) {
        TestHost t(HexagonDrawing());
        // The drawing already has a last entity, the diagonal, so a new polyline shows as a change
        // of the last id.
        const ObjectId before = LastEntityId(*t.doc);
        t.doc->RunCommandString(BoundaryCommand(c.x, c.y));
        const ObjectId after = LastEntityId(*t.doc);
        // Must stop the case here, since otherwise the checks below would read the old last
        // entity.
        ASSERT_NE(after, before) << c.name;
        const EntityPtr boundary = t.doc->FetchObjectById(after);
        ASSERT_EQ(boundary->ReadClassName(), "AcDbPolyline") << c.name;
        const LwPolylinePtr polyline = AsLwPolyline(boundary);
        EXPECT_TRUE(polyline->ReadClosedFlag()) << c.name;
        EXPECT_EQ(polyline->ReadVertices(), c.expected) << c.name;
    }
}

// R12 has no LWPOLYLINE entity. The drawing therefore holds a POLYLINE, while the object model
// reports AcDbPolyline, reads its vertices as a flat list and lets the LWPOLYLINE filter find it.
TEST(BoundaryCommand, InAnR12DrawingTheOutlineIsAPolylineReadLikeALightweightOne) {
    TestHost t(ReadDrawing(DrawingR12()));
    t.Model()->CreateLine(P(0, 0), P(10, 0));
    t.Model()->CreateLine(P(10, 0), P(0, 10));
    t.Model()->CreateLine(P(0, 10), P(0, 0));
    t.doc->RunCommandString(BoundaryCommand(2, 2));
    const EntityPtr boundary = t.doc->FetchObjectById(LastEntityId(*t.doc));
    EXPECT_EQ(t.host.Drawing().LastModelSpaceEntity()->Type(), "POLYLINE");
    ASSERT_EQ(boundary->ReadClassName(), "AcDbPolyline");
    EXPECT_EQ(AsLwPolyline(boundary)->ReadVertices(), Flat({{0, 0}, {10, 0}, {0, 10}}));
    const SelectionSetPtr set = NewTempSelectionSet(*t.doc);
    set->SelectByMode(kSelectAll, {}, {}, SelectionFilter::EntityType("LWPOLYLINE"));
    EXPECT_EQ(set->CountItems(), 1);
    // Erasing must take the whole outline with it, so that the count falls back to the three
    // lines.
    boundary->EraseEntity();
    EXPECT_EQ(t.CountModelEntities(), 3);
}

// A miss is no error: the call returns normally, the DXF text stays the same to the letter and the
// user is told through a message.
TEST(BoundaryCommand, APointInNoRegionAddsNothing) {
    TestHost t(HexagonDrawing());
    const std::string before = t.Dxf();
    t.doc->RunCommandString(BoundaryCommand(50, 50));
    EXPECT_EQ(t.Dxf(), before);
    ASSERT_FALSE(t.input->Messages().empty());
}

TEST(BoundaryCommand, GrowsItsSearchUntilTheRegionIsClosed) {
    auto drawing = HexagonDrawing();
    drawing->CreateLwPolyline(dxf::Space::Model(),
                              Ring({{-1000, -1000}, {1000, -1000}, {1000, 1000}, {-1000, 1000}}),
                              true);
    // A long thin room beside it, split far from the pick point.
    const dxf::Space model = dxf::Space::Model();
    // At the pick (2005, 5) the long walls are 5 units away but the wall that closes the room on
    // the right is at x = 3800, 1795 units away. A search window that stopped growing at the near
    // walls would find no closed region.
    drawing->CreateLwPolyline(model, Ring({{2000, 0}, {3900, 0}, {3900, 10}, {2000, 10}}), true);
    drawing->CreateLine(model, {3800, 0, 0}, {3800, 10, 0});
    TestHost t(std::move(drawing));
    t.doc->RunCommandString(BoundaryCommand(500, 500));
    EXPECT_EQ(AsLwPolyline(t.doc->FetchObjectById(LastEntityId(*t.doc)))->ReadVertices(),
              Flat({{-1000, -1000}, {1000, -1000}, {1000, 1000}, {-1000, 1000}}))
        << "the hexagon inside is an island, not traced";
    // The partition at 3800 ends the region, so the corners at x = 3900 must not appear in the
    // outline.
    t.doc->RunCommandString(BoundaryCommand(2005, 5));
    EXPECT_EQ(AsLwPolyline(t.doc->FetchObjectById(LastEntityId(*t.doc)))->ReadVertices(),
              Flat({{2000, 0}, {3800, 0}, {3800, 10}, {2000, 10}}));
}

// A ray from the point that leaves the drawing untouched answers "no region" at once; a gap the
// trace would close, or a curve, must stop the ray.
TEST(BoundaryCommand, ARayOutOfTheDrawingMeansNoRegionUnlessTheTraceClosesTheGap) {
    const dxf::Space model = dxf::Space::Model();
    // A 10 × 10 square whose right side has a gap of `gap` around y = 5.
    const auto gappedSquare = [&](double gap) {
        auto drawing = ReadDrawing();
        // The polyline starts and ends on x = 10, half a gap above and below y = 5, so a ray to
        // the right from (5, 5) passes through the middle of the opening. With a gap of 0.0005 the
        // ends are at 5.00025 and 4.99975.
        drawing->CreateLwPolyline(
            model, Ring({{10, 5 + gap / 2}, {10, 10}, {0, 10}, {0, 0}, {10, 0}, {10, 5 - gap / 2}}),
            false);
        drawing->CreateLine(model, {40, 40, 0}, {50, 40, 0});  // the drawing reaches further
        return drawing;
    };
    const struct {
        const char* name;
        // A function rather than a drawing: the host takes the document over, and a const table
        // could not give up a unique_ptr.
        std::function<std::unique_ptr<dxf::Document>()> drawing;
        bool traced;
    } cases[] = {
        {"gap the trace joins", [&] { return gappedSquare(0.0005); }, true},
        {"open gap", [&] { return gappedSquare(1.0); }, false},
        {"circle",
         [&] {
             auto d = ReadDrawing();
             // The circle is all that surrounds the pick, so a ray tested against straight
             // segments alone would run out of the drawing.
             d->CreateCircle(model, {5, 5, 0}, 3.0);
             d->CreateLine(model, {40, 40, 0}, {50, 40, 0});
             return d;
         },
         true},
        {"bulged side",
         [&] {
             // A square whose right side bulges out to x = 10: the ray to the right meets
             // only the arc.
             auto d = ReadDrawing();
             // The bulge of 1 sits on the side from (5,0) to (5,10) and makes it a half circle of
             // radius 5 around (5,5).
             d->CreateLwPolyline(model, Ring({{0, 0}, {5, 0}, {5, 10}, {0, 10}}), true,
                                 {0.0, 1.0, 0.0, 0.0});
             d->CreateLine(model, {40, 40, 0}, {50, 40, 0});
             return d;
         },
         true},
    };
    for (const auto& c : cases) {
        TestHost t(c.drawing());
        const ObjectId before = LastEntityId(*t.doc);
        // The bulged case picks x = 7, between the chord at x = 5 and the arc at x = 10, a point
        // that belongs to the region only if the bulge is followed. The name is compared as a
        // std::string because comparing two char pointers would compare addresses.
        t.doc->RunCommandString(BoundaryCommand(c.name == std::string("bulged side") ? 7 : 5, 5));
        EXPECT_EQ(LastEntityId(*t.doc) != before, c.traced) << c.name;
    }
}

// An R2000 drawing whose ENTITIES section holds `entities` (as tags).
std::unique_ptr<dxf::Document> DrawingWithEntities(const std::string& entities) {
    std::string text = DrawingR2000();
    const std::string section = "ENTITIES\n";
    // Puts the entities directly behind the first section heading, ahead of what the section
    // already holds. The base drawing has to contain that heading, and handles in `entities` must
    // not be in use there.
    text.insert(text.find(section) + section.size(), entities);
    return ReadDrawing(text);
}

// Angles are in degrees and the arc runs counter-clockwise from `from` to `to`, unlike PlaneArc,
// which takes radians and a sweep. std::to_string keeps six decimals, so an offset of 1e-7 would
// be lost here; the test that needs one moves the ends of the lines instead.
std::string ArcTags(const char* handle, double cx, double cy, double r, double from, double to) {
    return Tags({"0",   "ARC",
                 "5",   handle,
                 "330", "1F",
                 "100", "AcDbEntity",
                 "8",   "0",
                 "100", "AcDbCircle",
                 "10",  std::to_string(cx),
                 "20",  std::to_string(cy),
                 "30",  "0",
                 "40",  std::to_string(r),
                 "100", "AcDbArc",
                 "50",  std::to_string(from),
                 "51",  std::to_string(to)});
}

TEST(BoundaryCommand, KeepsArcsAsBulgesOfTheNewPolyline) {
    const struct {
        const char* name;
        std::function<std::unique_ptr<dxf::Document>()> drawing;
        std::vector<double> vertices;
        std::vector<double> bulges;
    } cases[] = {
        {"a lot whose side is a bulged polyline segment",
         [] {
             auto d = ReadDrawing();
             // Bulge 1 belongs to the side from (20,0) to (20,10). A bulge of 0.25 on a chord of
             // 10 stands out by 0.25 * 10 / 2 = 1.25, so the side reaches x = 21.25.
             d->CreateLwPolyline(dxf::Space::Model(), Ring({{0, 0}, {20, 0}, {20, 10}, {0, 10}}),
                                 true, {0, 0.25, 0, 0});
             return d;
         },
         Flat({{0, 0}, {20, 0}, {20, 10}, {0, 10}}),
         {0, 0.25, 0, 0}},
        {"a lot drawn as a plain 2D POLYLINE with a bulge",
         [] {
             // The same lot in the older form: flag 70 = 1 on the header closes it, its corners
             // follow as VERTEX entities up to SEQEND, and B2 at (20,0) carries the bulge in group
             // 42. The expected result is therefore the same as in the case above.
             return DrawingWithEntities(Tags({"0",   "POLYLINE",
                                              "5",   "B0",
                                              "330", "1F",
                                              "100", "AcDbEntity",
                                              "8",   "0",
                                              "100", "AcDb2dPolyline",
                                              "66",  "1",
                                              "10",  "0",
                                              "20",  "0",
                                              "30",  "0",
                                              "70",  "1",
                                              "0",   "VERTEX",
                                              "5",   "B1",
                                              "330", "B0",
                                              "100", "AcDbEntity",
                                              "8",   "0",
                                              "100", "AcDbVertex",
                                              "100", "AcDb2dVertex",
                                              "10",  "0",
                                              "20",  "0",
                                              "30",  "0",
                                              "70",  "0",
                                              "0",   "VERTEX",
                                              "5",   "B2",
                                              "330", "B0",
                                              "100", "AcDbEntity",
                                              "8",   "0",
                                              "100", "AcDbVertex",
                                              "100", "AcDb2dVertex",
                                              "10",  "20",
                                              "20",  "0",
                                              "30",  "0",
                                              "42",  "0.25",
                                              "70",  "0",
                                              "0",   "VERTEX",
                                              "5",   "B3",
                                              "330", "B0",
                                              "100", "AcDbEntity",
                                              "8",   "0",
                                              "100", "AcDbVertex",
                                              "100", "AcDb2dVertex",
                                              "10",  "20",
                                              "20",  "10",
                                              "30",  "0",
                                              "70",  "0",
                                              "0",   "VERTEX",
                                              "5",   "B4",
                                              "330", "B0",
                                              "100", "AcDbEntity",
                                              "8",   "0",
                                              "100", "AcDbVertex",
                                              "100", "AcDb2dVertex",
                                              "10",  "0",
                                              "20",  "10",
                                              "30",  "0",
                                              "70",  "0",
                                              "0",   "SEQEND",
                                              "5",   "B5",
                                              "330", "B0",
                                              "100", "AcDbEntity",
                                              "8",   "0"}));
         },
         Flat({{0, 0}, {20, 0}, {20, 10}, {0, 10}}),
         {0, 0.25, 0, 0}},
        {"a corner drawn as an ARC, its ends 1e-7 off the lines",
         [] {
             auto d = DrawingWithEntities(ArcTags("A0", 5, 5, 5, 0, 180));
             const dxf::Space model = dxf::Space::Model();
             d->CreateLine(model, {0, 0, 0}, {10, 0, 0});
             // The arc runs from (10,5) over the top to (0,5). This line stops 1e-7 short of its
             // start, and the next one begins 1e-7 beyond its end, so both a gap and an overshoot
             // have to be joined.
             d->CreateLine(model, {10, 0, 0}, {10, 5 - 1e-7, 0});
             d->CreateLine(model, {0, 5 + 1e-7, 0}, {0, 0, 0});
             return d;
         },
         Flat({{0, 0}, {10, 0}, {10, 5}, {0, 5}}),
         {0, 0, 1, 0}},
    };
    for (const auto& c : cases) {
        TestHost t(c.drawing());
        const ObjectId before = LastEntityId(*t.doc);
        // The point (5, 3) lies inside all three figures.
        t.doc->RunCommandString(BoundaryCommand(5, 3));
        ASSERT_NE(LastEntityId(*t.doc), before) << c.name;
        const LwPolylinePtr polyline = AsLwPolyline(t.doc->FetchObjectById(LastEntityId(*t.doc)));
        const std::vector<double> vertices = polyline->ReadVertices();
        ASSERT_EQ(vertices.size(), c.vertices.size()) << c.name;
        for (std::size_t i = 0; i < vertices.size(); ++i) {
            // Joined ends may keep an offset of 1e-7, so the coordinates are not compared exactly.
            // Even indexes are x, odd ones y.
            EXPECT_NEAR(vertices[i], c.vertices[i], 1e-6) << c.name << ": coordinate " << i;
        }
        for (std::size_t i = 0; i < c.bulges.size(); ++i) {
            EXPECT_NEAR(polyline->ReadBulge(static_cast<int>(i)), c.bulges[i], 1e-9)
                << c.name << ": bulge " << i;
        }
        // Indexes run from 0 to one less than the number of vertices; the first one past the end
        // must raise.
        EXPECT_THROW(polyline->ReadBulge(static_cast<int>(c.bulges.size())), HostError) << c.name;
        // Read in one go, the same bulges.
        const int count = static_cast<int>(c.bulges.size());
        // ReadBulges(n) gives the first n bulges: none for 0, one for 1 and the full list for
        // `count`.
        for (const int n : {0, 1, count}) {
            const std::vector<double> some = polyline->ReadBulges(n);
            ASSERT_EQ(some.size(), static_cast<std::size_t>(n)) << c.name;
            for (int i = 0; i < n; ++i) {
                EXPECT_EQ(some[static_cast<std::size_t>(i)], polyline->ReadBulge(i)) << c.name;
            }
        }
        // Asking for more than there are raises instead of giving a shorter list, and so does a
        // negative number.
        EXPECT_THROW(polyline->ReadBulges(count + 1), HostError) << c.name;
        EXPECT_THROW(polyline->ReadBulges(-1), HostError) << c.name;
    }
}

std::unique_ptr<dxf::Document> DrawingWithBlock(const std::string& name) {
    auto drawing = ReadDrawing();
    // The base point is the origin and the line runs 10 units to the right of it, so a reference
    // at scale 1 covers that stretch from its insertion point. The insert test relies on this.
    dxf::Object& block = drawing->CreateBlock(name, {0, 0, 0});
    drawing->CreateLine(dxf::Space::Block(block), {0, 0, 0}, {10, 0, 0});
    return drawing;
}

// When the first window does not settle a point, a way out of the drawing between the linework
// answers "no region" before the search grows to the whole drawing. It must give the answer the
// trace of the whole drawing gives; where the way out is too narrow for its cells it does not
// answer, and the trace decides.
TEST(BoundaryCommand, AWayOutBetweenTheLineworkGivesTheAnswerOfTheWholeTrace) {
    const dxf::Space model = dxf::Space::Model();
    const auto square = [&](dxf::Document& d, double x0, double y0, double x1, double y1) {
        d.CreateLwPolyline(model, Ring({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}), true);
    };
    // A 10 × 10 room whose right side is open from y0 to y1.
    const auto openRoom = [&](dxf::Document& d, double y0, double y1) {
        // The polyline starts at the upper edge of the opening and goes round by the top, left and
        // bottom to its lower edge, which leaves x = 10 free between y0 and y1.
        d.CreateLwPolyline(model, Ring({{10, y1}, {10, 10}, {0, 10}, {0, 0}, {10, 0}, {10, y0}}),
                           false);
    };
    // A room whose opening leads into a corridor of `width` going right, then up and out; a far
    // line makes the drawing 8192 units wide, so that its cells are 1 unit.
    const auto corridor = [&](double width) {
        // With a width of 6 the room opens from y = 2 to y = 8 and the corridor turns up between x
        // = 20 and x = 26, ending open at y = 30. The bend matters: a straight ray to the right
        // from (5, 5) hits the outer wall, so the way out has to be followed round the corner.
        auto d = ReadDrawing();
        const double y0 = 5 - width / 2;
        const double y1 = 5 + width / 2;
        openRoom(*d, y0, y1);
        d->CreateLwPolyline(model, Ring({{10, y0}, {20 + width, y0}, {20 + width, 30}}), false);
        d->CreateLwPolyline(model, Ring({{10, y1}, {20, y1}, {20, 30}}), false);
        d->CreateLine(model, {8100, 8100, 0}, {8192, 8192, 0});
        return d;
    };
    const struct {
        const char* name;
        // Called twice for a case: the session and the host each need a drawing of their own,
        // since the command adds to the one it runs on.
        std::function<std::unique_ptr<dxf::Document>()> drawing;
        double x;
        double y;
        // `region` is the answer of the full trace, `wayOut` that of the shortcut. No row has both
        // true. The two rows with both false, the gap of 0.0011 and the corridor of 0.5, are those
        // where the opening is too narrow for the shortcut and the trace has to say no.
        bool region;
        bool wayOut;  // ClearPathOut finds the way out
    } cases[] = {
        {"in a closed lot",
         [&] {
             auto d = ReadDrawing();
             square(*d, 0, 0, 10, 10);
             return d;
         },
         5, 5, true, false},
        {"between four lots, in none",
         [&] {
             auto d = ReadDrawing();
             // The lots stand across the horizontal and the vertical line through (5, 5). The way
             // out lies between their corners, for example (8, 7) and (7, 8), about 1.41 apart.
             square(*d, 8, 3, 12, 7);
             square(*d, -2, 3, 2, 7);
             square(*d, 3, 8, 7, 12);
             square(*d, 3, -2, 7, 2);
             return d;
         },
         5, 5, false, true},
        {"in a face closed only by crossings",
         [&] {
             auto d = ReadDrawing();
             // The lines have no ends in common; the square from (3, 3) to (7, 7) exists only
             // through their four crossings.
             d->CreateLine(model, {0, 3, 0}, {10, 3, 0});
             d->CreateLine(model, {0, 7, 0}, {10, 7, 0});
             d->CreateLine(model, {3, 0, 0}, {3, 10, 0});
             d->CreateLine(model, {7, 0, 0}, {7, 10, 0});
             return d;
         },
         5, 5, true, false},
        {"a gap just under the join tolerance",
         [&] {
             auto d = ReadDrawing();
             // The opening is 0.0009 wide, which the trace still joins, so the shortcut must not
             // report a way out through it. The next case, 0.0011 wide, stays open.
             openRoom(*d, 5 - 0.00045, 5 + 0.00045);
             return d;
         },
         5, 5, true, false},
        {"a gap just over the join tolerance",
         [&] {
             auto d = ReadDrawing();
             openRoom(*d, 5 - 0.00055, 5 + 0.00055);
             return d;
         },
         5, 5, false, false},
        {"a wide gap off every ray",
         [&] {
             auto d = ReadDrawing();
             openRoom(*d, 7, 9);
             return d;
         },
         5, 5, false, true},
        {"a corridor out narrower than a cell", [&] { return corridor(0.5); }, 5, 5, false, false},
        {"a corridor out of a few cells", [&] { return corridor(6); }, 5, 5, false, true},
        {"in a lot thinner than a cell",
         [&] {
             auto d = ReadDrawing();
             // The lot is 0.3 high, while the far line makes a cell 1 unit, so both walls fall
             // within the size of one cell. The shortcut must not step across them.
             square(*d, 0, 0, 10, 0.3);
             d->CreateLine(model, {8100, 8100, 0}, {8192, 8192, 0});
             return d;
         },
         5, 0.15, true, false},
        {"in a circle",
         [&] {
             auto d = ReadDrawing();
             d->CreateCircle(model, {5, 5, 0}, 3.0);
             d->CreateLine(model, {-10, -10, 0}, {20, -10, 0});
             return d;
         },
         5, 5, true, false},
        {"in the bulge of a lot's side, beside the arc",
         [&] {
             auto d = ReadDrawing();
             // The pick at x = 9.99 is 0.01 from the top of the arc at x = 10 and well outside the
             // chord at x = 5, so treating the side as straight, or the arc too coarsely, would
             // put it outside.
             d->CreateLwPolyline(model, Ring({{0, 0}, {5, 0}, {5, 10}, {0, 10}}), true,
                                 {0.0, 1.0, 0.0, 0.0});
             return d;
         },
         9.99, 5, true, false},
        {"inside an arc open to the right, beside a line",
         [&] {
             // The arc goes the long way round by the left, and its ends lie near (7.12, 7.12) and
             // (7.12, 2.88). The line at x = 9 blocks the straight way to the right, so the path
             // has to turn into the space of about 1.88 between the two.
             auto d = DrawingWithEntities(ArcTags("A0", 5, 5, 3, 45, 315));
             d->CreateLine(model, {9, 0, 0}, {9, 10, 0});
             return d;
         },
         5, 5, false, true},
        {"under an arc that closes a U",
         [&] {
             // The arc closes the U from (10, 5) to (0, 5) and peaks at y = 10, just 0.01 above
             // the pick.
             auto d = DrawingWithEntities(ArcTags("A0", 5, 5, 5, 0, 180));
             d->CreateLwPolyline(model, Ring({{0, 5}, {0, 0}, {10, 0}, {10, 5}}), false);
             return d;
         },
         5, 9.99, true, false},
    };
    for (const auto& c : cases) {
        const Session session(c.drawing());
        const PlanePoint pick{c.x, c.y};
        // The shortcut is called directly, because from the command alone one could not tell
        // whether it or the trace gave the answer.
        EXPECT_EQ(ClearPathOut(session, pick, kBoundaryJoinTolerance), c.wayOut) << c.name;
        // What the search ends with when nothing closes sooner: the whole drawing traced.
        BoundaryLinework all;
        // Extents is dereferenced without a check, which holds because every case puts at least
        // one entity into its drawing.
        for (dxf::Object* entity : session.index.Candidates(*session.index.Extents())) {
            AppendBoundaryLinework(session, *entity, all);
        }
        EXPECT_EQ(TraceBoundary(all.segments, pick, all.arcs).has_value(), c.region) << c.name;

        TestHost t(c.drawing());
        const ObjectId before = LastEntityId(*t.doc);
        t.doc->RunCommandString(BoundaryCommand(c.x, c.y));
        // Checked in both directions: a polyline has to appear where there is a region, and
        // nothing may appear where there is none.
        EXPECT_EQ(LastEntityId(*t.doc) != before, c.region) << c.name;
    }
}

// The zoom to the work at a point in no region: the nearest entity, as after tracing the whole
// drawing; in a region, the region.
TEST(WorkExtents, AWayOutBetweenTheLineworkGoesToTheNearestEntity) {
    auto drawing = ReadDrawing();
    const dxf::Space model = dxf::Space::Model();
    // The pairs are the lower left corners of four lots of 4 × 4, placed around (5, 5) as in the
    // test above.
    for (const auto& [x0, y0] : {std::pair{8.0, 3.0}, {-2.0, 3.0}, {3.0, 8.0}, {3.0, -2.0}}) {
        drawing->CreateLwPolyline(
            model, Ring({{x0, y0}, {x0 + 4, y0}, {x0 + 4, y0 + 4}, {x0, y0 + 4}}), true);
    }
    drawing->CreateLwPolyline(model, Ring({{20, 0}, {30, 0}, {30, 10}, {20, 10}}), true);
    // Stretches the drawing far beyond the lots but is itself 105 units from the first pick, so it
    // cannot be the nearest entity.
    drawing->CreateLine(model, {-100, -100, 0}, {200, -100, 0});
    TestHost t(std::move(drawing));
    using Corners = std::array<Point3, 2>;
    // From (5.5, 5) the right lot is 2.5 away, the upper and lower ones 3 and the left one 3.5.
    // The pick is off centre so that the nearest lot is unambiguous.
    EXPECT_EQ(t.host.WorkExtentsAt(P(5.5, 5)), (Corners{P(8, 3), P(12, 7)}));
    EXPECT_EQ(t.host.WorkExtentsAt(P(25, 5)), (Corners{P(20, 0), P(30, 10)}));
}

TEST(InsertCommand, InsertsTheBlockAtTheNextInputPoint) {
    TestHost t(DrawingWithBlock("Velmo 1"));
    // The command text gives scale and rotation but no insertion point, so the command takes it
    // from this queue.
    t.input->PushPoint(P(100, 200));
    t.doc->RunCommandString("(command \"_-INSERT\" \"Velmo 1\" \"S\" 1 \"R\" 0)(princ)\r");
    const EntityPtr last = t.doc->FetchObjectById(LastEntityId(*t.doc));
    ASSERT_EQ(last->ReadClassName(), "AcDbBlockReference");
    const BlockReferencePtr reference = AsBlockReference(last);
    EXPECT_EQ(reference->ReadReferenceName(), "Velmo 1");
    EXPECT_EQ(reference->ReadReferencePoint(), P(100, 200));
    EXPECT_EQ(t.doc->ReadSysVar("LASTPOINT"), Variant(Variant::DoubleArray{100, 200, 0}));
    EXPECT_TRUE(t.host.ConnectApplication()->FetchHostState()->ReadIdleFlag());

    // The reference is indexed by its block's extents.
    const SelectionSetPtr set = t.doc->FetchSelectionSets()->CreateSelectionSet("S");
    // The window touches just the middle of the inserted line, which runs from (100, 200) to (110,
    // 200). It leaves out the insertion point, so an index that held the reference by that point
    // alone would miss it.
    set->SelectByMode(kSelectCrossing, P(105, 199), P(106, 201), SelectionFilter::None());
    EXPECT_EQ(set->CountItems(), 1);
}

TEST(InsertCommand, EscapeAddsNothingAndIsNoError) {
    TestHost t(DrawingWithBlock("Velmo_1"));
    const std::string before = t.Dxf();
    // One escape for the first run; the second run below finds the queue empty.
    t.input->PushEscape();
    EXPECT_NO_THROW(
        t.doc->RunCommandString("(command \"_-INSERT\" \"Velmo_1\" \"S\" 1 \"R\" 0)(princ)\r"));
    EXPECT_EQ(t.Dxf(), before);
    EXPECT_NO_THROW(
        t.doc->RunCommandString("(command \"_-INSERT\" \"Velmo_1\" \"S\" 1 \"R\" 0)(princ)\r"))
        << "an exhausted queue cancels too";
    EXPECT_EQ(t.Dxf(), before);
    EXPECT_TRUE(t.host.ConnectApplication()->FetchHostState()->ReadIdleFlag());
}

// A text "7" in a circle of radius 500 at (100, 100), picked as a number mark is.
struct MarkFixture : ::testing::Test {
    MarkFixture() {
        circle = t.Model()->CreateCircle(P(100, 100), 500.0);
        text = t.Model()->CreateText("7", P(100, 100), 400.0);
        text->WriteAlignment(kAlignMiddleCenter);
        // With a middle centre alignment the text is placed by this point, so it is also what the
        // move test reads back.
        text->WriteAlignmentPoint(P(100, 100));
    }
    void PickMark() {
        const SelectionSetPtr set = NewTempSelectionSet(*t.doc);
        // The window has to enclose the whole circle, which reaches from -400 to 600 in both
        // directions. The Enter after it ends the picking.
        t.input->PushWindow(P(-500, -500), P(700, 700));
        t.input->PushEnter();
        set->PickOnScreen(SelectionFilter::EntityType("TEXT,CIRCLE"));
        // A failed assert leaves this helper but not the test that called it.
        ASSERT_EQ(set->CountItems(), 2);
        // The host must still know the selection as the previous one after the set is dropped,
        // since MOVE asks for it with PRE.
        set->DropSet();
    }
    // Declared first, so the host is built before the two entity pointers and destroyed after
    // them.
    TestHost t;
    CirclePtr circle;
    TextPtr text;
};

TEST_F(MarkFixture, MoveTakesThePreviousSelectionToTheNextInputPoint) {
    PickMark();
    t.input->PushPoint(P(2100, 100));
    // PRE takes the previous selection, the empty answer ends the selecting, and the base point is
    // (100, 100). The second point comes from the queue, which makes the displacement (2000, 0).
    t.doc->RunCommandString("MOVE\rPRE\r\r100.000,100.000,0.000\r");
    EXPECT_EQ(circle->ReadCenter(), P(2100, 100));
    EXPECT_EQ(text->ReadAlignmentPoint(), P(2100, 100));
    EXPECT_EQ(t.doc->ReadSysVar("LASTPOINT"), Variant(Variant::DoubleArray{2100, 100, 0}));
    // The index moved with them.
    const SelectionSetPtr set = t.doc->FetchSelectionSets()->CreateSelectionSet("S");
    // The moved circle spans x from 1600 to 2600, so its left edge crosses this window, while the
    // text sits around x = 2100 and is not reached. Hence one item and not two.
    set->SelectByMode(kSelectCrossing, P(1500, 50), P(1700, 150), SelectionFilter::None());
    EXPECT_EQ(set->CountItems(), 1);
    // Emptied first, so that the next count comes from the second window alone.
    set->ClearSet();
    // The window that held both entities before the move must be empty now; stale index entries
    // would still turn up here.
    set->SelectByMode(kSelectCrossing, P(-500, -500), P(700, 700), SelectionFilter::None());
    EXPECT_EQ(set->CountItems(), 0);
}

TEST_F(MarkFixture, EscapeMovesNothing) {
    PickMark();
    const std::string before = t.Dxf();
    t.input->PushEscape();
    EXPECT_NO_THROW(t.doc->RunCommandString("MOVE\rPRE\r\r100.000,100.000,0.000\r"));
    EXPECT_EQ(t.Dxf(), before);
    EXPECT_EQ(t.doc->ReadSysVar("LASTPOINT"), Variant(Variant::DoubleArray{100, 100, 0}))
        << "the base point was given";
}

TEST(MoveCommand, WithoutAPreviousSelectionNothingMoves) {
    TestHost t;
    t.Model()->CreateLine(P(0, 0), P(1, 1));
    const std::string before = t.Dxf();
    // Queued so that an unwanted question would show: it would use up this point and change the
    // remaining count.
    t.input->PushPoint(P(50, 50));
    t.doc->RunCommandString("MOVE\rPRE\r\r0.000,0.000,0.000\r");
    EXPECT_EQ(t.Dxf(), before);
    EXPECT_EQ(t.input->Remaining(), 1u) << "no point was asked for";
}

TEST(LeaderCommand, DrawsALeaderWithTheArrowSizeOfTheDimensionVariables) {
    TestHost t;
    t.doc->WriteSysVar("DIMSCALE", Variant(100.0));
    t.doc->WriteSysVar("DIMASZ", Variant(4.0));
    t.doc->WriteSysVar("DIMLDRBLK", Variant("."));
    // Both points are in the text, so the command needs nothing from the input queue.
    t.doc->RunCommandString("_LEADER 100.0000,100.0000 1600.0000,100.0000\r\r\rN ");
    const EntityPtr leader = t.doc->FetchObjectById(LastEntityId(*t.doc));
    ASSERT_EQ(leader->ReadClassName(), "AcDbLeader");
    dxf::Object& object = *t.host.Drawing().LastModelSpaceEntity();
    const std::vector<dxf::Point3> vertices = dxf::Leader(object).Vertices();
    ASSERT_EQ(vertices.size(), 2u);
    EXPECT_EQ(vertices[0], (dxf::Point3{100, 100, 0}));
    EXPECT_EQ(vertices[1], (dxf::Point3{1600, 100, 0}));
    // The arrow size is stored with the leader as a style override in its ACAD extended data:
    // between the braces, a 1070 item names the dimension variable by its group code and the 1040
    // item after it gives the value. Code 41 is DIMASZ with 4.0 and code 40 is DIMSCALE with
    // 100.0. The comparison is exact, so order matters and no further variable may be written.
    const auto style = t.host.Drawing().ReadXData(object, "ACAD");
    ASSERT_TRUE(style.has_value());
    const std::vector<dxf::XDataItem> expected{
        {1000, std::string("DSTYLE")}, {1002, std::string("{")},
        {1070, std::int64_t{41}},      {1040, 4.0},
        {1070, std::int64_t{40}},      {1040, 100.0},
        {1002, std::string("}")}};
    EXPECT_EQ(*style, expected);
    EXPECT_EQ(t.doc->ReadSysVar("LASTPOINT"), Variant(Variant::DoubleArray{1600, 100, 0}));
}

// R12 has no LEADER entity, so the command draws the arrow head as a SOLID.
TEST(LeaderCommand, AnR12DrawingGetsItsArrowDrawnAtTheScaledSize) {
    TestHost t(ReadDrawing(DrawingR12()));
    t.doc->WriteSysVar("DIMSCALE", Variant(100.0));
    t.doc->WriteSysVar("DIMASZ", Variant(4.0));
    t.doc->RunCommandString("_LEADER 0.0000,0.0000 1000.0000,0.0000\r\r\rN ");
    const dxf::Object* solid = nullptr;
    for (const dxf::Object& e : t.host.Drawing().ModelSpace()) {
        if (e.Type() == "SOLID") {
            solid = &e;
        }
    }
    ASSERT_NE(solid, nullptr);
    // The tip is at the origin and the leader runs along x, so the x of a back corner is the arrow
    // length: 4 * 100 = 400.
    EXPECT_NEAR((*solid->ReadPoint(11))[0], 400.0, 1e-9) << "DIMASZ × DIMSCALE long";
}

TEST(LeaderCommand, AskedForAMissingPointEscapeAddsNothing) {
    TestHost t;
    const std::string before = t.Dxf();
    t.input->PushEscape();
    // The text stops after the first point, so the command turns to the input for the rest and
    // meets the escape.
    EXPECT_NO_THROW(t.doc->RunCommandString("_LEADER 0,0"));
    EXPECT_EQ(t.Dxf(), before);
    // Now the input supplies the second point and the Enter that ends the list. One entity
    // afterwards also shows that the cancelled run left none.
    t.input->PushPoint(P(10, 0));
    t.input->PushEnter();
    t.doc->RunCommandString("_LEADER 0,0");
    EXPECT_EQ(t.CountModelEntities(), 1) << "the points from the input make the leader";
}

TEST(CommandLine, UnknownTextsRaiseAndLeaveTheDrawingAsItWas) {
    // The texts go wrong at different depths: an unknown command or option, another expression, a
    // missing block, an unclosed parenthesis, a selection other than PRE, an annotation text, a
    // leader with one point, a coordinate that is no number. Those that fail late matter most, as
    // part of the text has already been accepted by then.
    const char* texts[] = {
        "ZOOM E\r",
        "_-BOUNDARY B\r",
        "_-BOUNDARY A O R \r1,1\r\r",
        "(alert \"x\")",
        "(command \"_-INSERT\" \"NO_SUCH_BLOCK\" \"S\" 1 \"R\" 0)(princ)\r",
        "(command \"_-INSERT\" \"B\" \"S\" 1 \"R\" 0",
        "MOVE\rW\r",
        "_LEADER 1,1 2,2\r\rhello\r",
        "_LEADER 1,1\r\r\rN ",
        "_LEADER 1,x 2,2\r\r\rN ",
    };
    for (const char* text : texts) {
        // The block B exists, so the text with the open parenthesis can fail only for its form and
        // not for a missing block.
        TestHost t(DrawingWithBlock("B"));
        t.Model()->CreateLine(P(0, 0), P(1, 0));
        // With an answer waiting, a text that is wrongly accepted can finish and be noticed,
        // instead of ending as a cancel on an empty queue.
        t.input->PushPoint(P(5, 5));
        const std::string before = t.Dxf();
        try {
            t.doc->RunCommandString(text);
            ADD_FAILURE() << "no error for " << text;
        } catch (const HostCancelled&) {
            // Handlers are tried in order, so a cancel is reported here before the HostError
            // handler could accept it.
            ADD_FAILURE() << "a cancel instead of an error for " << text;
        } catch (const HostError& e) {
            EXPECT_FALSE(std::string(e.what()).empty());
        }
        EXPECT_EQ(t.Dxf(), before) << text;
        // The busy state has to be undone on the error path too, or the host would look busy to
        // callers from then on.
        EXPECT_TRUE(t.host.ConnectApplication()->FetchHostState()->ReadIdleFlag()) << text;
    }
}

TEST(CommandLine, TheErrorNamesTheText) {
    TestHost t;
    try {
        t.doc->RunCommandString("ZOOM E\r");
        FAIL();
    } catch (const HostError& e) {
        // The message has to quote enough of the text for a user to recognise which command was
        // refused.
        EXPECT_NE(std::string(e.what()).find("ZOOM"), std::string::npos) << e.what();
    }
}

// An input source that notes whether the host called itself idle while it waited.
class IdleProbe : public InputSource {
public:
    // Keeps a reference, so the host has to outlive the probe's last question. In the test below
    // the host is created first.
    explicit IdleProbe(EmbeddedHost& host) : host_(host) {}
    InputAnswer NextAnswer(const InputRequest&) override {
        // Calls back into the host from inside the running command, the one moment at which the
        // waiting state can be seen. The answer that follows lets the command finish normally.
        idleWhileAsked = host_.ConnectApplication()->FetchHostState()->ReadIdleFlag();
        return InputAnswer::Point({1, 1, 0});
    }
    bool HasAnswer() const override { return true; }
    void ShowMessage(std::string_view) override {}
    // Starts as true, so the test also fails if the command never asks for a point.
    bool idleWhileAsked = true;

private:
    EmbeddedHost& host_;
};

TEST(CommandLine, TheHostIsBusyWhileACommandWaitsForInput) {
    TestHost t(DrawingWithBlock("B"));
    auto probe = std::make_shared<IdleProbe>(t.host);
    // Replaces the queue that TestHost set up, so the insertion point is asked of the probe.
    t.host.SetInputSource(probe);
    t.doc->RunCommandString("(command \"_-INSERT\" \"B\" \"S\" 1 \"R\" 0)(princ)\r");
    EXPECT_FALSE(probe->idleWhileAsked);
    EXPECT_TRUE(t.host.ConnectApplication()->FetchHostState()->ReadIdleFlag());
}

}  // namespace
}  // namespace velmo::embedded::test
