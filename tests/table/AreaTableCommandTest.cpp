// The area table and the maximum number end to end: the tool window's buttons pressed on a
// drawing in the embedded host, with the user's picks scripted.

#include "annotate/TriangleTag.h"
#include "app/RecordingWindowSystem.h"
#include "app/TForm1.h"
#include "dxf/DxfEntities.h"
#include "table/AreaData.h"
#include "table/AreaTable.h"

#include "tests/host/embedded/HostTestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace velmo {
namespace {

using embedded::test::P;
using embedded::test::TestHost;

// A table entity as it stands in the drawing, moved back by the insertion point.
struct Placed {
    // Which fields are filled depends on the type: a LINE sets both points, a TEXT sets the text,
    // its alignment point in `a`, the alignment and the height.
    std::string type;
    std::string text;
    Point3 a{};
    Point3 b{};
    // Stays -1 for a line and for a text whose alignment has no automation counterpart.
    int alignment = -1;
    double height = 0;
    std::string layer;
};

// Runs the real form against the embedded host, so one Click() goes through the whole command,
// from reading the tagged texts to placing the table. Picks are queued in host.input before the
// click and are taken in that order; message and error boxes end up in `windows` instead of on the
// screen. A test notes the model space ids and block names first, clicks, and then compares what
// was added or left behind.
class AreaTableCommand : public ::testing::Test {
protected:
    void SetUp() override {
        windows.programPath = "/nonexistent/velmo";  // no settings file: designed values
        form.FormCreate(form);
        form.ConnectHost(host.host, *transport);
    }

    // A number text carrying the triangle data tag of the given sides.
    void AddTriangle(const std::string& number, const std::array<double, 3>& sides,
                     const Point3& at) {
        const TextPtr text = host.Model()->CreateText(number, at, 400);
        // Extended data as two parallel arrays: code 1001 holds the application name and code 1010
        // a point, whose three coordinates carry the three sides. The form takes a text for a
        // triangle by this tag, not by its content.
        text->WriteTagData(
            Variant(Variant::Int16Array{1001, 1010}),
            Variant(Variant::VariantArray{
                Variant("LT_VELMO"), Variant(Variant::DoubleArray{sides[0], sides[1], sides[2]})}));
    }

    // Taken before a click, so that Added can tell the command's entities from those already
    // there.
    std::set<std::uint64_t> ModelIds() const {
        std::set<std::uint64_t> ids;
        for (const dxf::Object& e : host.host.Drawing().ModelSpace()) {
            ids.insert(e.Id());
        }
        return ids;
    }

    // Names in table order, so a comparison notices a block left behind as well as one lost.
    std::vector<std::string> BlockNames() const {
        std::vector<std::string> names;
        const BlockTablePtr blocks = host.doc->FetchBlockTable();
        for (int i = 0; i < blocks->CountItems(); ++i) {
            names.push_back(blocks->ItemAt(i)->ReadBlockName());
        }
        return names;
    }

    // What the command added to model space, in drawing order, relative to `origin`.
    std::vector<Placed> Added(const std::set<std::uint64_t>& before, const Point3& origin) {
        std::vector<Placed> added;
        // Takes the insertion point off again, because the layout is computed with its corner at
        // (0, 0).
        const auto rel = [&](const dxf::Point3& p) {
            return Point3{p[0] - origin[0], p[1] - origin[1], p[2] - origin[2]};
        };
        for (dxf::Object& e : host.host.Drawing().ModelSpace()) {
            if (before.contains(e.Id())) {
                continue;
            }
            Placed p;
            p.type = e.Type();
            p.layer = dxf::ReadLayer(e);
            if (e.Type() == "LINE") {
                const dxf::Line line(e);
                p.a = rel(line.Start());
                p.b = rel(line.End());
            } else if (e.Type() == "TEXT") {
                const dxf::Text text(e);
                p.text = text.Value();
                // The table's texts are aligned, so their place is the alignment point and not the
                // insertion point.
                p.a = rel(text.AlignmentPoint());
                p.alignment = dxf::AutomationAlignment(text.Alignment()).value_or(-1);
                p.height = text.Height();
                // Checked here for each added text, since Placed has no field for the rotation.
                EXPECT_EQ(text.RotationDegrees(), 0.0);
            }
            // An entity of another type is kept too, with only type and layer, so that a stray one
            // upsets the count in ExpectTable.
            added.push_back(p);
        }
        return added;
    }

