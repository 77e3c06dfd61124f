// The drafting tools end to end: the tools tab's buttons pressed on a drawing in the embedded
// host, with the user's picks scripted and the transport to CAD windows recorded.

#include "annotate/Annotate.h"
#include "annotate/BaselineEntities.h"
#include "annotate/TriangleTag.h"
#include "app/NumberText.h"
#include "app/RecordingWindowSystem.h"
#include "app/TForm1.h"
#include "commands/DraftingTools.h"
#include "host/HostSteps.h"
#include "host/Points.h"
#include "dxf/DxfEntities.h"

#include "tests/app/TempFolder.h"
#include "tests/host/embedded/HostTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>
#include <set>

namespace velmo {
namespace {

using embedded::test::P;
using embedded::test::TestHost;

// A transport that records what it was asked; it finds an IJCAD window only when told to.
class RecordingTransport : public WindowTransport {
public:
    // Answers false whatever the text, so callers see a message that no window took. The text is
    // kept all the same, which lets a test read what was sent.
    bool SendCopyDataCommand(const std::string& text) override {
        copyData.push_back(text);
        return false;
    }
    // Recorded before the answer is given, so `typed` also holds the texts of attempts that found
    // no window. The baseline tests rely on this: they leave `ijcad` false and still check the
    // typed layer command.
    bool TypeIntoCommandLine(const std::string& text) override {
        typed.push_back(text);
        return ijcad;
    }
    // Counts attempts, successful or not: a refused activation still adds one.
    bool ActivateIjcadWindow() override {
        ++activations;
        return ijcad;
    }
    // Hands out the same lines on each call, since nothing is consumed. Left empty, it stands for
    // a command line that reported no selection.
    std::vector<std::string> CaptureCommandHistory() override { return history; }

    bool ijcad = false;
    std::vector<std::string> history;
    std::vector<std::string> copyData;
    std::vector<std::string> typed;
    int activations = 0;
};

// 8000 · √0.84: the height of the triangle with sides 8000 and 10000 on a base of 10000.
const double kApexHeight = 8000.0 * std::sqrt(0.84);

// Base of the fixtures below. A test queues the user's picks in `host.input`, clicks a button of
// the form, then compares the model space with a set of ids taken before the click.
class DraftingTools : public ::testing::Test {
protected:
    // The program path is set before FormCreate, so the form starts from its designed values, and
    // the host is connected only once the form has been created. The expected numbers in the tests
    // rest on those values, such as sides of 8.0 and 10.0.
    void SetUp() override {
        windows.programPath = "/nonexistent/velmo";  // no settings file: designed values
        form.FormCreate(form);
        form.ConnectHost(host.host, transport);
        host.host.SetViewSize(20000.0);
    }

    // Replaces the drawing with `drawing`.
    void Load(std::unique_ptr<dxf::Document> drawing) {
        // The document is fetched again after the swap, because `host.doc` would otherwise still
        // be the one fetched for the former drawing. Ids gathered before a Load say nothing about
        // the new drawing.
        host.host.LoadDrawing(std::move(drawing));
        host.doc = host.host.ConnectApplication()->FetchActiveDrawing();
    }

    // A snapshot to compare with later. The set is sorted, which std::includes needs, and two
    // snapshots compare equal when no entity was added or removed.
    std::set<std::uint64_t> ModelIds() const {
        std::set<std::uint64_t> ids;
        for (const dxf::Object& e : host.host.Drawing().ModelSpace()) {
            ids.insert(e.Id());
        }
        return ids;
    }

    // The model-space entities that are not in `before`.
    std::vector<dxf::Object*> AddedSince(const std::set<std::uint64_t>& before) {
        // Results keep the model space's order and point at the drawing's own entities, so they
        // must not be used after those entities are deleted or the drawing is replaced. An empty
        // `before` yields the whole model space.
        std::vector<dxf::Object*> added;
        for (dxf::Object& e : host.host.Drawing().ModelSpace()) {
            if (!before.contains(e.Id())) {
                added.push_back(&e);
            }
        }
        return added;
    }

    std::vector<dxf::Object*> OfType(const std::vector<dxf::Object*>& entities,
                                     std::string_view type) {
        // Compares the full type name, so "LINE" does not take in an "LWPOLYLINE". The order of
        // the input is kept.
        std::vector<dxf::Object*> found;
        for (dxf::Object* e : entities) {
            if (e->Type() == type) {
                found.push_back(e);
            }
        }
        return found;
    }

    // The number texts (with the triangle tag) among `entities`, with their tags.
    std::vector<std::pair<std::string, std::array<double, 3>>> Numbers(
        const std::vector<dxf::Object*>& entities) {
        // Works on two views of one entity: the tag is read through the host's object, found by
        // id, and the text's value through the dxf wrapper. Texts without a tag are left out, so
        // side lengths are not mistaken for triangle numbers.
        std::vector<std::pair<std::string, std::array<double, 3>>> numbers;
        for (dxf::Object* e : OfType(entities, "TEXT")) {
            const EntityPtr entity = host.doc->FetchObjectById(static_cast<ObjectId>(e->Id()));
            if (const auto tag = ReadTriangleTag(*entity)) {
                numbers.push_back({dxf::Text(*e).Value(), *tag});
            }
        }
        return numbers;
    }

    int SnapMode() { return host.doc->ReadSysVar("SNAPMODE").ToInt(); }

    // Members are destroyed in reverse order, so `form`, declared last, goes before the host,
    // windows and transport it was handed. Keep it last.
    TestHost host;
    RecordingWindowSystem windows;
    RecordingTransport transport;
    TForm1 form{windows};
};

// Compares x and y only, each strictly within the tolerance; a difference in z goes unnoticed.
bool Near(const Point3& p, double x, double y, double tolerance = 1e-6) {
    return std::abs(p[0] - x) < tolerance && std::abs(p[1] - y) < tolerance;
}

// ---- Baseline triangle and the side exchange

class BaselineTriangle : public DraftingTools {
protected:
    // The base SetUp runs first, as the form must be connected before a drawing is prepared for
    // it.
    void SetUp() override {
        DraftingTools::SetUp();
        Reset();
    }

