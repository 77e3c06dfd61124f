/*
 * Exercises the entities, tables, selection sets and block definitions of the embedded CAD host
 * through its public interface, and checks the results against the DXF model underneath. A test
 * usually builds a TestHost, on a default or a given drawing, acts through t.doc or t.Model(), and
 * then reads back both the interface objects and t.host.Drawing(). Refusals are expected as
 * HostError, and several tests compare the whole drawing as DXF text before and after to show that
 * a refused call changed nothing. Two larger tests run a combined creation call and its separate
 * steps side by side and require equal drawings, host call counts and errors.
 */
#include "HostTestSupport.h"

#include "dxf/DxfEntities.h"
#include "host/BlockDeletion.h"
#include "host/HostSteps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <tuple>

namespace velmo::embedded::test {
namespace {

// Rotations go into the interface in radians, while group 50 of the stored entity holds degrees: a
// turn of kPi / 2 is read back from the model as 90.
constexpr double kPi = std::numbers::pi;

// Compares coordinate by coordinate with an absolute tolerance of 1e-9, because turned points pass
// through sines and cosines and need not come out exact. The checks do not stop the test, so one
// call can report several wrong coordinates, each with its index.
void ExpectNear(const Point3& actual, const Point3& expected, const std::string& what) {
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(actual[static_cast<std::size_t>(i)], expected[static_cast<std::size_t>(i)],
                    1e-9)
            << what << " coordinate " << i;
    }
}

// Takes the newest model space entity from the DXF model and fetches it again by id, so the caller
// gets the interface's object and not the raw model object. It relies on the ids of the two sides
// being the same number, and model space must hold at least one entity, since the pointer is used
// without a check.
EntityPtr LastEntity(TestHost& t) {
    return t.doc->FetchObjectById(
        static_cast<ObjectId>(t.host.Drawing().LastModelSpaceEntity()->Id()));
}

TEST(EmbeddedEntity, ReportsTheClassNamesOfTheCad) {
    // Tags takes group codes and values in turn, so "0", "LINE" opens the entity and "8", "0" puts
    // it on layer 0. The three POLYLINE cases differ only in flag group 70: 0, 2 and 8 give three
    // different class names. A type the CAD does not know gets a name built from its DXF name,
    // ACME_ROOF_PANEL becoming AcDbAcmeRoofPanel.
    const struct {
        std::string entity;
        const char* className;
    } cases[] = {
        {Tags({"0", "LINE", "8", "0", "10", "0", "20", "0", "11", "1", "21", "0"}), "AcDbLine"},
        {Tags({"0", "LWPOLYLINE", "8", "0", "90", "1", "10", "0", "20", "0"}), "AcDbPolyline"},
        {Tags({"0", "TEXT", "8", "0", "10", "0", "20", "0", "40", "1", "1", "A"}), "AcDbText"},
        {Tags({"0", "CIRCLE", "8", "0", "10", "0", "20", "0", "40", "1"}), "AcDbCircle"},
        {Tags({"0", "INSERT", "8", "0", "2", "B", "10", "0", "20", "0"}), "AcDbBlockReference"},
        {Tags({"0", "MTEXT", "8", "0", "10", "0", "20", "0", "40", "1", "1", "A"}), "AcDbMText"},
        {Tags({"0", "ARC", "8", "0", "10", "0", "20", "0", "40", "1", "50", "0", "51", "90"}),
         "AcDbArc"},
        // A plain 2D polyline of a drawing before R14 is opened as a light-weight one.
        {Tags({"0", "POLYLINE", "8", "0", "66", "1", "70", "0", "0", "SEQEND", "8", "0"}),
         "AcDbPolyline"},
        {Tags({"0", "POLYLINE", "8", "0", "66", "1", "70", "2", "0", "SEQEND", "8", "0"}),
         "AcDb2dPolyline"},
        {Tags({"0", "POLYLINE", "8", "0", "66", "1", "70", "8", "0", "SEQEND", "8", "0"}),
         "AcDb3dPolyline"},
        {Tags({"0", "DIMENSION", "8", "0", "70", "33"}), "AcDbAlignedDimension"},
        {Tags({"0", "HATCH", "8", "0", "10", "0", "20", "0"}), "AcDbHatch"},
        {Tags({"0", "SOLID", "8", "0", "10", "0", "20", "0"}), "AcDbSolid"},
        {Tags({"0", "POINT", "8", "0", "10", "0", "20", "0"}), "AcDbPoint"},
        {Tags({"0", "ACME_ROOF_PANEL", "8", "0", "10", "0", "20", "0"}), "AcDbAcmeRoofPanel"},
    };
    for (const auto& c : cases) {
        // A new host for each case makes the case's own entity the last one in model space, which
        // is the one LastEntity fetches.
        TestHost t(ReadDrawing(DrawingR12(c.entity)));
        EXPECT_EQ(LastEntity(t)->ReadClassName(), c.className) << c.entity;
    }
}

TEST(EmbeddedEntity, IdsAreHandlesAndUnknownIdsFail) {
    TestHost t;
    const LinePtr line = t.Model()->CreateLine(P(0, 0), P(10, 0));
    const ObjectId id = line->ReadObjectId();
    // The id handed out is the entity's handle as a number, with no separate numbering in between;
    // LastEntity depends on this.
    EXPECT_EQ(static_cast<std::uint64_t>(id), t.host.Drawing().LastModelSpaceEntity()->Id());
    EXPECT_TRUE(t.host.Drawing().LastModelSpaceEntity()->HasHandle());
    EXPECT_EQ(t.doc->FetchObjectById(id)->ReadClassName(), "AcDbLine");
    // Three ways to miss: a number beyond the handles in use, a handle that belongs to a table
    // record and not to an entity, and a negative number.
    EXPECT_THROW(t.doc->FetchObjectById(id + 1000), HostError);
    EXPECT_THROW(t.doc->FetchObjectById(0x10), HostError) << "the layer 0 is not an entity";
    EXPECT_THROW(t.doc->FetchObjectById(-1), HostError);

    line->DeleteObject();
    // After the deletion both routes must fail: looking the id up again, and using the object that
    // the test still holds. A held object must not go on answering with the old coordinates.
    EXPECT_THROW(t.doc->FetchObjectById(id), HostError);
    EXPECT_THROW(line->ReadStartPoint(), HostError);
    EXPECT_EQ(t.CountModelEntities(), 0);
}

TEST(EmbeddedEntity, DrawingsWithoutHandlesGetIdsOfTheirOwn) {
    // Neither entity carries a handle (group 5), so the ids have to be given out by the host. The
    // tags run on from one entity to the next: the "0", "CIRCLE" pair ends the LINE and opens the
    // second entity.
    TestHost t(ReadDrawing(
        DrawingR12(Tags({"0", "LINE", "8",      "0", "10", "0",  "20", "0",  "11", "1",  "21",
                         "0", "0",    "CIRCLE", "8", "0",  "10", "5",  "20", "5",  "40", "1"}))));
    const SelectionSetPtr set = t.doc->FetchSelectionSets()->CreateSelectionSet("ALL");
    set->SelectByMode(kSelectAll, {}, {}, SelectionFilter::None());
    // Stops the test here if the count is wrong, because the two ItemAt calls below need both
    // items.
    ASSERT_EQ(set->CountItems(), 2);
    // Both ids are read before the erasure, since erasing the line also takes it out of the set
    // and so changes what the positions in the set refer to.
    const ObjectId lineId = set->ItemAt(0)->ReadObjectId();
    const ObjectId circleId = set->ItemAt(1)->ReadObjectId();
    EXPECT_NE(lineId, circleId);
    EXPECT_EQ(t.doc->FetchObjectById(circleId)->ReadClassName(), "AcDbCircle");
    set->ItemAt(0)->EraseEntity();
    EXPECT_THROW(t.doc->FetchObjectById(lineId), HostError);
    EXPECT_EQ(set->CountItems(), 1) << "an erased entity leaves the sets it was in";
}

TEST(EmbeddedEntity, KindAccessFailsForAnotherKind) {
    TestHost t;
    const EntityPtr line = t.Model()->CreateLine(P(0, 0), P(1, 0));
    // There are two ways to ask for a kind: the As functions throw when the entity is of another
    // kind, while QueryKind answers with a null pointer, for callers that only want to find out.
    EXPECT_NO_THROW(AsLine(line));
    EXPECT_THROW(AsText(line), HostError);
    EXPECT_THROW(AsCircle(line), HostError);
    EXPECT_EQ(line->QueryKind(EntityKind::Text), nullptr);
}

TEST(EmbeddedEntity, AssignLayerNeedsAnExistingLayer) {
    TestHost t;
    const TextPtr text = t.Model()->CreateText("1", P(0, 0), 1.0);
    // The whole drawing as text, so that the comparison after the refusal would show a change
    // anywhere, not just in the text's layer.
    const std::string before = t.Dxf();
    try {
        text->AssignLayer("H_TEXT");
        FAIL() << "a missing layer must be refused";
    } catch (const HostError& e) {
        // The message has to name the missing layer; the wording around the name is left open.
        EXPECT_NE(std::string(e.what()).find("H_TEXT"), std::string::npos) << e.what();
    }
    EXPECT_EQ(t.Dxf(), before);
    t.doc->FetchLayerTable()->CreateLayer("H_TEXT");
    // Layer names are matched without regard to case, so "h_text" finds H_TEXT. What is stored is
    // the name from the layer table and not the argument.
    text->AssignLayer("h_text");
    const auto* object = t.host.Drawing().LastModelSpaceEntity();
    EXPECT_EQ(dxf::ReadLayer(*object), "H_TEXT") << "the layer's own spelling is stored";
}

TEST(EmbeddedEntity, CreationRefusesWhatADrawingCannotHold) {
    TestHost t;
    const BlockPtr model = t.Model();
    const double nan = std::nan("");
    // Each call breaks one rule: a height of zero, a value with a line break (a DXF value takes
    // one line), a negative radius and a coordinate that is not a number. The count at the end
    // shows that no half-made entity stays behind.
    EXPECT_THROW(model->CreateText("1", P(0, 0), 0.0), HostError);
    EXPECT_THROW(model->CreateText("a\nb", P(0, 0), 1.0), HostError);
    EXPECT_THROW(model->CreateCircle(P(0, 0), -1.0), HostError);
    EXPECT_THROW(model->CreateLine(P(0, 0), {nan, 0.0, 0.0}), HostError);
    EXPECT_EQ(t.CountModelEntities(), 0);
}

TEST(EmbeddedEntity, RotatesEachKindAboutTheBase) {
    auto drawing = ReadDrawing();
    dxf::Document& d = *drawing;
    // The order of creation matters: the polyline comes before the insert, so they are items 0 and
    // 1 of the selection below. The line between them goes into block B and is therefore not
    // selected in model space.
    d.CreateLwPolyline(dxf::Space::Model(), Ring({{10, 0}, {20, 0}, {20, 5}}), true);
    dxf::Object& block = d.CreateBlock("B", {0, 0, 0});
    d.CreateLine(dxf::Space::Block(block), {0, 0, 0}, {1, 0, 0});
    d.CreateInsert(dxf::Space::Model(), "B", {10, 0, 0});
    TestHost t(std::move(drawing));
    const SelectionSetPtr set = t.doc->FetchSelectionSets()->CreateSelectionSet("S");
    // Selected before the line, the circle and the text are made, so that the set holds just the
    // two entities that came with the drawing.
    set->SelectByMode(kSelectAll, {}, {}, SelectionFilter::None());
    const EntityPtr polyline = set->ItemAt(0);
    const EntityPtr insert = set->ItemAt(1);
    const LinePtr line = t.Model()->CreateLine(P(10, 0), P(20, 0));
    const CirclePtr circle = t.Model()->CreateCircle(P(10, 0), 2.0);
    const TextPtr text = t.Model()->CreateText("1", P(10, 0), 1.0);

    const Point3 base = P(0, 0);
    for (const EntityPtr& e :
         {EntityPtr(line), EntityPtr(circle), EntityPtr(text), polyline, insert}) {
        // A quarter turn about the origin takes (x, y) to (-y, x). The line's start (10, 0) goes
        // to (0, 10), and the polyline's corner (20, 5) goes to (-5, 20).
        e->RotateEntity(base, kPi / 2);
    }
    ExpectNear(line->ReadStartPoint(), P(0, 10), "line start");
    ExpectNear(line->ReadEndPoint(), P(0, 20), "line end");
    ExpectNear(circle->ReadCenter(), P(0, 10), "circle centre");
    EXPECT_DOUBLE_EQ(circle->ReadRadius(), 2.0);
    ExpectNear(text->ReadInsertionPoint(), P(0, 10), "text");
    // Turning a text moves its insertion point and also adds to its own rotation. The angle is
    // read from the model, where it is in degrees. The insert is checked in the same way below.
    EXPECT_NEAR(*t.host.Drawing()
                     .FindById(static_cast<std::uint64_t>(text->ReadObjectId()))
                     ->ReadDouble(50),
                90.0, 1e-9);
    // Vertices come as one flat list of x and y in turn, so three corners give six numbers.
    const std::vector<double> vertices = AsLwPolyline(polyline)->ReadVertices();
    const std::vector<double> expected{0, 10, 0, 20, -5, 20};
    ASSERT_EQ(vertices.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(vertices[i], expected[i], 1e-9) << "vertex coordinate " << i;
    }
    ExpectNear(AsBlockReference(insert)->ReadReferencePoint(), P(0, 10), "insert");
    EXPECT_NEAR(*t.host.Drawing()
                     .FindById(static_cast<std::uint64_t>(insert->ReadObjectId()))
                     ->ReadDouble(50),
                90.0, 1e-9);
    // The index follows: the turned line is found where it now is.
    const SelectionSetPtr probe = t.doc->FetchSelectionSets()->CreateSelectionSet("P");
    // The window spans x from -0.5 to 0.5 and y from 14 to 16, across the middle of the turned
    // line from (0, 10) to (0, 20) and far from its old place on the x axis. The LINE filter is
    // needed because the polyline's first edge now lies on the same stretch, and would make the
    // count 2.
    probe->SelectByMode(kSelectCrossing, P(-0.5, 14), P(0.5, 16),
                        SelectionFilter::EntityType("LINE"));
    EXPECT_EQ(probe->CountItems(), 1);
}

TEST(EmbeddedEntity, AlignmentChangesKeepTheTextInPlace) {
    // "12" at height 10 is estimated 14 wide.
    for (int alignment = 0; alignment <= 14; ++alignment) {
        // Starts from a new left-aligned text each time, so that no alignment inherits points or
        // flags from the one before it.
        TestHost t;
        const TextPtr text = t.Model()->CreateText("12", P(100, 50), 10.0);
        text->WriteAlignment(alignment);
        EXPECT_EQ(text->ReadAlignment(), alignment);
        // Left, aligned and fit texts are held by their insertion point and the other alignments
        // by their alignment point. Changing the alignment must hand the position (100, 50) over
        // to whichever point now holds the text.
        if (alignment == kAlignLeft || alignment == kAlignAligned || alignment == kAlignFit) {
            ExpectNear(text->ReadInsertionPoint(), P(100, 50),
                       "insertion point of alignment " + std::to_string(alignment));
        } else {
            ExpectNear(text->ReadAlignmentPoint(), P(100, 50),
                       "alignment point of alignment " + std::to_string(alignment));
        }
        // Back to left: the point that placed the text places it again.
        text->WriteAlignment(kAlignLeft);
        ExpectNear(text->ReadInsertionPoint(), P(100, 50),
                   "left again after alignment " + std::to_string(alignment));
    }
}

TEST(EmbeddedEntity, TextPlacedByItsAlignmentPointKeepsItsInsertionPointAtTheBaselineStart) {
    TestHost t;
    const TextPtr text = t.Model()->CreateText("12", P(0, 0), 10.0);
    text->WriteRotation(0.0);
    // The alignment is set before the alignment point because a left-aligned text refuses one, as
    // the end of this test shows.
    text->WriteAlignment(kAlignBottomCenter);
    text->WriteAlignmentPoint(P(100, 50));
    ExpectNear(text->ReadAlignmentPoint(), P(100, 50), "alignment point");
    // The text is 14 wide, so a text centred on x = 100 starts at 100 - 7 = 93. Its y stays 50,
    // because the bottom alignment puts the baseline at the point.
    ExpectNear(text->ReadInsertionPoint(), P(93, 50), "insertion point");
    text->WriteAlignment(kAlignMiddleCenter);
    ExpectNear(text->ReadAlignmentPoint(), P(100, 50), "middle centre keeps the point");
    text->WriteRotation(kPi / 2);
    // Unturned, the insertion point lies 7 left of and 5 below the centre, at offset (-7, -5). The
    // quarter turn takes (x, y) to (-y, x), which gives (5, -7) and so the point (105, 43).
    ExpectNear(text->ReadInsertionPoint(), P(100 + 5, 50 - 7), "turned about its centre");
    const auto* object = t.host.Drawing().LastModelSpaceEntity();
    EXPECT_DOUBLE_EQ(*object->ReadDouble(50), 90.0);
    // In DXF the alignment is split over two groups: 72 holds the horizontal part, 1 for centre,
    // and 73 the vertical part, 2 for middle.
    EXPECT_EQ(*object->ReadInteger(72), 1);
    EXPECT_EQ(*object->ReadInteger(73), 2);

    const TextPtr left = t.Model()->CreateText("3", P(0, 0), 1.0);
    // A left-aligned text is placed by its insertion point and takes no alignment point. The
    // alignments run from 0 to 14, so 15 is the first number past the end.
    EXPECT_THROW(left->WriteAlignmentPoint(P(1, 1)), HostError);
    EXPECT_THROW(left->WriteAlignment(15), HostError);
}

// Setting the alignment point to where the text stands leaves it as it is; after a change that
// did not place the text again (here its height, changed in the model), it places the text anew.
TEST(EmbeddedEntity, TextSetToItsOwnAlignmentPointIsPlacedAgainOnlyAfterAChange) {
    TestHost t;
    const TextPtr text = t.Model()->CreateText("12", P(0, 0), 10.0);
    text->WriteAlignment(kAlignBottomCenter);
    const std::string placed = t.Dxf();
    text->WriteAlignmentPoint(P(0, 0));
    // Comparing the full text also catches a rewrite that gives the same position with other
    // digits or tags.
    EXPECT_EQ(t.Dxf(), placed);
    ExpectNear(text->ReadInsertionPoint(), P(-7, 0), "insertion point");

    // The height is changed directly in the model, past the interface, so the insertion point is
    // still the one for the old height. At height 20 the estimated width doubles from 14 to 28,
    // and writing the same alignment point again must move the start from -7 to -14.
    dxf::Text(*t.host.Drawing().LastModelSpaceEntity()).SetHeight(20.0);
    text->WriteAlignmentPoint(P(0, 0));
    ExpectNear(text->ReadInsertionPoint(), P(-14, 0), "insertion point after the new height");
}

// A text made at once is the text that the five steps make one after the other: the same tags
// in the same order, for every alignment, in R12 and R2000, turned or not, with escapes in its
// value; what the steps refuse part way, and failures that strike within them, leave the same
// drawing and the same error.
TEST(EmbeddedEntity, AlignedTextAtOnceIsTheTextOfTheSteps) {
    const std::string drawings[] = {DrawingR2000(), DrawingR12()};
    // The values are picked for the places where two ways of writing could differ: a z coordinate,
    // a layer name in other case than the table's, a Unicode escape in the value, very large and
    // very small coordinates, and a rotation of minus zero, whose sign could show up in the
    // written number.
    const struct {
        std::string value;
        Point3 point;
        double rotation;
        std::string layer;
    } texts[] = {
        {"12.34", P(1000.5, -20.25), 0.0, "H_TEXT"},
        {"7", {3.0, 4.0, 2.5}, 2.0943951023931953, "h_text"},
        {"x\\U+2460", P(-1e6, 1e-7), -0.0, "H_TEXT"},
    };
    // The steps, as a host without a quicker way takes them.
    const auto steps = [](Block& model, const std::string& value, const Point3& point,
                          double rotation, int alignment, const std::string& layer) {
        // Naming Block:: in the call switches off virtual dispatch, so the version of Block itself
        // runs whatever class the model object has.
        return model.Block::CreateAlignedText(value, point, 7.5, rotation, alignment, layer);
    };
    const auto atOnce = [](Block& model, const std::string& value, const Point3& point,
                           double rotation, int alignment, const std::string& layer) {
        // Without the qualification, the call goes to the version that the object's own class
        // provides.
        return model.CreateAlignedText(value, point, 7.5, rotation, alignment, layer);
    };
    // The drawing after the making, its host calls, and the error if there was one.
    const auto make = [](const std::string& drawing, const auto& how, const std::string& value,
                         const Point3& point, double rotation, int alignment,
                         const std::string& layer, std::uint64_t failAt = 0) {
        // Each run reads its own copy of the drawing, so the two ways start from the same state
        // and their handles can be compared as well.
        TestHost t(ReadDrawing(drawing));
        // The layer is made before the counting starts, so that failAt refers only to the calls of
        // the creation and the refresh.
        t.doc->FetchLayerTable()->CreateLayer("H_TEXT");
        const BlockPtr model = t.Model();
        t.host.FailHostCall(failAt);  // counts the calls from here
        std::string error;
        try {
            // The refresh stays inside the try block: it is a host call of its own and is counted
            // with the others. If the creation throws, it is not reached, and the count shows
            // where the run stopped.
            how(*model, value, point, rotation, alignment, layer)->RefreshEntity();
        } catch (const HostError& e) {
            error = e.what();
        }
        // Read before the failure is switched off, because FailHostCall starts the count anew.
        const std::uint64_t calls = t.host.HostCalls();
        t.host.FailHostCall(0);
        // As a tuple, the drawing, the number of calls and the error are compared together. A
        // quicker way that made fewer host calls would therefore fail the test even with the right
        // drawing.
        return std::tuple(t.Dxf(), calls, error);
    };
    for (const std::string& drawing : drawings) {
        for (const auto& text : texts) {
            // Two drawings, three texts and 15 alignments make 90 pairs of runs.
            for (int alignment = 0; alignment <= 14; ++alignment) {
                SCOPED_TRACE(text.value + ", alignment " + std::to_string(alignment) +
                             (drawing == drawings[1] ? ", R12" : ", R2000"));
                EXPECT_EQ(make(drawing, atOnce, text.value, text.point, text.rotation, alignment,
                               text.layer),
                          make(drawing, steps, text.value, text.point, text.rotation, alignment,
                               text.layer));
            }
        }
    }
    // A failAt of 0 lets the host calls through, so the first three cases must be refused for
    // their arguments alone. In the others the arguments are good and the call with that number,
    // counted from 1, fails.
    const struct {
        const char* what;
        int alignment;
        double rotation;
        std::string layer;
        std::uint64_t failAt;
    } refused[] = {
        {"no such alignment", 15, 0.0, "H_TEXT", 0},
        {"a layer that does not exist", kAlignMiddleCenter, 0.0, "H_NONE", 0},
        {"a rotation that is not finite", kAlignBottomCenter, std::nan(""), "H_TEXT", 0},
        {"the first step fails", kAlignBottomCenter, 0.5, "H_TEXT", 1},
        {"the third step fails", kAlignBottomCenter, 0.5, "H_TEXT", 3},
        {"the fifth step fails", kAlignMiddleCenter, 0.5, "H_TEXT", 5},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        const auto once =
            make(drawings[0], atOnce, "12", P(5, 5), c.rotation, c.alignment, c.layer, c.failAt);
        // Needed beside the comparison: if both ways wrongly succeeded, their results would still
        // be equal and the case would pass.
        EXPECT_NE(std::get<2>(once), "");
        EXPECT_EQ(once, make(drawings[0], steps, "12", P(5, 5), c.rotation, c.alignment, c.layer,
                             c.failAt));
    }
}

// A circle made on its layer at once is the circle that CreateCircle and AssignLayer make one
// after the other: the same drawing in R12 and R2000, also when the current layer is another
// one; what the steps refuse, and failures that strike within them, leave the same drawing and
// the same error.
TEST(EmbeddedEntity, CircleOnItsLayerAtOnceIsTheCircleOfTheSteps) {
    const std::string drawings[] = {DrawingR2000(), DrawingR12()};
    const auto steps = [](Block& model, const Point3& center, double radius,
                          const std::string& layer) {
        // As in the text test, the qualified call runs Block's own version, against which the
        // object's version is measured.
        return model.Block::CreateCircleOnLayer(center, radius, layer);
    };
    const auto atOnce = [](Block& model, const Point3& center, double radius,
                           const std::string& layer) {
        return model.CreateCircleOnLayer(center, radius, layer);
    };
    // The drawing after the making, its host calls, and the error if there was one; `current`
    // is made the current layer unless empty.
    const auto make = [](const std::string& drawing, const auto& how, const Point3& center,
                         double radius, const std::string& layer, const std::string& current,
                         std::uint64_t failAt = 0) {
        TestHost t(ReadDrawing(drawing));
        t.doc->FetchLayerTable()->CreateLayer("H_TEXT");
        t.doc->FetchLayerTable()->CreateLayer("H_OTHER");
        if (!current.empty()) {
            // Done before the counting starts, so the change of the current layer takes no number
            // in the sequence of host calls.
            t.doc->WriteSysVar("CLAYER", Variant(current));
        }
        const BlockPtr model = t.Model();
        t.host.FailHostCall(failAt);  // counts the calls from here
        std::string error;
        try {
            how(*model, center, radius, layer)->RefreshEntity();
        } catch (const HostError& e) {
            error = e.what();
        }
        const std::uint64_t calls = t.host.HostCalls();
        t.host.FailHostCall(0);
        return std::tuple(t.Dxf(), calls, error);
    };
    // The cases cover the current layer left as the drawing has it, set to another layer than the
    // circle's, and set to the circle's own. The second case also spells the layer in lower case.
    const struct {
        Point3 center;
        double radius;
        std::string layer;
        std::string current;
    } circles[] = {
        {P(1000.5, -20.25), 7.5, "H_TEXT", ""},
        {{3.0, 4.0, 2.5}, 1e-3, "h_text", "H_OTHER"},
        {P(-1e6, 1e-7), 250.0, "H_TEXT", "H_TEXT"},
    };
    for (const std::string& drawing : drawings) {
        for (const auto& c : circles) {
            SCOPED_TRACE(c.layer + " with " + (c.current.empty() ? "the drawing's" : c.current) +
                         " current" + (drawing == drawings[1] ? ", R12" : ", R2000"));
            const auto once = make(drawing, atOnce, c.center, c.radius, c.layer, c.current);
            // Gives the count a fixed value, since the comparison below would also hold if both
            // ways made the same wrong number of calls.
            EXPECT_EQ(std::get<1>(once), 3u) << "the two steps and the refresh";
            EXPECT_EQ(once, make(drawing, steps, c.center, c.radius, c.layer, c.current));
        }
    }
    const double nan = std::nan("");
    const struct {
        const char* what;
        Point3 center;
        double radius;
        std::string layer;
        std::uint64_t failAt;
    } refused[] = {
        {"a layer that does not exist", P(5, 5), 2.0, "H_NONE", 0},
        {"a radius of zero", P(5, 5), 0.0, "H_TEXT", 0},
        {"a radius that is not a number", P(5, 5), nan, "H_TEXT", 0},
        {"a centre that is not finite", P(nan, 5), 2.0, "H_TEXT", 0},
        {"the first step fails", P(5, 5), 2.0, "H_TEXT", 1},
        {"the second step fails", P(5, 5), 2.0, "H_TEXT", 2},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        const auto once =
            make(drawings[0], atOnce, c.center, c.radius, c.layer, "H_OTHER", c.failAt);
        EXPECT_NE(std::get<2>(once), "");
        // H_OTHER is current in these runs, so a circle left behind by a failed second step can be
        // told from one that had already reached H_TEXT.
        EXPECT_EQ(once, make(drawings[0], steps, c.center, c.radius, c.layer, "H_OTHER", c.failAt));
    }
}

TEST(EmbeddedEntity, TriangleTagRoundTrips) {
    TestHost t;
    const TextPtr text = t.Model()->CreateText("7", P(0, 0), 1.0);
    // Types and values are parallel lists: code 1001 goes with the application name and 1010 with
    // a point of three doubles.
    const Variant types(Variant::Int16Array{1001, 1010});
    const Variant values(Variant::VariantArray{
        Variant("LT_VELMO"), Variant(Variant::DoubleArray{3000.0, 4000.0, 5000.0})});
    text->WriteTagData(types, values);
    // Writing the data must also enter the application name in the APPID table, where DXF requires
    // such names to be registered.
    EXPECT_NE(t.host.Drawing().FindTableEntry("APPID", "LT_VELMO"), nullptr);

    Variant readTypes;
    Variant readValues;
    text->ReadTagData("LT_VELMO", readTypes, readValues);
    EXPECT_EQ(readTypes, types);
    EXPECT_EQ(readValues, values);

    // The two variables still hold the result of the read before, so their being empty shows that
    // a read without a match clears them and does not just leave them alone.
    text->ReadTagData("OTHER_APP", readTypes, readValues);
    EXPECT_TRUE(readTypes.IsEmpty());
    EXPECT_TRUE(readValues.IsEmpty());
}

TEST(EmbeddedEntity, ExtendedDataItemsKeepTheirTypes) {
    TestHost t;
    const TextPtr text = t.Model()->CreateText("7", P(0, 0), 1.0);
    // Nine codes for nine values, covering text, braces, a double, both integer widths, a handle
    // and a point. The 1071 value 100000 does not fit in 16 bits, so it would be damaged if it
    // were stored as a 1070 item.
    const Variant types(Variant::Int16Array{1001, 1000, 1002, 1040, 1070, 1071, 1005, 1002, 1011});
    const Variant values(Variant::VariantArray{
        Variant("MY_APP"), Variant("番号"), Variant("{"), Variant(2.5), Variant(std::int16_t{-3}),
        Variant(std::int32_t{100000}), Variant("1F"), Variant("}"),
        Variant(Variant::DoubleArray{1.0, 2.0, 3.0})});
    text->WriteTagData(types, values);
    // A second application's data is kept beside the first.
    text->WriteTagData(
        Variant(Variant::Int16Array{1001, 1070}),
        Variant(Variant::VariantArray{Variant("LT_VELMO"), Variant(std::int16_t{1})}));
    Variant readTypes;
    Variant readValues;
    // The application is found whatever the case of the name, yet the name returned in the values
    // is MY_APP as it was written. The items of LT_VELMO must not be mixed in.
    text->ReadTagData("my_app", readTypes, readValues);
    EXPECT_EQ(readTypes, types);
    EXPECT_EQ(readValues, values);
}

TEST(EmbeddedEntity, ExtendedDataOfTheWrongShapeIsRefused) {
    using VA = Variant::VariantArray;
    using IA = Variant::Int16Array;
    const Variant point(Variant::DoubleArray{1.0, 2.0, 3.0});
    // Each case breaks one rule of the format: the array types, equal lengths, an application name
    // first, or a value that suits its code. For instance 70000 lies above 32767, the largest
    // value of a 1070 item. In the last case valid items come before the bad one, so items written
    // one by one as they are checked would leave traces.
    const struct {
        const char* name;
        Variant types;
        Variant values;
    } cases[] = {
        {"codes as Variants", Variant(VA{Variant(std::int16_t{1001})}), Variant(VA{Variant("A")})},
        {"values as doubles", Variant(IA{1001}), Variant(Variant::DoubleArray{1.0})},
        {"lengths differ", Variant(IA{1001, 1010}), Variant(VA{Variant("A")})},
        {"empty", Variant(IA{}), Variant(VA{})},
        {"no application first", Variant(IA{1010}), Variant(VA{point})},
        {"application not a text", Variant(IA{1001}), Variant(VA{Variant(1.0)})},
        {"application with a bad character", Variant(IA{1001}), Variant(VA{Variant("A*B")})},
        {"point of two doubles", Variant(IA{1001, 1010}),
         Variant(VA{Variant("A"), Variant(Variant::DoubleArray{1.0, 2.0})})},
        {"point as a scalar", Variant(IA{1001, 1010}), Variant(VA{Variant("A"), Variant(1.0)})},
        {"int16 as double", Variant(IA{1001, 1070}), Variant(VA{Variant("A"), Variant(1.0)})},
        {"int16 out of range", Variant(IA{1001, 1070}),
         Variant(VA{Variant("A"), Variant(std::int32_t{70000})})},
        {"brace not a brace", Variant(IA{1001, 1002}), Variant(VA{Variant("A"), Variant("x")})},
        {"not an extended-data code", Variant(IA{1001, 8}),
         Variant(VA{Variant("A"), Variant("0")})},
        {"text on two lines", Variant(IA{1001, 1000}), Variant(VA{Variant("A"), Variant("a\nb")})},
        {"bad item after good ones", Variant(IA{1001, 1000, 1001, 1010}),
         Variant(VA{Variant("A"), Variant("ok"), Variant("B"), Variant(2.0)})},
    };
    for (const auto& c : cases) {
        TestHost t;
        const TextPtr text = t.Model()->CreateText("7", P(0, 0), 1.0);
        const std::string before = t.Dxf();
        EXPECT_THROW(text->WriteTagData(c.types, c.values), HostError) << c.name;
        EXPECT_EQ(t.Dxf(), before) << c.name << ": the drawing must stay as it was";
    }
}

TEST(EmbeddedEntity, ExplodePlacesCopiesOfTheBlockAndKeepsTheReference) {
    auto drawing = ReadDrawing();
    dxf::Document& d = *drawing;
    // With base (10, 10), insertion at (100, 100), scale 2 and a quarter turn, a block point (x,
    // y) lands at (100 - 2(y - 10), 100 + 2(x - 10)). The circle's centre (15, 15) goes to (90,
    // 110), and the line's end (20, 10) to (100, 120).
    dxf::Object& block = d.CreateBlock("B", {10, 10, 0});
    const dxf::Space inBlock = dxf::Space::Block(block);
    d.CreateLine(inBlock, {10, 10, 0}, {20, 10, 0});
    d.CreateCircle(inBlock, {15, 15, 0}, 2.0);
    d.CreateText(inBlock, "T", {10, 12, 0}, 1.0);
    d.CreateLwPolyline(inBlock, Ring({{10, 10}, {12, 10}, {12, 11}}), true);
    dxf::Object& insert = d.CreateInsert(dxf::Space::Model(), "B", {100, 100, 0});
    dxf::Insert(insert).SetRotationDegrees(90.0);
    // Groups 41 and 42 are the x and y scale. They are equal here, so the circle stays a circle
    // and only its radius doubles, from 2 to 4.
    insert.WriteDouble(41, 2.0, "AcDbBlockReference");
    insert.WriteDouble(42, 2.0, "AcDbBlockReference");
    TestHost t(std::move(drawing));

    const BlockReferencePtr reference = AsBlockReference(LastEntity(t));
    const ObjectId referenceId = reference->ReadObjectId();
    reference->ExplodeReference();
    EXPECT_EQ(t.CountModelEntities(), 5) << "the four parts and the reference";
    EXPECT_NO_THROW(t.doc->FetchObjectById(referenceId));

    const SelectionSetPtr set = t.doc->FetchSelectionSets()->CreateSelectionSet("S");
    set->SelectByMode(kSelectAll, {}, {}, SelectionFilter::None());
    ASSERT_EQ(set->CountItems(), 5);
    // Item 0 is the reference, which keeps its place; the copies follow it in the order of the
    // parts in the block.
    const LinePtr line = AsLine(set->ItemAt(1));
    ExpectNear(line->ReadStartPoint(), P(100, 100), "line start");
    ExpectNear(line->ReadEndPoint(), P(100, 120), "line end");
    const CirclePtr circle = AsCircle(set->ItemAt(2));
    ExpectNear(circle->ReadCenter(), P(90, 110), "circle centre");
    EXPECT_NEAR(circle->ReadRadius(), 4.0, 1e-9);
    const TextPtr text = AsText(set->ItemAt(3));
    ExpectNear(text->ReadInsertionPoint(), P(96, 100), "text");
    const dxf::Object& textObject =
        *t.host.Drawing().FindById(static_cast<std::uint64_t>(text->ReadObjectId()));
    // The text's height takes the scale, 1 times 2, and its rotation takes the reference's angle,
    // 0 plus 90 degrees.
    EXPECT_NEAR(*textObject.ReadDouble(40), 2.0, 1e-12);
    EXPECT_NEAR(*textObject.ReadDouble(50), 90.0, 1e-9);
    const std::vector<double> vertices = AsLwPolyline(set->ItemAt(4))->ReadVertices();
    // The block corners (10, 10), (12, 10) and (12, 11) after the same mapping: the last one lands
    // at 100 - 2 = 98 and 100 + 4 = 104.
    const std::vector<double> expected{100, 100, 100, 104, 98, 104};
    ASSERT_EQ(vertices.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(vertices[i], expected[i], 1e-9) << "vertex coordinate " << i;
    }
    // The copies are indexed where they landed.
    const SelectionSetPtr probe = t.doc->FetchSelectionSets()->CreateSelectionSet("P");
    // The copied line runs from (100, 100) to (100, 120), through this window. The filter keeps
    // out the reference, whose block has the same line there.
    probe->SelectByMode(kSelectCrossing, P(99, 115), P(101, 116),
                        SelectionFilter::EntityType("LINE"));
    EXPECT_EQ(probe->CountItems(), 1);
}

TEST(EmbeddedEntity, ExplodeRefusesWhatItCannotPlaceAndChangesNothing) {
    auto drawing = ReadDrawing();
    dxf::Document& d = *drawing;
    dxf::Object& block = d.CreateBlock("B", {0, 0, 0});
    // The line comes before the circle on purpose of order: it could be placed, while the circle
    // would become an ellipse under unequal scales. A copy of the line must not remain when the
    // circle is refused.
    d.CreateLine(dxf::Space::Block(block), {0, 0, 0}, {1, 0, 0});
    d.CreateCircle(dxf::Space::Block(block), {0, 0, 0}, 1.0);
    dxf::Object& insert = d.CreateInsert(dxf::Space::Model(), "B", {0, 0, 0});
    insert.WriteDouble(41, 2.0, "AcDbBlockReference");  // x scale 2, y scale 1
    TestHost t(std::move(drawing));
    const std::string before = t.Dxf();
    EXPECT_THROW(AsBlockReference(LastEntity(t))->ExplodeReference(), HostError);
    EXPECT_EQ(t.Dxf(), before);
}

// A layer table that has been read keeps no stale list: between its own calls it sees a layer
// made through another table handle or by EnsureLayer.
TEST(EmbeddedEntity, LayerTableSeesLayersMadeElsewhere) {
    TestHost t;
    // This one handle is kept through the whole test, while the layers are added by other routes.
    const LayerTablePtr layers = t.doc->FetchLayerTable();
    ASSERT_EQ(layers->CountItems(), 1);
    EXPECT_EQ(layers->ItemAt(0)->ReadLayerName(), "0");
    t.doc->FetchLayerTable()->CreateLayer("H_HEN");
    ASSERT_EQ(layers->CountItems(), 2);
    EXPECT_EQ(layers->ItemAt(1)->ReadLayerName(), "H_HEN");
    EnsureLayer(*t.doc, "H_TEXT");
    // ItemAt is called straight after EnsureLayer with no CountItems in between, so the lookup by
    // position has to notice the new layer by itself.
    EXPECT_EQ(layers->ItemAt(2)->ReadLayerName(), "H_TEXT");
    EXPECT_THROW(layers->ItemAt(3), HostError);
}

TEST(EmbeddedEntity, TablesGoInDefinitionOrder) {
    TestHost t;
    const LayerTablePtr layers = t.doc->FetchLayerTable();
    layers->CreateLayer("H_HEN");
    // Sorted by name this layer would come before H_HEN; its place at index 2 shows that the order
    // is that of creation.
    layers->CreateLayer("A_FIRST_BY_NAME");
    ASSERT_EQ(layers->CountItems(), 3);
    EXPECT_EQ(layers->ItemAt(0)->ReadLayerName(), "0");
    EXPECT_EQ(layers->ItemAt(1)->ReadLayerName(), "H_HEN");
    EXPECT_EQ(layers->ItemAt(2)->ReadLayerName(), "A_FIRST_BY_NAME");
    EXPECT_THROW(layers->ItemAt(3), HostError);
    EXPECT_THROW(layers->CreateLayer(""), HostError);
    EXPECT_THROW(layers->CreateLayer("A:B"), HostError);
    layers->CreateLayer("h_hen");
    EXPECT_EQ(layers->CountItems(), 3) << "an existing layer is not made twice";

    const BlockTablePtr blocks = t.doc->FetchBlockTable();
    // Counted first, so the test does not depend on how many blocks a new drawing brings with it.
    // The new block is then found at index before, the first position after the old ones.
    const int before = blocks->CountItems();
    const BlockPtr work = blocks->CreateBlock(P(0, 0), "Velmo_1");
    EXPECT_EQ(work->ReadBlockName(), "Velmo_1");
    ASSERT_EQ(blocks->CountItems(), before + 1);
    EXPECT_EQ(blocks->ItemAt(before)->ReadBlockName(), "Velmo_1");
    work->CreateLine(P(0, 0), P(1, 0));
    EXPECT_EQ(t.CountModelEntities(), 0) << "the line went into the block";
}

TEST(EmbeddedEntity, BlockDefinitionsAreDeletedWhenNothingUsesThem) {
    // An R2000 drawing is used because it records a block twice, as a definition and as an entry
    // in the BLOCK_RECORD table, and the deletion has to remove both.
    TestHost t(ReadDrawing(DrawingR2000()));
    const BlockTablePtr blocks = t.doc->FetchBlockTable();
    const int before = blocks->CountItems();
    const BlockPtr used = blocks->CreateBlock(P(0, 0), "Used");
    used->CreateLine(P(0, 0), P(1, 0));
    const BlockPtr work = blocks->CreateBlock(P(0, 0), "Velmo_1");
    work->CreateLine(P(0, 0), P(1, 0));
    // The point must be waiting before the command runs: the command string gives the scale and
    // the rotation but no insertion point, so INSERT takes it from the input.
    t.input->PushPoint(P(5, 5));
    t.doc->RunCommandString("(command \"_-INSERT\" \"Used\" \"S\" 1 \"R\" 0)(princ)\r");

    DeleteBlockDefinition(*work);
    // Two blocks were added and one deleted, which leaves one more than at the start.
    EXPECT_EQ(blocks->CountItems(), before + 1);
    EXPECT_EQ(t.host.Drawing().FindBlock("Velmo_1"), nullptr);
    EXPECT_EQ(t.host.Drawing().FindTableEntry("BLOCK_RECORD", "Velmo_1"), nullptr);
    // The test still holds the deleted block's object, and drawing into it must fail.
    EXPECT_THROW(work->CreateLine(P(0, 0), P(1, 0)), HostError);
    EXPECT_THROW(DeleteBlockDefinition(*used), HostError) << "a reference still uses it";
    // Model space is reached as a block too, but it can never be deleted. The count after this
    // shows that neither refusal removed a definition.
    EXPECT_THROW(DeleteBlockDefinition(*t.Model()), HostError);
    EXPECT_EQ(blocks->CountItems(), before + 1);
}

}  // namespace
}  // namespace velmo::embedded::test