    // The table's entities as the layout gives them, for the form's current settings.
    AreaTableLayout ExpectedLayout(std::vector<std::string> records, bool threeSides) {
        // Sorts its own copy, as the table must list the rows by number whatever the order in the
        // drawing.
        SortAreaData(records);
        // Apart from the method and the widths the defaults of AreaTableSettings are used, so they
        // have to agree with the values designed into the form.
        AreaTableSettings s;
        s.threeSides = threeSides;
        // One width per column: number, three sides and area, or number, base, height and area.
        s.widths = threeSides ? std::vector<double>{1500, 3000, 3000, 3000, 4500}
                              : std::vector<double>{1500, 3000, 3000, 4500};
        return LayoutAreaTable(records, s);
    }

    // Compares entity by entity in drawing order, so the command must create them in the same
    // order as the layout lists them.
    void ExpectTable(const std::vector<Placed>& added, const AreaTableLayout& layout) {
        // Must stop here on a mismatch, because the loop indexes both lists with one counter.
        ASSERT_EQ(added.size(), layout.items.size());
        for (std::size_t i = 0; i < added.size(); ++i) {
            const Placed& p = added[i];
            EXPECT_EQ(p.layer, "H_TEXT") << i;
            // Allows for the rounding that comes from adding and subtracting the insertion point.
            // Only x and y are compared.
            const auto near = [](const Point3& a, const Point3& b) {
                return std::abs(a[0] - b[0]) < 1e-6 && std::abs(a[1] - b[1]) < 1e-6;
            };
            if (const auto* line = std::get_if<TableLine>(&layout.items[i])) {
                EXPECT_EQ(p.type, "LINE") << i;
                EXPECT_TRUE(near(p.a, line->start) && near(p.b, line->end)) << "line " << i;
            } else {
                const auto& text = std::get<TableText>(layout.items[i]);
                EXPECT_EQ(p.type, "TEXT") << i;
                EXPECT_EQ(p.text, text.text) << i;
                EXPECT_TRUE(near(p.a, text.anchor)) << "text " << i << " " << text.text;
                EXPECT_EQ(p.alignment, text.alignment) << i;
                EXPECT_EQ(p.height, 400.0) << i;
            }
        }
    }

