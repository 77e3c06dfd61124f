/*
 * Checks the typed entity wrappers (Text, Polyline, MText, Line, Circle, Insert, Leader) over
 * documents that ReadDxf builds from small DXF texts. A wrapper is built on an entity of the
 * document and its setters change that entity, so several tests write the document with WriteDxf,
 * read it again and look at the copy instead of the object just changed. Others read the same
 * wrapper back, or expect std::invalid_argument for values an entity must not take.
 */
#include "dxf/DxfEntities.h"
#include "dxf/DxfReader.h"
#include "dxf/DxfWriter.h"

#include "DxfTestSupport.h"

#include <gtest/gtest.h>

namespace velmo::dxf {
namespace {

using test::MinimalR12;
using test::MinimalR2000;
using test::Snippet;

TEST(DxfEntities, AlignmentBetweenAutomationAndDxf) {
    // From 6 up the rows follow a rule: the horizontal code is n % 3 and the vertical code is 3 -
    // (n - 6) / 3. For 10 that gives 1 and 3 - 1 = 2, hence {1, 2}. From 0 to 5 the number is the
    // horizontal code itself, with vertical 0.
    const struct {
        int automation;
        TextAlignment dxf;
    } table[] = {
        {0, {0, 0}},  {1, {1, 0}},  {2, {2, 0}},  {3, {3, 0}},  {4, {4, 0}},
        {5, {5, 0}},  {6, {0, 3}},  {7, {1, 3}},  {8, {2, 3}},  {9, {0, 2}},
        {10, {1, 2}}, {11, {2, 2}}, {12, {0, 1}}, {13, {1, 1}}, {14, {2, 1}},
    };
    // Both directions are checked for each row, so the fifteen pairs must map one to one.
    for (const auto& row : table) {
        EXPECT_EQ(DxfAlignment(row.automation), row.dxf) << row.automation;
        EXPECT_EQ(AutomationAlignment(row.dxf), row.automation) << row.automation;
    }
    // This way back is not exact: 4 turns into {4, 0}, not into {4, 2}.
    EXPECT_EQ(AutomationAlignment({4, 2}), 4);  // middle ignores the vertical alignment
    // Numbers out of range give an empty optional and no nearest match, so a caller has to test
    // the result before using it.
    EXPECT_FALSE(AutomationAlignment({0, 4}).has_value());
    EXPECT_FALSE(AutomationAlignment({6, 0}).has_value());
    EXPECT_FALSE(DxfAlignment(15).has_value());
    EXPECT_FALSE(DxfAlignment(-1).has_value());
}

TEST(DxfEntities, TextReadsDefaultsAndKeepsItsPlace) {
    // The first text is centred (72 is 1) and has its own alignment point in 11 and 21; the second
    // has neither. Rotation and Z are left out of both, and must read as 0.
    auto doc =
        ReadDxf(MinimalR12(Snippet({"0", "TEXT",  "8",  "0", "10", "5", "20", "6",   "40", "2.5",
                                    "1", "A%%c1", "72", "1", "11", "7", "21", "8",   "0",  "TEXT",
                                    "8", "0",     "10", "1", "20", "1", "1",  "left"})));
    auto it = doc->ModelSpace().begin();
    Text centered(*it++);
    Text left(*it);
    EXPECT_EQ(centered.Value(), "A%%c1");
    EXPECT_EQ(centered.Height(), 2.5);
    EXPECT_EQ(centered.RotationDegrees(), 0.0);
    EXPECT_EQ(AutomationAlignment(centered.Alignment()), 1);
    EXPECT_EQ(centered.AlignmentPoint(), (Point3{7, 8, 0}));
    // Without 11 and 21 the alignment point falls back to the insertion point.
    EXPECT_EQ(left.AlignmentPoint(), (Point3{1, 1, 0}));

    // Leaving left alignment: the alignment point starts where the text stands.
    left.SetAlignment({1, 2});
    EXPECT_EQ(left.AlignmentPoint(), (Point3{1, 1, 0}));
    left.SetAlignmentPoint({3, 4, 0});
    // Going back to left moves nothing: the insertion point is still the one read from the file,
    // and the alignment point set just before is kept.
    left.SetAlignment({0, 0});
    EXPECT_EQ(left.InsertionPoint(), (Point3{1, 1, 0}));
    EXPECT_EQ(left.AlignmentPoint(), (Point3{3, 4, 0}));
    EXPECT_THROW(left.SetAlignment({6, 0}), std::invalid_argument);
    // DXF text gives each value one line, so a line feed inside a value would shift every group
    // code after it.
    EXPECT_THROW(left.SetValue("two\nlines"), std::invalid_argument);
    EXPECT_THROW(left.SetHeight(std::numeric_limits<double>::infinity()), std::invalid_argument);
    // A wrapper checks the entity's type when it is built; this one is a TEXT.
    EXPECT_THROW(Circle{left.Entity()}, std::invalid_argument);
}

TEST(DxfEntities, PolylineVertices) {
    auto doc =
        ReadDxf(MinimalR2000(Snippet({"0",  "LWPOLYLINE", "5",  "30",     "100", "AcDbPolyline",
                                      "90", "3",          "70", "1",      "38",  "2",
                                      "10", "0",          "20", "0",      "40",  "1",
                                      "41", "1",          "10", "5",      "20",  "0",
                                      "42", "0.5",        "10", "5",      "20",  "5",
                                      "0",  "POLYLINE",   "5",  "31",     "66",  "1",
                                      "70", "0",          "0",  "VERTEX", "5",   "32",
                                      "10", "1",          "20", "1",      "30",  "0",
                                      "0",  "VERTEX",     "5",  "33",     "10",  "9",
                                      "20", "9",          "70", "16",     "0",   "VERTEX",
                                      "5",  "34",         "10", "2",      "20",  "2",
                                      "30", "0",          "0",  "SEQEND", "5",   "35"})));
    Polyline light(*doc->FindByHandle("30"));
    // The light polyline stores X and Y per vertex and one elevation (38) for all, which is where
    // each Z of 2 comes from.
    EXPECT_EQ(light.Vertices(), (std::vector<Point3>{{0, 0, 2}, {5, 0, 2}, {5, 5, 2}}));
    // A vertex without a 42 gets bulge 0, so the list stays as long as the vertex list.
    EXPECT_EQ(light.Bulges(), (std::vector<double>{0, 0.5, 0}));
    EXPECT_TRUE(light.IsClosed());
    light.SetVertices({{1, 1, 2}, {2, 2, 2}});
    light.SetClosed(false);
    auto again = ReadDxf(WriteDxf(*doc));
    Polyline reread(*again->FindByHandle("30"));
    EXPECT_EQ(reread.Vertices(), (std::vector<Point3>{{1, 1, 2}, {2, 2, 2}}));
    EXPECT_FALSE(reread.IsClosed());
    // Widths and bulges belonged to the old vertices. If they stayed, they would attach to points
    // they were never meant for.
    for (int code : {40, 41, 42}) {
        EXPECT_FALSE(reread.Entity().FindData(code).has_value()) << code;
    }
    // The stored count has to follow the vertices, here from 3 down to 2.
    EXPECT_EQ(reread.Entity().ReadInteger(gc::kLwPolylineCount), 2);

    // The spline frame point (flag 16) is no vertex of the drawn polyline.
    Polyline heavy(*doc->FindByHandle("31"));
    EXPECT_EQ(heavy.Vertices(), (std::vector<Point3>{{1, 1, 0}, {2, 2, 0}}));
    // Here each point is a VERTEX entity with its own Z, so heights may differ within one
    // polyline.
    heavy.SetVertices({{3, 3, 0}, {4, 4, 1}});
    EXPECT_EQ(heavy.Vertices(), (std::vector<Point3>{{3, 3, 0}, {4, 4, 1}}));
    EXPECT_THROW(heavy.SetVertices({{0, 0, 0}}), std::invalid_argument);
}

TEST(DxfEntities, NewPolylinesKeepTheirBulges) {
    const std::vector<Point3> square{{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}};
    // A bulge belongs to the segment that starts at its vertex. The polyline is closed, so -0.25
    // bends the segment from the last corner back to the first.
    const std::vector<double> bulges{0, 1, 0, -0.25};
    // R12 predates LWPOLYLINE. The check goes through Polyline, which reads both kinds of entity,
    // and a failure prints the type that was written.
    for (const std::string& text : {MinimalR2000(), MinimalR12()}) {
        auto doc = ReadDxf(text);
        doc->CreateLwPolyline(Space::Model(), square, true, bulges);
        auto again = ReadDxf(WriteDxf(*doc));
        Polyline polyline(*again->LastModelSpaceEntity());
        EXPECT_EQ(polyline.Vertices(), square) << polyline.Entity().Type();
        EXPECT_EQ(polyline.Bulges(), bulges) << polyline.Entity().Type();
        // One bulge for four vertices is refused; the list is not padded.
        EXPECT_THROW(doc->CreateLwPolyline(Space::Model(), square, true, {1}),
                     std::invalid_argument);
    }
}

TEST(DxfEntities, MTextJoinsItsChunks) {
    auto doc = ReadDxf(MinimalR2000(
        Snippet({"0", "MTEXT", "5", "30", "100", "AcDbMText", "10", "1", "20", "2", "40", "3", "3",
                 "first \\U+9762 part, ", "1", "last \\\\U+0041 part"})));
    MText text(*doc->FindByHandle("30"));
    // The code 3 chunk comes before the final code 1 chunk. The doubled backslash is itself an
    // escape, so the U+0041 after it stays text and does not become A.
    EXPECT_EQ(text.Value(), "first 面 part, last \\\\U+0041 part");
    EXPECT_EQ(text.InsertionPoint(), (Point3{1, 2, 0}));
    EXPECT_EQ(text.Height(), 3.0);
}

TEST(DxfEntities, GeometryWritesInPlace) {
    auto doc = ReadDxf(MinimalR2000());
    Line line(doc->CreateLine(Space::Model(), {0, 0, 0}, {1, 0, 0}));
    line.SetEnd({2, 3, 4});
    // A number that would not read back is refused before it is stored.
    EXPECT_THROW(line.Entity().SetValue(*line.Entity().FindData(gc::kLineStart), "1,5"),
                 std::invalid_argument);
    Circle circle(doc->CreateCircle(Space::Model(), {0, 0, 0}, 1));
    circle.SetCenter({5, 6, 0});
    circle.SetRadius(7);
    Object& block = doc->CreateBlock("B", {0, 0, 0});
    Insert ref(doc->CreateInsert(Space::Model(), "B", {0, 0, 0}));
    ref.SetInsertionPoint({1, 2, 0});
    ref.SetRotationDegrees(30);
    Leader leader(doc->CreateLeader(Space::Model(), {{0, 0, 0}, {1, 1, 0}}, std::nullopt));
    leader.SetVertices({{0, 0, 0}, {2, 2, 0}, {3, 2, 0}});
    WriteLayer(line.Entity(), "H_HEN");

    // The copy is searched with ids taken from the first document, so an id must name the same
    // object after writing and reading.
    auto again = ReadDxf(WriteDxf(*doc));
    EXPECT_EQ(Line(*again->FindById(line.Entity().Id())).End(), (Point3{2, 3, 4}));
    EXPECT_EQ(ReadLayer(*again->FindById(line.Entity().Id())), "H_HEN");
    Circle c2(*again->FindById(circle.Entity().Id()));
    EXPECT_EQ(c2.Center(), (Point3{5, 6, 0}));
    EXPECT_EQ(c2.Radius(), 7.0);
    Insert r2(*again->FindById(ref.Entity().Id()));
    EXPECT_EQ(r2.InsertionPoint(), (Point3{1, 2, 0}));
    EXPECT_EQ(r2.RotationDegrees(), 30.0);
    Leader l2(*again->FindById(leader.Entity().Id()));
    EXPECT_EQ(l2.Vertices().size(), 3u);
    // The leader was created with two vertices and given three, so its stored count must have
    // grown along with them.
    EXPECT_EQ(l2.Entity().ReadInteger(gc::kLeaderVertexCount), 3);
    EXPECT_NE(again->FindBlock("B"), nullptr);
    (void)block;
}

}  // namespace
}  // namespace velmo::dxf