    // A fresh drawing holding only the baseline from (0, 0) to (10000, 0).
    void Reset() {
        // Load comes before CreateLine, so the line goes into the new drawing. Since the line is
        // part of each later snapshot, it does not count as added.
        Load(embedded::test::ReadDrawing());
        host.Model()->CreateLine(P(0, 0), P(10000, 0));
    }

    // The apex of the single triangle drawn since `before`: the end of its new sides that is
    // off the baseline.
    std::optional<Point3> Apex(const std::set<std::uint64_t>& before) {
        // The baseline lies at y 0, so a new side that ends on it fails the test of more than 1
        // and is passed over. Only lines on layer H_HEN count. Nothing is returned when no
        // triangle was drawn, or when its apex is within 1 of the baseline.
        for (dxf::Object* e : OfType(AddedSince(before), "LINE")) {
            const dxf::Line line(*e);
            if (dxf::ReadLayer(*e) == "H_HEN" && std::abs(line.End()[1]) > 1) {
                return Point3{line.End()[0], line.End()[1], 0};
            }
        }
        return std::nullopt;
    }
};

// Side A, 8000 long, starts at the end nearer the pick, and side B, 10000 long, at the other. From
// the left end the apex is at x = (8000² + 10000² − 10000²) / (2 · 10000) = 3200; from the right
// end it is at 10000 − 3200 = 6800. The second pick decides the sign of y.
TEST_F(BaselineTriangle, SideALeavesFromTheEndNearerThePickOnTheChosenSide) {
    struct Case {
        Point3 pick;
        Point3 side;
        double apexX;
        double apexY;
        std::array<double, 3> tag;  // A–B, B–apex, apex–A
    };
    // The tag follows the corners, not the input fields. A pick at x 2000 puts the 8000 side at A,
    // so it is the third value; a pick at x 8000 puts it at B, so it is the second.
    for (const Case& c : {
             Case{P(2000, 30), P(3000, 5000), 3200, kApexHeight, {10000, 10000, 8000}},
             Case{P(2000, -30), P(3000, -5000), 3200, -kApexHeight, {10000, 10000, 8000}},
             Case{P(8000, 0), P(7000, 5000), 6800, kApexHeight, {10000, 8000, 10000}},
             Case{P(8000, 0), P(7000, -5000), 6800, -kApexHeight, {10000, 8000, 10000}},
         }) {
        SCOPED_TRACE(std::to_string(c.pick[0]) + ", side " + std::to_string(c.side[1]));
        // Without a new drawing the former case's triangle would remain, and its lines could be
        // picked or counted by the probes.
        Reset();
        const std::set<std::uint64_t> before = ModelIds();
        // Read before the click, because drawing the triangle uses this number and then moves the
        // counter on by one.
        const int number = form.UpDown4.Position();
        host.input->PushPoint(c.pick);
        host.input->PushPoint(c.side);  // the line itself crosses both probes: the side is asked
        transport.typed.clear();

        form.Button1.Click();

        const auto apex = Apex(before);
        // A failed assertion leaves the whole test, not just this case, which keeps the
        // dereference below from touching an empty result.
        ASSERT_TRUE(apex);
        EXPECT_TRUE(Near(*apex, c.apexX, c.apexY, 1e-6)) << (*apex)[0] << ", " << (*apex)[1];
        const auto added = AddedSince(before);
        // Two lines, not three: the existing baseline serves as the third side and is not drawn
        // again.
        EXPECT_EQ(OfType(added, "LINE").size(), 2u);
        EXPECT_EQ(OfType(added, "CIRCLE").size(), 1u);
        const auto numbers = Numbers(added);
        ASSERT_EQ(numbers.size(), 1u);
        EXPECT_EQ(numbers[0].first, std::to_string(number));
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(numbers[0].second[k], c.tag[k], 1e-6) << k;
        }
        EXPECT_EQ(form.UpDown4.Position(), number + 1);
        EXPECT_TRUE(form.Button9.Enabled());
        // The recording must still be on and must cover everything that was added, since the
        // exchange button deletes by this list. An entity missing from it would stay behind after
        // an exchange.
        EXPECT_TRUE(RecordBaselineEntities());
        EXPECT_EQ(BaselineEntityIds().size(), added.size()) << "every entity is recorded";
        EXPECT_EQ(transport.typed, (std::vector<std::string>{"\x1b_CLAYER 0\r"}));
        EXPECT_EQ(transport.copyData.back(), "\x03");
    }
}

// The side with fewer crossings wins. Both probes meet the baseline itself, and the line at y 5000
// adds one on the left, so the triangle goes below.
TEST_F(BaselineTriangle, LinesNearTheBaselineChooseTheSideWithoutAsking) {
    // A line above the baseline crosses the left probe only: left 2, right 1.
    host.Model()->CreateLine(P(0, 5000), P(10000, 5000));
    const std::set<std::uint64_t> before = ModelIds();
    // Only the baseline pick is queued, because the counts of 2 and 1 settle the side and no
    // answer to a side prompt is needed.
    host.input->PushPoint(P(2000, 0));
    form.Button1.Click();
    const auto apex = Apex(before);
    ASSERT_TRUE(apex);
    EXPECT_TRUE(Near(*apex, 3200, -kApexHeight, 1e-6));
    for (const std::string& prompt : host.input->Prompts()) {
        EXPECT_NE(prompt, "作成側を指示 : ");
    }

    // Without the automatic side the user is asked all the same.
    form.CheckBox1.SetChecked(false);
    // A new snapshot is needed here, or Apex could return the first triangle's corner. The pick at
    // y 3000 now puts the apex above, although the line at 5000 still makes that the fuller side.
    const std::set<std::uint64_t> next = ModelIds();
    host.input->PushPoint(P(2000, 0));
    host.input->PushPoint(P(3000, 3000));
    form.Button1.Click();
    const auto asked = Apex(next);
    ASSERT_TRUE(asked);
    EXPECT_TRUE(Near(*asked, 3200, kApexHeight, 1e-6));
}

// Sides of 1000 and 2000 add up to 3000, far short of the 10000 baseline. No side pick is queued,
// so the message has to come without an answer to that question.
TEST_F(BaselineTriangle, SidesThatFormNoTriangleAreReportedAndNothingIsDrawn) {
    form.Edit1.SetText("1.0");
    form.Edit2.SetText("2.0");
    const std::set<std::uint64_t> before = ModelIds();
    host.input->PushPoint(P(2000, 0));
    form.Button1.Click();
    ASSERT_EQ(windows.messageBoxes.size(), 1u);
    EXPECT_EQ(windows.messageBoxes[0].caption, "Acad_Velmo");
    EXPECT_EQ(windows.messageBoxes[0].text, "三角が作成できません．");
    EXPECT_EQ(ModelIds(), before);
    EXPECT_FALSE(form.Button9.Enabled());
    EXPECT_EQ(transport.typed, (std::vector<std::string>{"\x1b_CLAYER 0\r"}))
        << "the current layer is given back all the same";
}

// Three ways to end early: Escape at the side prompt, a side length that cannot be read, and
// Escape at the baseline prompt. None may draw or show a box.
TEST_F(BaselineTriangle, CancelOrTextThatIsNotANumberEndsSilently) {
    const std::set<std::uint64_t> before = ModelIds();
    host.input->PushPoint(P(2000, 0));
    host.input->PushEscape();  // at the side prompt
    form.Button1.Click();
    EXPECT_EQ(ModelIds(), before);
    // One command was typed although the user cancelled: the current layer is given back on this
    // path too.
    EXPECT_EQ(transport.typed.size(), 1u);

    form.Edit1.SetText("eight");
    host.input->PushPoint(P(2000, 0));
    host.input->PushPoint(P(3000, 3000));
    form.Button1.Click();
    EXPECT_EQ(ModelIds(), before);

    // A readable length is put back first, so that the Escape alone is what ends this last run.
    form.Edit1.SetText("8.0");
    host.input->PushEscape();  // at the baseline prompt
    form.Button1.Click();
    EXPECT_EQ(ModelIds(), before);
    EXPECT_TRUE(windows.messageBoxes.empty());
    EXPECT_TRUE(windows.errorBoxes.empty());
}

// The pick falls on the segment from (0, 0) to (10000, 0), and just that segment is the baseline,
// so the apex is the same as for a plain line. The upright segment at x 10000 must not change the
// result.
TEST_F(BaselineTriangle, PolylineSegmentServesAsBaseline) {
    auto drawing = embedded::test::ReadDrawing();
    drawing->CreateLwPolyline(dxf::Space::Model(), {{0, 0, 0}, {10000, 0, 0}, {10000, 9000, 0}},
                              false);
    Load(std::move(drawing));
    const std::set<std::uint64_t> before = ModelIds();
    host.input->PushPoint(P(2000, 20));
    host.input->PushPoint(P(3000, 3000));
    form.Button1.Click();
    const auto apex = Apex(before);
    ASSERT_TRUE(apex);
    EXPECT_TRUE(Near(*apex, 3200, kApexHeight, 1e-6));
}

// The exchange deletes the recorded entities, redraws with the two side lengths swapped and
// records the new ones, so a second press can undo the first.
TEST_F(BaselineTriangle, ExchangeRedrawsWithTheSidesSwappedAndTheSameNumber) {
    // The triangle takes number 7 and leaves the counter at 8. The exchange must reuse 7 and leave
    // the counter at 8, not move it to 9.
    form.UpDown4.SetPosition(7);
    const std::set<std::uint64_t> original = ModelIds();
    host.input->PushPoint(P(2000, 0));
    host.input->PushPoint(P(3000, 3000));
    form.Button1.Click();
    // A copy of the ids is needed: after the exchange the list names the new entities, and the
    // loop below asks for the old ones.
    const std::vector<ObjectId> first = BaselineEntityIds();
    ASSERT_FALSE(first.empty());

    form.Button9.Click();
    // Fetching by the id of a deleted entity throws, which shows that it is gone from the drawing
    // and not merely off the list.
    for (const ObjectId id : first) {
        EXPECT_THROW(host.doc->FetchObjectById(id), HostError) << "deleted: " << id;
    }
    auto added = AddedSince(original);
    EXPECT_EQ(added.size(), first.size());
    auto apex = Apex(original);
    ASSERT_TRUE(apex);
    // Swapping 8000 and 10000 mirrors the apex about the middle of the baseline: 5000 + (5000 −
    // 3200) = 6800, at the same height.
    EXPECT_TRUE(Near(*apex, 6800, kApexHeight, 1e-6));
    auto numbers = Numbers(added);
    ASSERT_EQ(numbers.size(), 1u);
    EXPECT_EQ(numbers[0].first, "7");
    EXPECT_EQ(form.UpDown4.Position(), 8);
    EXPECT_TRUE(form.Button9.Enabled());

    form.Button9.Click();  // and back
    apex = Apex(original);
    ASSERT_TRUE(apex);
    EXPECT_TRUE(Near(*apex, 3200, kApexHeight, 1e-6));
    EXPECT_EQ(AddedSince(original).size(), first.size());
    EXPECT_EQ(Numbers(AddedSince(original))[0].first, "7");
}

// With both sides 10000 the mirrored apex falls on itself. The swap still deletes and redraws, so
// the count and the number are checked as well as the place.
TEST_F(BaselineTriangle, ExchangeOfEqualSidesRedrawsTheSameTriangle) {
    form.Edit1.SetText("10.0");
    const std::set<std::uint64_t> original = ModelIds();
    host.input->PushPoint(P(2000, 0));
    host.input->PushPoint(P(3000, 3000));
    form.Button1.Click();
    const auto before = Apex(original);
    const std::size_t count = AddedSince(original).size();
    form.Button9.Click();
    const auto after = Apex(original);
    ASSERT_TRUE(before && after);
    EXPECT_TRUE(Near(*after, (*before)[0], (*before)[1], 1e-9));
    EXPECT_EQ(AddedSince(original).size(), count);
    EXPECT_EQ(Numbers(AddedSince(original))[0].first, "1");
}

// The first recorded entity is deleted behind the command's back. The exchange must carry on past
// the missing id, remove the others and draw the new triangle, but keep no record of it.
TEST_F(BaselineTriangle, EntityErasedByTheUserStopsTheRecording) {
    const std::set<std::uint64_t> original = ModelIds();
    host.input->PushPoint(P(2000, 0));
    host.input->PushPoint(P(3000, 3000));
    form.Button1.Click();
    const std::size_t count = BaselineEntityIds().size();
    host.doc->FetchObjectById(BaselineEntityIds().front())->DeleteObject();

    form.Button9.Click();
    EXPECT_FALSE(RecordBaselineEntities());
    EXPECT_TRUE(BaselineEntityIds().empty());
    EXPECT_EQ(AddedSince(original).size(), count) << "the rest was deleted, the new drawn";

    const std::set<std::uint64_t> redrawn = ModelIds();
    // With an empty record there is nothing to delete, so the redrawn triangle stays and another
    // joins it, giving two numbers. std::includes checks that no earlier entity was lost.
    form.Button9.Click();  // deletes nothing now
    const std::set<std::uint64_t> after = ModelIds();
    EXPECT_TRUE(std::includes(after.begin(), after.end(), redrawn.begin(), redrawn.end()));
    EXPECT_EQ(Numbers(AddedSince(original)).size(), 2u);
}

// The record belongs to the last baseline triangle alone. Starting another drawing command drops
// it, even when that command draws nothing.
TEST_F(BaselineTriangle, OtherDrawingCommandsDisableTheExchange) {
    host.input->PushPoint(P(2000, 0));
    host.input->PushPoint(P(3000, 3000));
    form.Button1.Click();
    ASSERT_TRUE(form.Button9.Enabled());
    // No pick is queued, so the command ends without writing a length; the record is dropped
    // nevertheless.
    form.Button11.Click();  // cancelled at once
    EXPECT_FALSE(form.Button9.Enabled());
    EXPECT_TRUE(BaselineEntityIds().empty());
    const std::set<std::uint64_t> before = ModelIds();
    // Click on a disabled button must leave the drawing as it was.
    form.Button9.Click();
    EXPECT_EQ(ModelIds(), before);
}

// At the command line a carriage return acts as Enter and a space also ends an entry, so a name
// holding either could be read as several entries. Quotes and control characters are removed,
// while a name with a space is refused, as removing the space would name another layer.
TEST(LayerNameForCommandLine, KeepsOnlyWhatCannotRunAnotherCommand) {
    struct Case {
        const char* layer;
        std::optional<std::string> typed;
    };
    // "A\rERASE\rALL\r" would be four entries if typed as it stands; without its returns it is the
    // single word AERASEALL. An empty name gives an empty string, which differs from the refusal
    // given for "my layer".
    for (const Case& c : {
             Case{"H_TEXT", "H_TEXT"},
             Case{"\"H_TEXT\"", "H_TEXT"},
             Case{"A\rERASE\rALL\r", "AERASEALL"},
             Case{"\x1b\x03X\n", "X"},
             Case{"区画", "区画"},
             Case{"my layer", std::nullopt},
             Case{"", ""},
         }) {
        EXPECT_EQ(LayerNameForCommandLine(c.layer), c.typed) << c.layer;
    }
}

// The corners are given as A, B, apex. Lengths swap by mirroring about the middle of A–B, so x
// goes from 3200 to 6800 while y keeps its value and its sign.
TEST(ExchangedApex, SwapsTheSidesOnTheSameSideOfTheBaseline) {
    const TAcadTriangle left{{0, 0, 0}, {10000, 0, 0}, {3200, kApexHeight, 0}};
    const auto apex = ExchangedApex(left);
    ASSERT_TRUE(apex);
    EXPECT_NEAR(static_cast<double>(apex->x), 6800, 1e-6);
    EXPECT_NEAR(static_cast<double>(apex->y), kApexHeight, 1e-6);
    const TAcadTriangle right{{0, 0, 0}, {10000, 0, 0}, {3200, -kApexHeight, 0}};
    EXPECT_NEAR(static_cast<double>(ExchangedApex(right)->y), -kApexHeight, 1e-6);
    EXPECT_FALSE(ExchangedApex({}));  // nothing built yet
}

// ---- Text rotation

class TextRotation : public DraftingTools {};

// Both texts start at 0°, so the expected rotation is the typed angle itself. Text that cannot be
// read as a number counts as 0° and brings no message.
TEST_F(TextRotation, LabelTurnsAboutItsAnchorByTheTypedAngle) {
    struct Case {
        const char* angle;
        double degrees;
    };
    for (const Case& c : {Case{"180.0", 180}, Case{"90", 90}, Case{"abc", 0}}) {
        SCOPED_TRACE(c.angle);
        // A text turned by the former case would no longer lie where the picks expect it, so each
        // case starts from a new drawing.
        Load(embedded::test::ReadDrawing());
        EnsureLayer(*host.doc, "H_TEXT");
        WriteSideLength(*host.doc, {0, 0, 0}, {1000, 0, 0}, 300, 1000, {}, false, "H_TEXT", {});
        // This text is left-aligned and turns about its insertion point, whereas the side's label
        // is centred and turns about its alignment point at the middle of the side. Hence the two
        // different points checked below.
        const TextPtr left = host.Model()->CreateText("NOTE", P(3000, 0), 300);
        form.Edit13.SetText(c.angle);
        host.input->PushPoint(P(500, 100));
        form.Button2.Click();
        host.input->PushPoint(P(3200, 100));
        form.Button2.Click();

        // An empty set makes this every text in the drawing, in order of creation: the label
        // first, then the note.
        std::vector<dxf::Object*> texts = OfType(AddedSince({}), "TEXT");
        ASSERT_EQ(texts.size(), 2u);
        const dxf::Text label(*texts[0]);
        EXPECT_EQ(label.Value(), "1.00");
        EXPECT_NEAR(label.RotationDegrees(), c.degrees, 1e-9);
        EXPECT_TRUE(Near(label.AlignmentPoint(), 500, 0, 1e-9));
        const dxf::Text note(*texts[1]);
        EXPECT_NEAR(note.RotationDegrees(), c.degrees, 1e-9);
        EXPECT_TRUE(Near(note.InsertionPoint(), 3000, 0, 1e-9));
        EXPECT_TRUE(windows.messageBoxes.empty());
    }
}

// The pick lands on the circle's edge, so an entity is found but has the wrong type. SNAPMODE is
// set to 1 beforehand, as only a changed value could show that it was not given back.
TEST_F(TextRotation, OtherEntitiesAreRefusedAndSnapModeComesBack) {
    host.doc->WriteSysVar("SNAPMODE", Variant(std::int16_t{1}));
    host.Model()->CreateCircle(P(0, 0), 500);
    host.input->PushPoint(P(500, 0));
    form.Button2.Click();
    ASSERT_EQ(windows.messageBoxes.size(), 1u);
    EXPECT_EQ(windows.messageBoxes[0].caption, "Acad_Velmo");
    EXPECT_EQ(windows.messageBoxes[0].text, "TEXTではありません．");
    EXPECT_EQ(SnapMode(), 1);

    host.input->PushEscape();
    form.Button2.Click();
    // Still the one box from before: a cancelled pick is not reported as a wrong entity. SNAPMODE
    // is given back on this path as well.
    EXPECT_EQ(windows.messageBoxes.size(), 1u);
    EXPECT_EQ(SnapMode(), 1);
}

// ---- Number move with leader

class NumberMove : public DraftingTools {
protected:
    // A number mark is a circle with a text at its centre. The alignment is written before the
    // alignment point, because a left-aligned text takes its place from its insertion point
    // instead.
    void SetUp() override {
        DraftingTools::SetUp();
        circle = host.Model()->CreateCircle(P(100, 100), 500);
        const TextPtr text = host.Model()->CreateText("1", P(100, 100), 400);
        text->WriteAlignment(kAlignMiddleCenter);
        text->WriteAlignmentPoint(P(100, 100));
    }

