// The drawing window end to end: commands of the tool window answered on the canvas and in the
// command strip, undo and redo, saving, closing.

#include "cli/Velmo.h"
#include "tests/ui/qt/DesktopFixture.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLineF>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QUrl>
#include <QWheelEvent>

#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

namespace velmo::qt::testing {
namespace {

using embedded::InputAnswer;

// Drives the drawing window with synthetic mouse, key, wheel and drop events and judges the result
// by the bytes of saved drawings, the window's state and the message boxes asked for. Handlers
// given to AtPrompts run one after another while a command waits for input, so they are queued
// before the click or RunCommand that starts the command, and the outcome is read after that call
// returns. The answers in windows_ are likewise set before the action that asks. VelmoAuto gives
// the reference bytes by running the command line on the same input file.
class DrawingWindowTest : public DesktopFixture {
protected:
    // What `velmo auto` writes for the example at the same point.
    std::string VelmoAuto() {
        std::ostringstream out;
        std::ostringstream err;
        const std::filesystem::path result = folder_ / "velmo-auto.dxf";
        // EXPECT_EQ rather than ASSERT_EQ, because the fatal form returns without a value and does
        // not compile in a method that returns a string. The text caught in err becomes the
        // failure message.
        EXPECT_EQ(RunVelmo({"auto", drawing_.string(), "--at", "10000,10000", "--number", "1", "-o",
                            result.string()},
                           out, err),
                  kExitDone)
            << err.str();
        return ReadBytes(result);
    }
};

TEST_F(DrawingWindowTest, AutoByAClickGivesWhatTheCommandLineGives) {
    const std::string expected = VelmoAuto();
    // Position 1 pairs with `--number 1` in VelmoAuto. The files are compared byte for byte, so
    // both runs need the same number.
    Form().UpDown4.SetPosition(1);
    PressAutoWithClick();
    EXPECT_TRUE(Form().LastOutcome().done) << Form().LastOutcome().reason;
    EXPECT_TRUE(Window().IsModified());
    EXPECT_TRUE(Window().windowTitle().startsWith("parcel.dxf*"));
    // The prompt with the point clicked, and the command's message, stay in the history.
    const QString history = Window().History().toPlainText();
    EXPECT_TRUE(history.contains(QString::fromUtf8("領域内の１点を指示 : ")))
        << history.toStdString();
    EXPECT_TRUE(history.contains(QString::fromUtf8("点が指示されました"))) << history.toStdString();
    // Comes after the checks of the modified state, because saving clears the star in the title
    // and gives the window its new file name.
    EXPECT_EQ(SavedAs("gui.dxf"), expected);
    EXPECT_FALSE(Window().IsModified());
    EXPECT_TRUE(Window().windowTitle().startsWith("gui.dxf -"));
}

TEST_F(DrawingWindowTest, TypedPointAnswersThePrompt) {
    const std::string expected = VelmoAuto();
    Form().UpDown4.SetPosition(1);
    AtPrompts({[this] {
        // Not a point: the prompt goes on waiting and says how a point is typed.
        QTest::keyClicks(&Window().CommandLine(), "ten,ten");
        QTest::keyClick(&Window().CommandLine(), Qt::Key_Return);
        // A failed ASSERT here leaves the handler, not the test. It also guards the next line,
        // which dereferences Waiting().
        ASSERT_TRUE(session_->Input().Waiting());
        EXPECT_EQ(Window().Prompt().text().toStdString(), session_->Input().Waiting()->prompt);
        // Spaces around both numbers are allowed. The point equals `--at 10000,10000`, so the
        // saved file has to match the command line's.
        QTest::keyClicks(&Window().CommandLine(), " 10000 , 10000 ");
        QTest::keyClick(&Window().CommandLine(), Qt::Key_Return);
    }});
    Form().Button10.Click();
    EXPECT_TRUE(Form().LastOutcome().done) << Form().LastOutcome().reason;
    EXPECT_EQ(SavedAs("gui.dxf"), expected);
}

// Every way of cancelling the prompt, for a command that leaves SNAPMODE as it is (自動) and
// one that turns it off while the user picks (２辺指示): the drawing stays byte for byte and
// SNAPMODE is the user's again.
TEST_F(DrawingWindowTest, CancelledPromptLeavesTheDrawingAsItWas) {
    // Each way of cancelling takes the fixture as its argument, so the table's lambdas capture
    // nothing and can be run for either button.
    const std::vector<std::pair<std::string, std::function<void(DrawingWindowTest&)>>> cancels = {
        {"Esc on the canvas",
         [](DrawingWindowTest& t) { QTest::keyClick(&t.Canvas(), Qt::Key_Escape); }},
        {"Esc in the command line",
         [](DrawingWindowTest& t) {
             // Leaves half an answer in the line, so Esc is tried with text already typed there.
             QTest::keyClicks(&t.Window().CommandLine(), "12");
             QTest::keyClick(&t.Window().CommandLine(), Qt::Key_Escape);
         }},
        {"right click",
         [](DrawingWindowTest& t) {
             const QPoint at = t.At(kInsideLot);
             t.Mouse(QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, at);
             t.Mouse(QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton, at);
         }},
    };
    // The number is the SNAPMODE expected while the prompt waits: 1 for Button10, 0 for Button8.
    const std::vector<std::pair<TButton*, int>> buttons = {{&Form().Button10, 1},
                                                           {&Form().Button8, 0}};
    // Starts from 1, so that Button8's 0 during the prompt is a visible change and the 1 expected
    // afterwards shows that the value was put back.
    Doc()->WriteSysVar("SNAPMODE", Variant(std::int16_t{1}));
    const std::string before = SavedAs("before.dxf");
    for (const auto& [button, snapWhileAsking] : buttons) {
        for (const auto& [name, cancel] : cancels) {
            SCOPED_TRACE(button->Name() + ", " + name);
            // The init captures copy the loop's names, since C++17 does not let a lambda capture a
            // structured binding directly.
            AtPrompts({[this, cancel = cancel, snap = snapWhileAsking] {
                EXPECT_EQ(SnapMode(), snap);
                cancel(*this);
            }});
            button->Click();
            EXPECT_FALSE(Form().LastOutcome().done);
            EXPECT_EQ(SnapMode(), 1);
            EXPECT_FALSE(Window().CanUndo());
            EXPECT_FALSE(Window().IsModified());
            // Nothing is reset between the six rounds, so a change left behind by one cancel would
            // also show in the rounds after it.
            EXPECT_EQ(SavedAs("after.dxf"), before);
            EXPECT_TRUE(Window().Prompt().text().isEmpty());
        }
    }
}

// A click near a corner of the lot gives the corner only when SNAPMODE is on.
TEST_F(DrawingWindowTest, ClickSnapsToAnEndPointOnlyWithSnapMode) {
    for (const int snap : {0, 1}) {
        SCOPED_TRACE(snap);
        Doc()->WriteSysVar("SNAPMODE", Variant(static_cast<std::int16_t>(snap)));
        // Queued first, since AskPoint below waits for its answer. The click lands 3 pixels across
        // and 2 up from the corner, about 3.6 pixels away.
        AtPrompts({[this] { Click(At({24350.0, -1200.0}) + QPoint(3, -2)); }});
        Point3 answered{};
        ASSERT_TRUE(Window().RunCommand(
            [&] { answered = Doc()->FetchUserInput()->AskPoint(std::nullopt, "点を指示 : "); }));
        // Compared exactly on purpose: a snapped answer is the corner's own coordinates, not a
        // point close to it.
        const bool atCorner = answered[0] == 24350.0 && answered[1] == -1200.0;
        EXPECT_EQ(atCorner, snap == 1) << answered[0] << ", " << answered[1];
        // Holds for both values of SNAPMODE. Without snapping the answer is about 3 pixels off in
        // x, well inside the 10 allowed, so a click converted to the wrong place fails even when
        // no snap is expected.
        EXPECT_NEAR(answered[0], 24350.0, 10 * Canvas().View().UnitsPerPixel());
        EXPECT_NEAR(answered[1], -1200.0, 10 * Canvas().View().UnitsPerPixel());
    }
}

// A selection on screen: a click picks the nearest entity and shows it picked; a drag is a
// crossing window (the line it only crosses is selected); Enter ends.
TEST_F(DrawingWindowTest, ClickPicksAndDragSelectsCrossing) {
    const auto model = Doc()->FetchModelSpace();
    // The three lines are laid out for the window dragged below, x 15000 to 17000 and y -9000 to
    // -7000. The second line, at y -8000 from x 12000 to 20000, runs through it with both ends
    // outside; the first stops at x 8000 and the third lies at y -12000.
    const ObjectId picked = model->CreateLine({0, -8000, 0}, {8000, -8000, 0})->ReadObjectId();
    const ObjectId crossed =
        model->CreateLine({12000, -8000, 0}, {20000, -8000, 0})->ReadObjectId();
    model->CreateLine({12000, -12000, 0}, {20000, -12000, 0});  // outside the window
    // Brings the new lines into view before the handlers turn drawing points into screen positions
    // with At.
    Canvas().ZoomExtents();
    // Reads the canvas at each call, so the same lambda serves during the selection and after the
    // command.
    const auto highlighted = [this] {
        std::vector<ObjectId> ids;
        for (const dxf::Object* e : Canvas().Options().highlighted) {
            ids.push_back(static_cast<ObjectId>(e->Id()));
        }
        return ids;
    };
    std::vector<ObjectId> shownPicked;
    AtPrompts({
        [this] {
            Click(At({4000, -8000}) + QPoint(0, 1));
        },  // within the pick box
        [this, &highlighted, &shownPicked] {
            // The highlight is copied at the second prompt, after the click and before the drag,
            // because it is gone once the command ends.
            shownPicked = highlighted();
            Drag(At({15000, -7000}), At({17000, -9000}));
        },
        [this] { QTest::keyClick(&Canvas(), Qt::Key_Return); },
    });
    std::vector<ObjectId> selected;
    ASSERT_TRUE(Window().RunCommand([&] {
        const SelectionSetPtr set = Doc()->FetchSelectionSets()->CreateSelectionSet("PICKS");
        // Does not return until the three handlers have answered: click, drag, Enter. The set is
        // read inside the same command.
        set->PickOnScreen({});
        for (int i = 0; i < set->CountItems(); ++i) {
            selected.push_back(set->ItemAt(i)->ReadObjectId());
        }
    }));
    EXPECT_EQ(shownPicked, std::vector<ObjectId>{picked});
    // The order counts too: the clicked line comes before the one the window crossed.
    EXPECT_EQ(selected, (std::vector<ObjectId>{picked, crossed}));
    EXPECT_TRUE(highlighted().empty()) << "the highlight ends with the command";
}

TEST_F(DrawingWindowTest, UndoAndRedoPutTheDrawingBackByteForByte) {
    const std::string original = SavedAs("original.dxf");
    PressAutoWithClick();
    const std::string result = SavedAs("result.dxf");
    // If the command changed nothing, the comparisons after undo and redo would prove nothing, so
    // the test stops here.
    ASSERT_NE(result, original);
    EXPECT_TRUE(Form().Button7.Enabled());

    // The result has just been saved, so this also shows that a step can be undone after a save.
    ASSERT_TRUE(Window().Undo());
    EXPECT_EQ(SavedAs("undone.dxf"), original);
    EXPECT_FALSE(Window().CanUndo());
    EXPECT_FALSE(Form().Button7.Enabled());
    ASSERT_TRUE(Window().Redo());
    EXPECT_EQ(SavedAs("redone.dxf"), result);
    // One undo gives one redo; a second has nothing to put back and returns false.
    EXPECT_FALSE(Window().Redo());

    // 戻す on the tool window undoes the same step once the user agrees; declined, nothing.
    windows_.answers = {MessageAnswer::No};
    Form().Button7.Click();
    EXPECT_EQ(SavedAs("declined.dxf"), result);
    windows_.answers = {MessageAnswer::Yes};
    Form().Button7.Click();
    EXPECT_TRUE(Form().LastOutcome().done);
    EXPECT_EQ(SavedAs("button7.dxf"), original);
}

TEST_F(DrawingWindowTest, NothingElseRunsOrUndoesWhileAPromptWaits) {
    // Makes a step that could be undone, so the refusal of Undo below comes from the waiting
    // prompt and not from an empty history.
    PressAutoWithClick();
    const std::string result = SavedAs("result.dxf");
    // Starts true and is cleared inside the handler. False at the end shows that the handler got
    // that far and that the refused command was not run later.
    bool ran = true;
    AtPrompts({[&] {
        EXPECT_FALSE(Window().Undo());
        EXPECT_FALSE(Window().Open(drawing_));
        EXPECT_FALSE(Window().RunCommand([&] { ran = true; }));
        ran = false;
        Form().Button7.Click();  // refused without a question
        // Ends the prompt, so that the click on Button10 below can return.
        QTest::keyClick(&Canvas(), Qt::Key_Escape);
    }});
    Form().Button10.Click();
    EXPECT_FALSE(ran);
    EXPECT_TRUE(windows_.messageBoxes.empty());
    EXPECT_EQ(SavedAs("after.dxf"), result);
}

TEST_F(DrawingWindowTest, ClosingDuringAPromptCancelsItThenCloses) {
    bool closed = false;
    QObject::connect(session_.get(), &GuiSession::Closed, [&] { closed = true; });
    const std::string before = ReadBytes(drawing_);
    AtPrompts({[this] { Window().close(); }});
    Form().Button10.Click();
    EXPECT_FALSE(Form().LastOutcome().done);
    // Runs the event loop for a moment after the command has returned, so that events still queued
    // by the close are handled before the checks.
    QTest::qWait(50);
    EXPECT_TRUE(closed);
    EXPECT_FALSE(Window().isVisible());
    EXPECT_TRUE(windows_.messageBoxes.empty()) << "nothing changed, nothing to ask";
    EXPECT_EQ(ReadBytes(drawing_), before);
}

// One row gives the answer to the question, whether close() succeeds, and whether the file on disk
// then holds the changed drawing.
struct CloseCase {
    const char* name;
    MessageAnswer answer;
    bool closes;
    bool saved;
};

class ClosingWithUnsavedChanges : public DrawingWindowTest,
                                  public ::testing::WithParamInterface<CloseCase> {};

TEST_P(ClosingWithUnsavedChanges, AsksSaveDiscardOrCancel) {
    const CloseCase c = GetParam();
    const std::string original = ReadBytes(drawing_);
    PressAutoWithClick();
    // Written from memory instead of through SavedAs, which would clear the unsaved state and with
    // it the question this test is about.
    const std::string result = dxf::WriteDxf(Host().Drawing());
    windows_.answers = {c.answer};
    EXPECT_EQ(Window().close(), c.closes);
    ASSERT_EQ(windows_.messageBoxes.size(), 1u);
    EXPECT_EQ(windows_.messageBoxes[0].buttons, MessageButtons::YesNoCancel);
    // A save goes to the file the drawing came from. For Discard, the window closes and drawing_
    // still equals original; for Save it equals result.
    EXPECT_EQ(ReadBytes(drawing_), c.saved ? result : original);
}

INSTANTIATE_TEST_SUITE_P(Answers, ClosingWithUnsavedChanges,
                         ::testing::Values(CloseCase{"Cancel", MessageAnswer::Cancel, false, false},
                                           CloseCase{"Discard", MessageAnswer::No, true, false},
                                           CloseCase{"Save", MessageAnswer::Yes, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The view moves with the wheel (about the cursor), the middle button (pan) and a double middle
// click (everything); the host's VIEWSIZE, and with it the pick box, follows every move.
TEST_F(DrawingWindowTest, ViewFollowsWheelAndMiddleButtonAndVIEWSIZEFollowsTheView) {
    const auto viewSize = [this] { return Doc()->ReadSysVar("VIEWSIZE").ToDouble(); };
    const double whole = Canvas().View().ViewHeight();
    EXPECT_DOUBLE_EQ(viewSize(), whole);

    const QPoint cursor = At(kInsideLot);
    // The drawing point under the cursor before any move. shownAt converts this same point with
    // the current view, so its screen position tells how the view moved.
    const embedded::PlanePoint under = Canvas().View().ToDrawing(QPointF(cursor));
    const auto shownAt = [&] { return Canvas().View().ToScreen(under); };
    // An angle delta of 240 is two notches of an ordinary wheel, 120 each. Turning it forward
    // zooms in, so the view height shrinks.
    QWheelEvent wheel(QPointF(cursor), QPointF(Canvas().mapToGlobal(cursor)), QPoint(),
                      QPoint(0, 240), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&Canvas(), &wheel);
    EXPECT_LT(Canvas().View().ViewHeight(), whole);
    EXPECT_DOUBLE_EQ(viewSize(), Canvas().View().ViewHeight());
    EXPECT_LT(QLineF(shownAt(), QPointF(cursor)).length(), 1e-6) << "the point stays put";

    const QPoint moved = cursor + QPoint(40, -30);
    Mouse(QEvent::MouseButtonPress, Qt::MiddleButton, Qt::MiddleButton, cursor);
    // A move event names no button of its own; the held middle button is in the second set. The
    // pan is 40 pixels right and 30 up.
    Mouse(QEvent::MouseMove, Qt::NoButton, Qt::MiddleButton, moved);
    Mouse(QEvent::MouseButtonRelease, Qt::MiddleButton, Qt::NoButton, moved);
    EXPECT_LT(QLineF(shownAt(), QPointF(moved)).length(), 1e-6) << "the drawing follows";

    Mouse(QEvent::MouseButtonDblClick, Qt::MiddleButton, Qt::MiddleButton, cursor);
    EXPECT_DOUBLE_EQ(Canvas().View().ViewHeight(), whole);
    EXPECT_DOUBLE_EQ(viewSize(), whole);
}

TEST_F(DrawingWindowTest, DroppedDrawingIsOpened) {
    // The upper-case extension checks that a drawing is recognised whatever the case of its
    // extension.
    const std::filesystem::path other = folder_ / "other.DXF";
    std::filesystem::copy_file(drawing_, other);
    for (const auto& [file, opened] :
         {std::pair{folder_ / "notes.txt", false}, std::pair{other, true}}) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(file.string()))});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        // Qt delivers a drop after the drag has been accepted on entry. Here both events are sent
        // by hand, so acceptance is checked first and the drop is sent for the drawing alone.
        QApplication::sendEvent(&Window(), &enter);
        EXPECT_EQ(enter.isAccepted(), opened) << file;
        if (opened) {
            QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&Window(), &drop);
            EXPECT_EQ(Window().File(), other);
        }
    }
}

