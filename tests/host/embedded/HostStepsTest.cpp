/*
 * Runs the host steps against small drawings held in memory by an embedded host and checks both
 * their results and what they leave behind. Most tests build a fresh TestHost, call one step and
 * read the drawing back through the document interface or as DXF text. Scripted input and a
 * recording desktop stand in for the user and the window system, so nothing waits for either. The
 * application that AttachHost stores is shared by the whole process and outlives a test, so tests
 * that depend on it set or clear it themselves.
 */
#include "HostTestSupport.h"

#include "host/HostSteps.h"

#include <gtest/gtest.h>

#include <numbers>

namespace velmo::embedded::test {
namespace {

// Notes window and sleep calls instead of carrying them out. Sleep returns at once, so polling
// costs no time and the number and length of the waits can be compared exactly.
class RecordingDesktop : public Desktop {
public:
    MessageAnswer ShowMessageBox(const std::string&, const std::string&, MessageButtons,
                                 MessageIcon) override {
        return MessageAnswer::Ok;
    }
    void BringToFront(WindowHandle window) override { fronted.push_back(window); }
    void Sleep(int milliseconds) override { slept.push_back(milliseconds); }
    std::vector<WindowHandle> fronted;
    std::vector<int> slept;
};

// A drawing whose ANGBASE cannot be read: every other call goes to the embedded drawing.
class UnreadableAngleBase : public Document {
public:
    explicit UnreadableAngleBase(DocumentPtr inner) : inner_(std::move(inner)) {}
    BlockPtr FetchModelSpace() override { return inner_->FetchModelSpace(); }
    BlockTablePtr FetchBlockTable() override { return inner_->FetchBlockTable(); }
    LayerTablePtr FetchLayerTable() override { return inner_->FetchLayerTable(); }
    SelectionSetsPtr FetchSelectionSets() override { return inner_->FetchSelectionSets(); }
    UserInputPtr FetchUserInput() override { return inner_->FetchUserInput(); }
    EntityPtr FetchObjectById(ObjectId id) override { return inner_->FetchObjectById(id); }
    Variant ReadSysVar(const std::string& name) override {
        if (name == "ANGBASE") {
            // Thrown before the inner drawing is asked, while AUNITS still passes through; this
            // produces a failure in the middle of ReadAngleSettings.
            throw HostError("ANGBASE cannot be read");
        }
        return inner_->ReadSysVar(name);
    }
    void WriteSysVar(const std::string& name, const Variant& value) override {
        inner_->WriteSysVar(name, value);
    }
    void RunCommandString(const std::string& text) override { inner_->RunCommandString(text); }

private:
    DocumentPtr inner_;
};

TEST(HostSteps, AttachingNeedsALoadedDrawing) {
    EmbeddedHost host;
    RecordingDesktop desktop;
    EXPECT_FALSE(IsHostRunning(host));
    EXPECT_THROW(AttachHost(host, desktop), HostError);

    host.LoadDrawing(ReadDrawing());
    // An arbitrary handle, recognised again below in the call that brings the window to the front.
    host.SetMainWindow(42);
    EXPECT_TRUE(IsHostRunning(host));
    const DocumentPtr doc = AttachHost(host, desktop);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(desktop.fronted, std::vector<WindowHandle>{42});
    EXPECT_NE(SharedApplication(), nullptr);
    host.CloseDrawing();
    EXPECT_FALSE(IsHostRunning(host));
}

TEST(HostSteps, EnsureLayerComparesNamesWithoutCase) {
    TestHost t;
    t.doc->FetchLayerTable()->CreateLayer("h_text");
    EnsureLayer(*t.doc, "H_TEXT");
    // The two layers are "0", which the small drawing starts with, and "h_text".
    EXPECT_EQ(t.doc->FetchLayerTable()->CountItems(), 2) << "no new layer";
    EnsureLayer(*t.doc, "H_HEN");
    // Indexes start at 0, so the third layer is item 2.
    EXPECT_EQ(t.doc->FetchLayerTable()->ItemAt(2)->ReadLayerName(), "H_HEN");
    EXPECT_THROW(EnsureLayer(*t.doc, ""), HostError);
}

TEST(HostSteps, TemporarySetsTakeTheNextNumber) {
    TestHost t;
    const SelectionSetsPtr sets = t.doc->FetchSelectionSets();
    sets->CreateSelectionSet("SSTEMP_3");
    sets->CreateSelectionSet("OTHER99");
    sets->CreateSelectionSet("ssTemp_x");
    const SelectionSetPtr next = NewTempSelectionSet(*t.doc);
    // The highest number after the SSTEMP_ prefix is 3, which makes the next one 4. OTHER99 lacks
    // the prefix and ssTemp_x has no number, so neither counts.
    EXPECT_EQ(next->ReadSetName(), "SSTEMP_4");
    {
        TempSelectionSet scoped(*t.doc);
        EXPECT_EQ(scoped->ReadSetName(), "SSTEMP_5");
        // Three sets made by hand, SSTEMP_4 and the scoped SSTEMP_5.
        EXPECT_EQ(sets->CountSets(), 5);
    }
    EXPECT_EQ(sets->CountSets(), 4) << "the scoped set is dropped";
}

TEST(HostSteps, LastEntityId) {
    TestHost t;
    EXPECT_EQ(LastEntityId(*t.doc), 0) << "an empty drawing";
    const LinePtr line = t.Model()->CreateLine(P(0, 0), P(1, 0));
    EXPECT_EQ(LastEntityId(*t.doc), line->ReadObjectId());
    const TextPtr text = t.Model()->CreateText("1", P(0, 0), 1.0);
    EXPECT_EQ(LastEntityId(*t.doc), text->ReadObjectId());
    text->EraseEntity();
    // With the text erased, the line is the last entity again; an erased entity must not be
    // reported.
    EXPECT_EQ(LastEntityId(*t.doc), line->ReadObjectId());
    EXPECT_EQ(t.doc->FetchSelectionSets()->CountSets(), 0) << "its set is dropped";
}

TEST(HostSteps, ExplodeLastInsertOnlyForAReferenceToTheNamedBlock) {
    // Builds a new drawing for each case, since a successful explosion changes it. Both blocks
    // have the same contents, so only the name tells them apart.
    auto make = [] {
        auto drawing = ReadDrawing();
        for (const char* name : {"Velmo_1", "Other"}) {
            dxf::Object& block = drawing->CreateBlock(name, {0, 0, 0});
            drawing->CreateLine(dxf::Space::Block(block), {0, 0, 0}, {10, 0, 0});
            drawing->CreateText(dxf::Space::Block(block), "No.", {1, 1, 0}, 1.0);
        }
        return drawing;
    };
    const struct {
        const char* name;
        const char* lastEntity;  // "line" or a block name
        const char* wanted;
        bool exploded;
    } cases[] = {
        {"the last entity is a line", "line", "Velmo_1", false},
        {"a reference to another block", "Other", "Velmo_1", false},
        {"the name differs in case", "Velmo_1", "VELMO_1", false},
        {"a reference to the block", "Velmo_1", "Velmo_1", true},
    };
    for (const auto& c : cases) {
        auto drawing = make();
        // The line is always drawn first, so a reference, where the case has one, comes last.
        drawing->CreateLine(dxf::Space::Model(), {50, 50, 0}, {60, 60, 0});
        if (std::string(c.lastEntity) != "line") {
            drawing->CreateInsert(dxf::Space::Model(), c.lastEntity, {100, 200, 0});
        }
        TestHost t(std::move(drawing));
        const std::string before = t.Dxf();
        const int entitiesBefore = t.CountModelEntities();
        // A start value that differs from the insertion point, so the comparison below shows that
        // the step filled it in.
        Point3 point{-1, -1, -1};
        EXPECT_EQ(ExplodeLastInsert(*t.doc, c.wanted, point), c.exploded) << c.name;
        if (c.exploded) {
            EXPECT_EQ(point, P(100, 200)) << c.name;
            // The line and the reference make 2 before; 2 - 1 + 2 leaves 3.
            EXPECT_EQ(t.CountModelEntities(), entitiesBefore - 1 + 2)
                << c.name << ": the reference gives way to its two parts";
            const EntityPtr last = t.doc->FetchObjectById(LastEntityId(*t.doc));
            EXPECT_EQ(last->ReadClassName(), "AcDbText");
            // The text sits at (1,1) in a block with base (0,0), so inserting at (100,200) puts it
            // at (101,201). It was the block's second part and stays last.
            EXPECT_EQ(AsText(last)->ReadInsertionPoint(), P(101, 201));
        } else {
            // Comparing the whole DXF text also catches changes that an entity count would miss.
            EXPECT_EQ(t.Dxf(), before) << c.name << ": nothing changes";
        }
        EXPECT_EQ(t.doc->FetchSelectionSets()->CountSets(), 0) << c.name;
    }
}

TEST(HostSteps, ReadAngleSettingsTakesDegreesAndGivesAunitsBack) {
    // ANGBASE 90 degrees (stored in radians) in a drawing that works in grads.
    TestHost t(
        ReadDrawing(DrawingR2000(Tags({"9", "$AUNITS", "70", "     2", "9", "$ANGBASE", "50",
                                       "1.5707963267948966", "9", "$ANGDIR", "70", "     1"}))));
    const std::string before = t.Dxf();
    const AngleSettings settings = ReadAngleSettings(*t.doc);
    // 90 degrees is 100 grads, so a base taken in the drawing's own unit without conversion would
    // miss pi/2. The tolerance allows for rounding.
    EXPECT_NEAR(settings.base, std::numbers::pi / 2, 1e-15);
    EXPECT_EQ(settings.direction, 1);
    EXPECT_EQ(t.doc->ReadSysVar("AUNITS"), Variant(std::int16_t{2}));
    EXPECT_EQ(t.Dxf(), before) << "the header is written back as it was";

    // Wraps the same drawing, so whatever is written to AUNITS through the wrapper shows up in the
    // check on t.doc.
    UnreadableAngleBase failing(t.doc);
    EXPECT_THROW(ReadAngleSettings(failing), HostError);
    EXPECT_EQ(t.doc->ReadSysVar("AUNITS"), Variant(std::int16_t{2}))
        << "AUNITS is given back after a failure too";
}

TEST(HostSteps, SnapGuardRestoresSnapModeOnEveryPath) {
    TestHost t;
    // Snap is switched on first; otherwise a guard that restored nothing would look the same as
    // one that worked.
    t.doc->WriteSysVar("SNAPMODE", Variant(std::int16_t{1}));
    const Variant on(std::int16_t{1});
    const Variant off(std::int16_t{0});
    {
        SnapGuard guard(*t.doc);
        EXPECT_EQ(t.doc->ReadSysVar("SNAPMODE"), off);
    }
    EXPECT_EQ(t.doc->ReadSysVar("SNAPMODE"), on) << "normal end";
    try {
        SnapGuard guard(*t.doc);
        // The queued Escape makes AskPoint throw HostCancelled, and unwinding destroys the guard
        // before the handler runs.
        t.input->PushEscape();
        t.doc->FetchUserInput()->AskPoint(std::nullopt, "pick: ");
    } catch (const HostCancelled&) {
    }
    EXPECT_EQ(t.doc->ReadSysVar("SNAPMODE"), on) << "cancelled pick";
    try {
        SnapGuard guard(*t.doc);
        t.doc->ReadSysVar("NOSUCHVAR");
    } catch (const HostError&) {
    }
    EXPECT_EQ(t.doc->ReadSysVar("SNAPMODE"), on) << "failing host call";
}

TEST(HostSteps, RunCommandAndWaitNeedsAnAttachedHost) {
    TestHost t;
    RecordingDesktop desktop;
    // Cleared because an earlier test in the same process may have left an application attached.
    SharedApplication() = nullptr;
    EXPECT_THROW(RunCommandAndWait(*t.doc, "_LEADER 0,0 1,1\r\r\rN ", 100, desktop), HostError);
    EXPECT_EQ(t.CountModelEntities(), 0) << "the command is not sent";
}

TEST(HostSteps, RunCommandAndWaitReturnsWhenTheCommandHasRun) {
    TestHost t;
    // The three lines close a triangle, and (2,2) lies inside it since 2 + 2 < 10, so the boundary
    // command finds a region.
    t.Model()->CreateLine(P(0, 0), P(10, 0));
    t.Model()->CreateLine(P(10, 0), P(0, 10));
    t.Model()->CreateLine(P(0, 10), P(0, 0));
    RecordingDesktop desktop;
    // Required first: without an attached application RunCommandAndWait throws.
    AttachHost(t.host, desktop);
    const ObjectId before = LastEntityId(*t.doc);
    RunCommandAndWait(*t.doc, "_-BOUNDARY A O P \r2.0000,2.0000\r\r", 100, desktop);
    // A new last id shows that the boundary was already drawn when the call returned.
    EXPECT_NE(LastEntityId(*t.doc), before);
    EXPECT_EQ(desktop.slept, std::vector<int>{100}) << "idle at the first poll";
}

}  // namespace
}  // namespace velmo::embedded::test