    // Only queues the answers, so it must be called before the click. The circle spans −400 to 600
    // both ways and fits inside the window; Enter closes the selection, and the last point is the
    // new place.
    void SelectMarkAndMoveTo(const Point3& to) {
        host.input->PushWindow(P(-500, -500), P(700, 700));
        host.input->PushEnter();
        host.input->PushPoint(to);
    }

    // The arrow size the leader was drawn with (its DSTYLE override of DIMASZ).
    static double LeaderArrowSize(Entity& leader) {
        // The two arrays run in parallel, a group code and its value at each index. An override is
        // a pair: a 1070 item naming the variable, 41 for DIMASZ, then the value in the next item.
        // The result is −1 when there is no such pair.
        Variant types;
        Variant values;
        leader.ReadTagData("ACAD", types, values);
        const auto& codes = types.As<Variant::Int16Array>();
        const auto& data = values.As<Variant::VariantArray>();
        // The bound keeps `i + 1` inside the arrays. Written as an addition it also holds for an
        // empty list, where size() − 1 would wrap round.
        for (std::size_t i = 0; i + 1 < codes.size(); ++i) {
            if (codes[i] == 1070 && data[i].ToInt() == 41) {
                return data[i + 1].ToDouble();
            }
        }
        return -1;
    }

    CirclePtr circle;
};

// The leader stops at the circle's edge, not its centre: the centre moves to x 2100 and the radius
// is 500, so the end is at 1600.
TEST_F(NumberMove, LeaderRunsFromTheOldCentreToTheMovedCircle) {
    host.doc->WriteSysVar("DIMSCALE", Variant(100.0));
    host.doc->WriteSysVar("DIMASZ", Variant(2.5));
    // The value is set with quotes around it, and the check at the end expects the bare name once
    // the command has given it back.
    host.doc->WriteSysVar("DIMLDRBLK", Variant("\"_DOT\""));
    const std::set<std::uint64_t> before = ModelIds();
    SelectMarkAndMoveTo(P(2100, 100));
    form.Button5.Click();

    EXPECT_TRUE(Near(circle->ReadCenter(), 2100, 100));
    const auto added = AddedSince(before);
    ASSERT_EQ(added.size(), 1u);
    ASSERT_EQ(added[0]->Type(), "LEADER");
    const std::vector<dxf::Point3> vertices = dxf::Leader(*added[0]).Vertices();
    ASSERT_EQ(vertices.size(), 2u);
    EXPECT_TRUE(Near(vertices[0], 100, 100));
    EXPECT_TRUE(Near(vertices[1], 1600, 100));
    const EntityPtr leader = host.doc->FetchObjectById(static_cast<ObjectId>(added[0]->Id()));
    EXPECT_DOUBLE_EQ(LeaderArrowSize(*leader), 4.0) << "Edit14 400 over DIMSCALE 100";
    EXPECT_EQ(host.doc->ReadSysVar("DIMASZ").ToDouble(), 2.5);
    EXPECT_EQ(host.doc->ReadSysVar("DIMLDRBLK").As<std::string>(), "_DOT");
    EXPECT_TRUE(windows.messageBoxes.empty());
}

// Without an arrow its size is not needed, so unreadable text in that field must do no harm. The
// line ends at the edge facing the old centre: −2900 + 500 = −2400.
TEST_F(NumberMove, WithoutArrowAPlainLineJoinsTheOldCentre) {
    form.CheckBox3.SetChecked(false);
    form.Edit14.SetText("not read");
    const std::set<std::uint64_t> before = ModelIds();
    SelectMarkAndMoveTo(P(100, -2900));
    form.Button5.Click();
    const auto added = AddedSince(before);
    ASSERT_EQ(added.size(), 1u);
    ASSERT_EQ(added[0]->Type(), "LINE");
    const dxf::Line line(*added[0]);
    EXPECT_TRUE(Near(line.Start(), 100, 100));
    EXPECT_TRUE(Near(line.End(), 100, -2400));
    EXPECT_EQ(dxf::ReadLayer(*added[0]), "0") << "the current layer";
}

TEST_F(NumberMove, OnlyATextAndACircleTogetherAreMoved) {
    host.Model()->CreateCircle(P(100, 100), 300);
    using Answer = embedded::InputAnswer;
    // The second circle shares the centre and has radius 300, so x 400 picks the small circle and
    // x 600 the large one. The three selections hold one, three and two entities; the last has the
    // right count but no text.
    const std::vector<std::vector<Answer>> selections = {
        {Answer::Point(P(100, 100))},                              // the text alone
        {Answer::Window(P(-600, -600), P(700, 700))},              // text and both circles
        {Answer::Point(P(400, 100)), Answer::Point(P(600, 100))},  // the two circles
    };
    for (const auto& selection : selections) {
        const std::set<std::uint64_t> before = ModelIds();
        for (const Answer& answer : selection) {
            host.input->Push(answer);
        }
        host.input->PushEnter();
        // The destination is queued although it should not be used. Finding it still there
        // afterwards shows that the command stopped before asking for it.
        host.input->PushPoint(P(5000, 5000));
        form.Button5.Click();
        EXPECT_EQ(ModelIds(), before);
        EXPECT_TRUE(Near(circle->ReadCenter(), 100, 100));
        EXPECT_EQ(host.input->Remaining(), 1u) << "no move was asked for";
        // The unused point would be taken as the next selection's first answer. The host must be
        // given the new source too, or it would go on reading the old one.
        host.input = std::make_shared<embedded::ScriptedInput>();
        host.host.SetInputSource(host.input);
    }
    EXPECT_TRUE(windows.messageBoxes.empty());
    EXPECT_TRUE(windows.errorBoxes.empty());
}

// The size is converted before the move, so a bad value leaves the circle in place. Here the error
// leaves the click as an exception, unlike an unreadable side length of the baseline triangle,
// which ends quietly.
TEST_F(NumberMove, ArrowSizeThatIsNotANumberStopsBeforeAnythingMoves) {
    form.Edit14.SetText("big");
    SelectMarkAndMoveTo(P(2100, 100));
    EXPECT_THROW(form.Button5.Click(), ConversionError);
    EXPECT_TRUE(Near(circle->ReadCenter(), 100, 100));
}

// The embedded drawing, with the system variables written through it recorded and, when asked,
// a leader command that fails.
class WatchedDrawing : public Document {
public:
    // Shares the wrapped document rather than copying it, so changes made through the wrapper can
    // be checked on `host.doc`.
    explicit WatchedDrawing(DocumentPtr inner) : inner_(std::move(inner)) {}
    BlockPtr FetchModelSpace() override { return inner_->FetchModelSpace(); }
    BlockTablePtr FetchBlockTable() override { return inner_->FetchBlockTable(); }
    LayerTablePtr FetchLayerTable() override { return inner_->FetchLayerTable(); }
    SelectionSetsPtr FetchSelectionSets() override { return inner_->FetchSelectionSets(); }
    UserInputPtr FetchUserInput() override { return inner_->FetchUserInput(); }
    EntityPtr FetchObjectById(ObjectId id) override { return inner_->FetchObjectById(id); }
    Variant ReadSysVar(const std::string& name) override {
        // Only this one reading is replaced, and only while `arrowBlock` is set. The wrapped
        // drawing keeps its own value.
        if (name == "DIMLDRBLK" && arrowBlock) {
            return Variant(*arrowBlock);
        }
        return inner_->ReadSysVar(name);
    }
    void WriteSysVar(const std::string& name, const Variant& value) override {
        // Noted before it is passed on, so a write that the drawing refuses is still on record.
        // Order and repeats are kept.
        writes.emplace_back(name, value);
        inner_->WriteSysVar(name, value);
    }
    void RunCommandString(const std::string& text) override {
        // Throws before the wrapped drawing sees the command, so no leader is drawn. Other
        // commands, including the move itself, go through.
        if (failLeader && text.starts_with("_LEADER")) {
            throw HostError("the leader failed");
        }
        inner_->RunCommandString(text);
    }