    TestHost host;
    RecordingWindowSystem windows;
    std::unique_ptr<WindowTransport> transport = MakePlatformWindowTransport();
    // Declared last because it is built on `windows` and connected to the host and the transport;
    // members are destroyed in reverse order, so the form goes first.
    TForm1 form{windows};
};

TEST_F(AreaTableCommand, PlacesTheTableWhereTheUserPicksAndLeavesNoBlock) {
    for (const bool threeSides : {true, false}) {
        SCOPED_TRACE(threeSides ? "three sides" : "base height");
        // Each pass starts with a fresh drawing. The document pointer must be fetched again
        // afterwards, as the old one belongs to the drawing that was replaced.
        host.host.LoadDrawing(embedded::test::ReadDrawing());
        host.doc = host.host.ConnectApplication()->FetchActiveDrawing();
        form.RadioGroup1.SetItemIndex(threeSides ? 0 : 1);
        // Added as 10, 2, 7, so the rows come out right only if the command sorts by number.
        AddTriangle("10", {3000, 4000, 5000}, P(0, 0));
        AddTriangle("2", {6000, 8000, 10000}, P(5000, 0));
        AddTriangle("7", {1000, 1000, 1000}, P(9000, 0));
        host.Model()->CreateText("25", P(0, 3000), 400);  // a note without the tag
        const std::vector<std::string> blocksBefore = BlockNames();
        const std::set<std::uint64_t> before = ModelIds();
        // Away from the origin, so a table that ignored the pick would fail the comparison.
        const Point3 corner = P(50000, 20000);
        // Queued before the click, because Click() returns only when the command is over.
        host.input->PushPoint(corner);

        form.Button3.Click();

        // The pick was really used.
        EXPECT_EQ(host.input->Remaining(), 0u);
        ExpectTable(Added(before, corner),
                    ExpectedLayout({FormatAreaRecord("10", {3000, 4000, 5000}),
                                    FormatAreaRecord("2", {6000, 8000, 10000}),
                                    FormatAreaRecord("7", {1000, 1000, 1000})},
                                   threeSides));
        EXPECT_EQ(BlockNames(), blocksBefore) << "the work block is deleted";
        // The table must stand as loose lines and texts, not as a reference to the work block.
        for (const dxf::Object& e : host.host.Drawing().ModelSpace()) {
            EXPECT_NE(e.Type(), "INSERT");
        }
        EXPECT_TRUE(windows.messageBoxes.empty());
    }
}

TEST_F(AreaTableCommand, RowsFollowTheNumbersAndTotalsTheWrittenValues) {
    AddTriangle("2", {6000, 8000, 10000}, P(0, 0));
    AddTriangle("1", {3000, 4000, 5000}, P(5000, 0));
    const std::set<std::uint64_t> before = ModelIds();
    host.input->PushPoint(P(0, 0));
    form.Button3.Click();
    std::vector<std::string> texts;
    for (const Placed& p : Added(before, P(0, 0))) {
        if (p.type == "TEXT") {
            texts.push_back(p.text);
        }
    }
    // Five headings, a row for each triangle, then the totals: 3 * 4 / 2 = 6 and 6 * 8 / 2 = 24
    // make 30. The last value has two decimals and two blanks, which keep its digits in line with
    // the four-decimal areas above.
    EXPECT_EQ(texts, (std::vector<std::string>{"No.", "a", "b", "c", "面積", "1", "3.00", "4.00",
                                               "5.00", "6.0000", "2", "6.00", "8.00", "10.00",
                                               "24.0000", "合計", "30.0000", "面積", "30.00  "}));
}

TEST_F(AreaTableCommand, CancelledInsertionLeavesTheDrawingAsItWas) {
    AddTriangle("1", {3000, 4000, 5000}, P(0, 0));
    const std::vector<std::string> blocksBefore = BlockNames();
    const std::set<std::uint64_t> before = ModelIds();
    // Answers the request for the insertion point, when the work block already exists; it has to
    // be removed on this path too. Unlike Escape during a selection, this one does not throw.
    host.input->PushEscape();
    form.Button3.Click();
    EXPECT_EQ(ModelIds(), before);
    EXPECT_EQ(BlockNames(), blocksBefore);
    EXPECT_TRUE(windows.errorBoxes.empty());
}

TEST_F(AreaTableCommand, WidthListOfTheWrongLengthStopsWithAnErrorAndInsertsNothing) {
    struct Case {
        int method;
        TEdit* widths;
        const char* text;
    };
    // Four widths for five columns, five widths for four columns, and a list with the right number
    // of commas but a blank entry.
    for (const Case& c : {Case{0, &form.Edit11, "1500,3000,3000,4500"},
                          Case{1, &form.Edit20, "1500,3000,3000,3000,4500"},
                          Case{0, &form.Edit11, "1500,3000,,3000,4500"}}) {
        SCOPED_TRACE(c.text);
        form.RadioGroup1.SetItemIndex(c.method);
        c.widths->SetText(c.text);
        AddTriangle("1", {3000, 4000, 5000}, P(0, 0));
        const std::vector<std::string> blocksBefore = BlockNames();
        const std::set<std::uint64_t> before = ModelIds();
        // Offered although it must not be used: a command that went on to the insertion would take
        // it, and the count below would drop to 0.
        host.input->PushPoint(P(0, 0));
        EXPECT_ANY_THROW(form.Button3.Click());
        EXPECT_EQ(host.input->Remaining(), 1u) << "no insertion was asked for";
        EXPECT_EQ(ModelIds(), before);
        EXPECT_EQ(BlockNames(), blocksBefore);
        // The form is shared by all the cases, so the valid list has to be put back before the
        // next one.
        c.widths->SetText(c.method == 0 ? "1500,3000,3000,3000,4500" : "1500,3000,3000,4500");
        host.host.LoadDrawing(embedded::test::ReadDrawing());
        host.doc = host.host.ConnectApplication()->FetchActiveDrawing();
        // The unused point is still in the old queue and would answer the next case's first
        // request, so the host gets a new one.
        host.input = std::make_shared<embedded::ScriptedInput>();
        host.host.SetInputSource(host.input);
    }
}

TEST_F(AreaTableCommand, DrawingWithoutTaggedTextsGivesTheMessage) {
    // There is a text, but without the tag, and a line, which is no text. A drawing with texts but
    // no data is what calls for the message.
    host.Model()->CreateText("25", P(0, 0), 400);
    host.Model()->CreateLine(P(0, 0), P(1000, 0));
    const std::set<std::uint64_t> before = ModelIds();
    form.Button3.Click();
    // Has to hold before the first box is read below.
    ASSERT_EQ(windows.messageBoxes.size(), 1u);
    EXPECT_EQ(windows.messageBoxes[0].caption, "Acad_Velmo");
    EXPECT_EQ(windows.messageBoxes[0].text, "求積データが見つかりません．");
    EXPECT_EQ(ModelIds(), before);

    // No text at all: nothing is said.
    host.host.LoadDrawing(embedded::test::ReadDrawing());
    // The count stays at 1, so the second click added no box.
    form.Button3.Click();
    EXPECT_EQ(windows.messageBoxes.size(), 1u);
}

TEST_F(AreaTableCommand, WithoutAllDataOnlyThePickedNumbersCount) {
    // Switches from reading the whole drawing to asking the user for a selection.
    form.CheckBox2.SetChecked(false);
    AddTriangle("1", {3000, 4000, 5000}, P(0, 0));
    AddTriangle("2", {6000, 8000, 10000}, P(20000, 0));
    const std::set<std::uint64_t> before = ModelIds();
    // The window spans x = 19000 to 22000 and so catches the text at 20000 but not the one at 0.
    // Enter then closes the selection, and the point after it places the table; the three must be
    // queued in this order.
    host.input->PushWindow(P(19000, -1000), P(22000, 1000));
    host.input->PushEnter();
    host.input->PushPoint(P(0, -5000));
    form.Button3.Click();
    std::vector<std::string> texts;
    for (const Placed& p : Added(before, P(0, 0))) {
        if (p.type == "TEXT") {
            texts.push_back(p.text);
        }
    }
    ASSERT_GE(texts.size(), 6u);
    // The five headings take indexes 0 to 4, so index 5 is the number in the first row.
    EXPECT_EQ(texts[5], "2");
    // Five headings, five cells in the row, and two totals with a label and a value each.
    EXPECT_EQ(texts.size(), 5u + 5u + 4u) << "one row";

    // Picking nothing ends the command without a table; Escape ends it as it ends 群選択's
    // selection, the cancel going on to the application's error box.
    const std::set<std::uint64_t> after = ModelIds();
    // Nothing lies in this window, so Enter closes an empty selection. No insertion point is
    // queued, since none should be asked for.
    host.input->PushWindow(P(50000, 50000), P(60000, 60000));
    host.input->PushEnter();
    form.Button3.Click();
    EXPECT_FALSE(form.LastOutcome().done);
    host.input->PushEscape();
    EXPECT_THROW(form.Button3.Click(), HostCancelled);
    EXPECT_FALSE(form.LastOutcome().done);
    host.input->PushEscape();
    EXPECT_THROW(form.Button13.Click(), HostCancelled);
    EXPECT_EQ(ModelIds(), after);
    EXPECT_TRUE(windows.messageBoxes.empty());
}

TEST_F(AreaTableCommand, ClearsTheBaselineRecordAndDisablesTheExchange) {
    form.Button9.SetEnabled(true);
    // The drawing has no triangles and no pick is queued, so the button is disabled even when no
    // table comes out.
    form.Button3.Click();
    EXPECT_FALSE(form.Button9.Enabled());
}

// The next number comes from the tags alone: the untagged "25" would otherwise lead to 26. With
// 999 and 1500 the field must show 1000 and not 1501.
TEST_F(AreaTableCommand, MaximumNumberIsTheHighestTaggedNumberPlusOne) {
    struct Case {
        std::vector<const char*> tagged;
        int next;
    };
    for (const Case& c : {Case{{"1", "2", "10", "7"}, 11}, Case{{}, 1}, Case{{"B"}, 1},
                          Case{{"999", "1500"}, 1000}}) {
        host.host.LoadDrawing(embedded::test::ReadDrawing());
        host.doc = host.host.ConnectApplication()->FetchActiveDrawing();
        double x = 0;
        for (const char* number : c.tagged) {
            AddTriangle(number, {3000, 4000, 5000}, P(x, 0));
            x += 5000;
        }
        host.Model()->CreateText("25", P(0, 5000), 400);  // a note with digits, without the tag
        // A value that no case expects, so a button that did nothing would be noticed.
        form.UpDown4.SetPosition(40);
        form.Button4.Click();
        EXPECT_EQ(form.UpDown4.Position(), c.next);
        // The edit box must follow the up-down, as it shows the same number.
        EXPECT_EQ(form.Edit16.Text(), std::to_string(c.next));
    }
}

TEST_F(AreaTableCommand, MaximumNumberResetsToOneEvenWithoutTheCad) {
    // A second form that is never connected to the host. The button must still set the number back
    // from 30 to 1 instead of failing.
    TForm1 detached{windows};
    detached.FormCreate(detached);
    detached.UpDown4.SetPosition(30);
    detached.Button4.Click();
    EXPECT_EQ(detached.UpDown4.Position(), 1);
}

}  // namespace
}  // namespace velmo