TEST_F(DrawingWindowTest, FailedSaveShowsTheErrorAndLeavesTheDrawingUnsaved) {
    PressAutoWithClick();
    // A folder that is a file: no one can write there, not even root.
    WriteBytes(folder_ / "plain", "not a folder");
    EXPECT_FALSE(Window().SaveAs(folder_ / "plain" / "out.dxf"));
    ASSERT_EQ(windows_.messageBoxes.size(), 1u);
    EXPECT_EQ(windows_.messageBoxes[0].icon, MessageIcon::Error);
    // The window keeps its old file name, so a failed save does not redirect the next one.
    EXPECT_EQ(Window().File(), drawing_);
    EXPECT_TRUE(Window().IsModified());
}

TEST_F(DrawingWindowTest, SaveIntoAReadOnlyFolderKeepsTheOldFile) {
    PressAutoWithClick();
    const std::filesystem::path locked = folder_ / "locked";
    std::filesystem::create_directory(locked);
    // The old bytes differ from the changed drawing in memory, so a replaced or half-written file
    // would be noticed at the end.
    const std::string old = ReadBytes(drawing_);
    WriteBytes(locked / "parcel.dxf", old);
    ASSERT_EQ(chmod(locked.c_str(), 0555), 0);
    // Asks the system whether the folder is writable after all, because root is not held by the
    // mode bits. The mode is put back before skipping, so the folder can be cleaned up.
    if (access(locked.c_str(), W_OK) == 0) {
        chmod(locked.c_str(), 0755);
        GTEST_SKIP() << "this user writes into read-only folders (root)";
    }
    windows_.messageBoxes.clear();
    EXPECT_FALSE(Window().SaveAs(locked / "parcel.dxf"));
    // Put back before the ASSERT below, which could leave the test with the folder still locked.
    chmod(locked.c_str(), 0755);
    ASSERT_EQ(windows_.messageBoxes.size(), 1u);
    EXPECT_EQ(windows_.messageBoxes[0].icon, MessageIcon::Error);
    EXPECT_EQ(ReadBytes(locked / "parcel.dxf"), old);
}