    bool failLeader = false;
    std::optional<std::string> arrowBlock;  // what DIMLDRBLK reads, when set
    std::vector<std::pair<std::string, Variant>> writes;

private:
    DocumentPtr inner_;
};

class NumberMoveWatched : public NumberMove {
protected:
    // These tests call MoveNumberMark directly, without the form's button and its selection
    // prompt. The shared application, the destination and a selection to fall back on are
    // therefore prepared here. The MOVE runs from 0,0 to 0,0 and shifts nothing.
    void SetUp() override {
        NumberMove::SetUp();
        host.doc->WriteSysVar("DIMASZ", Variant(2.5));
        SharedApplication() = host.host.ConnectApplication();
        host.input->PushPoint(P(2100, 100));
        host.doc->RunCommandString("MOVE\rL\r\r0,0\r0,0\r");  // a previous selection
    }

    // The value last written to `name`.
    std::optional<Variant> LastWrite(const std::string& name) {
        // Goes through all writes and keeps the latest match. Empty means the variable was not
        // written at all, which differs from a write of an empty value.
        std::optional<Variant> last;
        for (const auto& [n, v] : drawing.writes) {
            if (n == name) {
                last = v;
            }
        }
        return last;
    }

    // Takes `host.doc` when the fixture is built, before SetUp. A test that calls Load would leave
    // this wrapper on the former drawing.
    WatchedDrawing drawing{host.doc};
};

// The variables are changed for the leader and must be given back before the error goes on to the
// caller. Both are read from the wrapped document, so this checks the drawing's state and not just
// the recorded writes.
TEST_F(NumberMoveWatched, DimensionVariablesComeBackWhenTheLeaderFails) {
    drawing.failLeader = true;
    host.doc->WriteSysVar("DIMLDRBLK", Variant("_DOT"));
    EXPECT_THROW(MoveNumberMark(drawing, {P(100, 100), 500}, {true, 400}, windows), HostError);
    EXPECT_EQ(host.doc->ReadSysVar("DIMASZ").ToDouble(), 2.5);
    EXPECT_EQ(host.doc->ReadSysVar("DIMLDRBLK").As<std::string>(), "_DOT");
}

TEST_F(NumberMoveWatched, ArrowBlockIsGivenBackWithoutQuotesAndEmptyAsTheDefault) {
    struct Case {
        const char* kept;
        const char* restored;
    };
    // An empty name is written back as ".", the entry that stands for the default arrow.
    // Surrounding quotes are dropped, and a bare name is returned unchanged.
    for (const Case& c : {Case{"", "."}, Case{"\"_DOT\"", "_DOT"}, Case{"_OPEN", "_OPEN"}}) {
        drawing.arrowBlock = c.kept;
        // Cleared for each case, so that the count of two below covers this move alone.
        drawing.writes.clear();
        // SetUp queues a single destination while this loop makes three moves, so each pass adds
        // another.
        host.input->PushPoint(P(2100, 100));
        MoveNumberMark(drawing, {P(100, 100), 500}, {true, 400}, windows);
        const auto blocks = std::count_if(drawing.writes.begin(), drawing.writes.end(),
                                          [](const auto& w) { return w.first == "DIMLDRBLK"; });
        EXPECT_EQ(blocks, 2) << "set for the leader, then given back";
        EXPECT_EQ(LastWrite("DIMLDRBLK"), Variant(c.restored)) << c.kept;
        EXPECT_EQ(LastWrite("DIMASZ"), Variant(2.5));
    }
}

// ---- Length writing

class LengthWriting : public DraftingTools {
protected:
    // Takes every new text, tagged or not, and wraps the live entities, so a label reads as it
    // stands in the drawing at that moment.
    std::vector<dxf::Text> Labels(const std::set<std::uint64_t>& before) {
        std::vector<dxf::Text> labels;
        for (dxf::Object* e : OfType(AddedSince(before), "TEXT")) {
            labels.emplace_back(*e);
        }
        return labels;
    }
};

// The label belongs to the side, not to the pick: it stands at the midpoint, x 500, and a length
// of 1000 reads 1.00. A second pick elsewhere on the line therefore adds nothing.
TEST_F(LengthWriting, LabelStandsOnThePickedLineOnce) {
    host.Model()->CreateLine(P(0, 0), P(1000, 0));
    const std::set<std::uint64_t> before = ModelIds();
    host.input->PushPoint(P(500, 0));
    form.Button11.Click();
    std::vector<dxf::Text> labels = Labels(before);
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels[0].Value(), "1.00");
    EXPECT_TRUE(Near(labels[0].AlignmentPoint(), 500, 0));
    EXPECT_EQ(dxf::AutomationAlignment(labels[0].Alignment()), kAlignBottomCenter);
    EXPECT_EQ(labels[0].RotationDegrees(), 0.0);
    EXPECT_EQ(labels[0].Height(), 300.0);
    EXPECT_EQ(dxf::ReadLayer(labels[0].Entity()), "H_TEXT");

    host.input->PushPoint(P(300, 0));
    form.Button11.Click();
    EXPECT_EQ(Labels(before).size(), 1u) << "the probe finds the first label";
}

TEST_F(LengthWriting, OnlyALengthLabelOfTheSideKeepsANewOneAway) {
    struct Case {
        const char* what;
        const char* text;
        const char* layer;
        double degrees;  // the side runs at 0°
        bool written;
    };
    for (const Case& c : {
             Case{"a lot's name along the side", "123番4", "H_TEXT", 0, true},
             Case{"a number across the side", "28.62", "H_TEXT", 90, true},
             Case{"a number on another layer", "28.62", "注記", 0, true},
             Case{"a number with a unit", "28.62m", "H_TEXT", 0, true},
             Case{"a length label", "28.62", "H_TEXT", 0, false},
             Case{"a length label turned half round", "28.62", "H_TEXT", 180, false},
             Case{"a length label, layer named in other case", "1", "h_text", 0, false},
         }) {
        Load(embedded::test::ReadDrawing());
        // Both layers must exist before the text is assigned to one of them and before a label is
        // written.
        EnsureLayer(*host.doc, "H_TEXT");
        EnsureLayer(*host.doc, c.layer);
        host.Model()->CreateLine(P(0, 0), P(30000, 0));
        // Placed where a label for this side would go: at the middle of 30000, bottom-centred. The
        // pick at x 10000 stays clear of it and reaches the line.
        const TextPtr text = host.Model()->CreateText(c.text, P(15000, 0), 300);
        text->WriteAlignment(kAlignBottomCenter);
        text->WriteAlignmentPoint(P(15000, 0));
        // WriteRotation takes radians, so the table's degrees are converted.
        text->WriteRotation(c.degrees * std::numbers::pi / 180);
        text->AssignLayer(c.layer);
        const std::set<std::uint64_t> before = ModelIds();
        host.input->PushPoint(P(10000, 0));
        form.Button11.Click();
        // Finding a label already there counts as done, so the outcome is the same whether or not
        // a text was written. Only the count tells the cases apart.
        EXPECT_TRUE(form.LastOutcome().done) << c.what;
        EXPECT_EQ(Labels(before).size(), c.written ? 1u : 0u) << c.what;
    }
}