TEST_F(DrawingWindowTest, UnreadableDrawingIsReportedAndTheCurrentOneStays) {
    PressAutoWithClick();
    // Taken from memory, since SavedAs would leave nothing unsaved and the first of the two
    // questions counted below would not come.
    const std::string current = dxf::WriteDxf(Host().Drawing());
    // Group code 10 is the x coordinate of the line's start, so text in its place cannot be read
    // as a number.
    WriteBytes(folder_ / "broken.dxf", "0\nSECTION\n2\nENTITIES\n0\nLINE\n10\nnot a number\n");
    windows_.answers = {MessageAnswer::No};  // the unsaved changes may go
    EXPECT_FALSE(Window().Open(folder_ / "broken.dxf"));
    // Box 0 asks about the unsaved changes and box 1 reports the error. Even after the user gives
    // the changes up, the current drawing and its undo step stay until another one has been read.
    ASSERT_EQ(windows_.messageBoxes.size(), 2u);
    EXPECT_EQ(windows_.messageBoxes[1].icon, MessageIcon::Error);
    EXPECT_EQ(dxf::WriteDxf(Host().Drawing()), current);
    EXPECT_EQ(Window().File(), drawing_);
    EXPECT_TRUE(Window().CanUndo());
}

}  // namespace
}  // namespace velmo::qt::testing