// The pick is 10 off the second segment, from (3000, 0) to (3000, 4000). The label shows that
// segment's own length, 4.00, at its midpoint (3000, 2000) and turned 90°, not the length of the
// whole polyline.
TEST_F(LengthWriting, PolylineGivesThePickedSegmentAndNeedsTwoSegments) {
    auto drawing = embedded::test::ReadDrawing();
    drawing->CreateLwPolyline(dxf::Space::Model(), {{0, 0, 0}, {3000, 0, 0}, {3000, 4000, 0}},
                              false);
    drawing->CreateLwPolyline(dxf::Space::Model(), {{0, 10000, 0}, {2000, 10000, 0}}, false);
    Load(std::move(drawing));
    const std::set<std::uint64_t> before = ModelIds();
    host.input->PushPoint(P(3010, 2500));
    form.Button11.Click();
    std::vector<dxf::Text> labels = Labels(before);
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels[0].Value(), "4.00");
    EXPECT_TRUE(Near(labels[0].AlignmentPoint(), 3000, 2000));
    EXPECT_NEAR(labels[0].RotationDegrees(), 90.0, 1e-9);

    host.input->PushPoint(P(1000, 10000));
    form.Button11.Click();
    EXPECT_EQ(Labels(before).size(), 1u) << "one segment is not accepted";
}

// Two quiet endings: an entity without a length to write, and a text height that cannot be read.
// Unlike the rotation command, this one shows no message for a wrong entity.
TEST_F(LengthWriting, OtherEntitiesWriteNothingAndSnapModeComesBack) {
    host.doc->WriteSysVar("SNAPMODE", Variant(std::int16_t{1}));
    host.Model()->CreateCircle(P(0, 0), 500);
    host.Model()->CreateLine(P(5000, 0), P(6000, 0));
    const std::set<std::uint64_t> before = ModelIds();
    host.input->PushPoint(P(500, 0));
    form.Button11.Click();
    form.Edit3.SetText("tall");
    host.input->PushPoint(P(5500, 0));
    form.Button11.Click();
    EXPECT_EQ(ModelIds(), before);
    EXPECT_EQ(SnapMode(), 1);
    EXPECT_TRUE(windows.messageBoxes.empty());
    EXPECT_TRUE(windows.errorBoxes.empty());
}

// ---- Renumbering export and undo

class IjcadButtons : public DraftingTools {
protected:
    // Set after the base SetUp, which writes its own path and creates the form. The designed
    // values thus stay in force while the export file is looked for in the temporary folder.
    void SetUp() override {
        DraftingTools::SetUp();
        windows.programPath = folder / "velmo.exe";
    }
    testing::TempFolder folder;
};

// The old file goes before the window is looked for, so a failed export cannot leave an outdated
// file to be taken for a new one.
TEST_F(IjcadButtons, ExportWithoutAnIjcadWindowOnlyDeletesTheOldFile) {
    // The stream is a temporary and closes at the end of this statement, so the file is not held
    // open when the command deletes it.
    std::ofstream(folder / "velmo.dxf") << "old";
    form.Button14Click(form.Button14);
    EXPECT_FALSE(std::filesystem::exists(folder / "velmo.dxf"));
    EXPECT_TRUE(transport.typed.empty());
    EXPECT_EQ(transport.activations, 1);
}

// The history must show that the selection found something before the export goes on. FILEDIA 0
// makes the file name a command-line entry instead of a dialog, and it is set back to 1 at the
// end.
TEST_F(IjcadButtons, ExportTypesTheSelectionAndTheQuotedFileThenWaitsForIt) {
    transport.ijcad = true;
    transport.history = {"コマンド: _SELECT", "オブジェクトを選択: ALL 15 個見つかりました",
                         "コマンド: COPYHIST"};
    form.Button14Click(form.Button14);
    // Quoted because a space in the folder's path would otherwise end the entry early.
    const std::string file = "\"" + (folder / "velmo.dxf").string() + "\"";
    EXPECT_EQ(transport.typed,
              (std::vector<std::string>{"\x1b\x1b_SELECT ALL \r\x1b", "_FILEDIA 0 ",
                                        "_DXFOUT " + file + "\r", "O P \r", "V 2000 16\r",
                                        "_FILEDIA 1 ", "_FILEDIA 1 "}));
    // The parentheses make 101 waits of 10 each; braces would make a list of two numbers. The wait
    // is bounded, so a file that never appears does not hold the form for good, and messages are
    // processed once per wait.
    EXPECT_EQ(windows.sleeps, std::vector<int>(101, 10)) << "the file never came";
    EXPECT_EQ(windows.processMessagesCalls, 101);
}

// The history is empty, so no selection was reported. The command stops before FILEDIA is touched
// and has nothing to set back.
TEST_F(IjcadButtons, ExportStopsWhenNothingWasSelected) {
    transport.ijcad = true;
    form.Button14Click(form.Button14);
    EXPECT_EQ(transport.typed, (std::vector<std::string>{"\x1b\x1b_SELECT ALL \r\x1b"}));
}

// The answers are used up in order, one per click: No leaves the number and the command line
// alone, Yes goes ahead.
TEST_F(IjcadButtons, UndoAsksFirstThenStepsTheNumberBack) {
    form.UpDown4.SetPosition(5);
    windows.answers = {MessageAnswer::No, MessageAnswer::Yes};
    form.Button7Click(form.Button7);
    EXPECT_EQ(form.UpDown4.Position(), 5);
    EXPECT_TRUE(transport.typed.empty());

    form.Button7Click(form.Button7);
    ASSERT_EQ(windows.messageBoxes.size(), 2u);
    EXPECT_EQ(windows.messageBoxes[1].caption, "IJ_Velmo");
    EXPECT_EQ(windows.messageBoxes[1].text, "UNDO しますか？");
    EXPECT_EQ(windows.messageBoxes[1].buttons, MessageButtons::YesNo);
    EXPECT_EQ(windows.messageBoxes[1].icon, MessageIcon::Question);
    EXPECT_EQ(form.UpDown4.Position(), 4);
    // UNDO B goes back to the last mark and UNDO M sets a new one, ready for the next press. The
    // texts are on record although the transport found no window, and the number went back all the
    // same.
    EXPECT_EQ(transport.typed, (std::vector<std::string>{"_UNDO B ", "\x1b\x1b", "_UNDO M "}));
    EXPECT_EQ(transport.activations, 1);
}

// A front end that holds the drawing undoes its own step; the CAD's window is never reached.
TEST_F(IjcadButtons, UndoGoesToTheHostsOwnStepsWhenGiven) {
    // A window would be found if one were sought, so the zero activations at the end show that
    // none was.
    transport.ijcad = true;
    form.UpDown4.SetPosition(5);
    std::vector<bool> steps = {true, false};
    int undone = 0;
    // The lambda refers to locals, so it may be called only while this test runs. `undone` is
    // raised first, which makes the first call read steps[0]; a third call would read past the
    // end.
    form.SetHostUndo([&] {
        ++undone;
        return steps[static_cast<std::size_t>(undone - 1)];
    });
    windows.answers = {MessageAnswer::No, MessageAnswer::Yes, MessageAnswer::Yes};
    form.Button7Click(form.Button7);
    EXPECT_EQ(undone, 0) << "not without the user's yes";
    form.Button7Click(form.Button7);
    EXPECT_TRUE(form.LastOutcome().done);
    EXPECT_EQ(form.UpDown4.Position(), 4);
    // The user says yes, but the step reports false. The number must then stay at 4, as it goes
    // back only together with a step that was really undone.
    form.Button7Click(form.Button7);
    EXPECT_FALSE(form.LastOutcome().done) << "nothing left to undo";
    EXPECT_EQ(form.UpDown4.Position(), 4);
    // Three questions but two calls: the press answered No did not reach the host's steps.
    EXPECT_EQ(undone, 2);
    EXPECT_TRUE(transport.typed.empty());
    EXPECT_EQ(transport.activations, 0);
}

}  // namespace
}  // namespace velmo
