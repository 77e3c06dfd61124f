// The tool window's widgets against the form's controls: what they show, where they sit, and
// what the user's clicks and keys do to the model.

#include "app/RecordingWindowSystem.h"
#include "app/TForm1.h"
#include "ui/qt/ToolWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

namespace velmo::qt {
namespace {

// Model texts are UTF-8 in std::string, and fromStdString decodes them as UTF-8, so Japanese
// captions compare equal to what Qt returns.
QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// Every control below `root`, parents before children.
void ForEachControl(TWinControl& root, const std::function<void(TControl&)>& visit) {
    // `root` itself is not handed to `visit`; for the form the walk starts with its direct
    // children.
    for (TControl* child : root.Controls()) {
        visit(*child);
        // A control that is not a TWinControl has no Controls() to walk, which ends the descent at
        // that leaf.
        if (auto* inner = dynamic_cast<TWinControl*>(child)) {
            ForEachControl(*inner, visit);
        }
    }
}

// Gives each test its own form and a view built on it. FormCreate runs first, so the view here
// starts from a finished model and has to read its state; later changes reach it through the
// model. The window is not shown by the fixture: tests that need focus or mouse input call
// ShowTab, others read the widgets unshown.
class ToolWindowTest : public ::testing::Test {
protected:
    ToolWindowTest() {
        // The path is set before FormCreate, so whatever the form derives from it stays inside a
        // temporary folder that is removed with the test.
        windows.programPath = std::filesystem::path(folder.path().toStdString()) / "velmo";
        form.FormCreate(form);
        // The null parent stands for running without a drawing window, which decides the
        // stay-on-top flag tested below.
        view = std::make_unique<ToolWindow>(form, nullptr);
    }

    template <typename W>
    W* Widget(const TControl& control) {
        // ASSERT_ macros need a function returning void, so a missing or differently typed widget
        // is recorded as a failure here and null goes back to the caller.
        auto* widget = qobject_cast<W*>(view->WidgetOf(control));
        EXPECT_NE(widget, nullptr) << control.Name();
        return widget;
    }

    // Shows the window with the tab of `sheet` in front and gives it the focus.
    void ShowTab(TTabSheet& sheet) {
        // The tab index is the sheet's position in Pages(), found by address. A sheet that is not
        // among the pages would leave the current tab as it is.
        const auto pages = form.PageControl1.Pages();
        for (std::size_t i = 0; i < pages.size(); ++i) {
            if (pages[i] == &sheet) {
                view->Tabs()->setCurrentIndex(static_cast<int>(i));
            }
        }
        view->show();
        view->activateWindow();
        // Keyboard focus works only in an active window, and activation arrives through events, so
        // this waits for it. A failed ASSERT leaves this helper, not the test that called it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    }

    // The order of these members matters: they are destroyed from the last to the first, so the
    // view goes while the form still exists, and the form goes before the window system it was
    // given.
    QTemporaryDir folder;
    RecordingWindowSystem windows;
    TForm1 form{windows};
    std::unique_ptr<ToolWindow> view;
};

// Walks the whole control tree and compares each widget with its control, so a control added to
// the form is covered without touching this test. The window is not shown, which is why visibility
// is asked with isVisibleTo.
TEST_F(ToolWindowTest, EveryControlHasAWidgetAtItsDesignedPlaceWithItsTextsAndState) {
    ForEachControl(form, [this](TControl& control) {
        SCOPED_TRACE(control.Name());
        QWidget* widget = view->WidgetOf(control);
        // Inside the lambda a failed ASSERT returns from this visit, and the walk goes on with the
        // next control.
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->toolTip(), Q(control.Hint()));
        bool enabled = true;
        // Qt reports a widget as disabled when an ancestor is disabled, while the model's flag
        // belongs to one control. The expected value therefore combines the flags up to the form:
        // an enabled button in a disabled group box must come out disabled.
        for (const TControl* c = &control; c != nullptr; c = c->Parent()) {
            enabled = enabled && c->Enabled();
        }
        EXPECT_EQ(widget->isEnabled(), enabled);
        // Tab sheets are left out because QTabWidget sizes its pages and shows or hides them
        // itself.
        if (dynamic_cast<TTabSheet*>(&control) == nullptr) {
            EXPECT_EQ(widget->geometry(),
                      QRect(control.Left(), control.Top(), control.Width(), control.Height()));
            EXPECT_EQ(widget->isVisibleTo(widget->parentWidget()),
                      control.Visible() && !control.ClippedByParent());
        }
        // The edit is recognised by its model type, the others by widget type. QAbstractButton
        // comes early because it covers push buttons, check boxes and radio buttons at once.
        if (auto* edit = dynamic_cast<TEdit*>(&control)) {
            auto* line = qobject_cast<QLineEdit*>(widget);
            ASSERT_NE(line, nullptr);
            EXPECT_EQ(line->text(), Q(edit->Text()));
            EXPECT_EQ(line->isReadOnly(), edit->ReadOnly());
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            EXPECT_EQ(button->text(), Q(control.Caption()));
        } else if (auto* label = qobject_cast<QLabel*>(widget);
                   label != nullptr && dynamic_cast<TImage*>(&control) == nullptr) {
            // Images are excluded above because a QLabel can also carry a picture, and then it has
            // no caption to compare.
            EXPECT_EQ(label->text(), Q(control.Caption()));
        } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
            EXPECT_EQ(group->title(), Q(control.Caption()));
        }
        // This is a second chain because check boxes and radio buttons have already gone through
        // the button branch for their text.
        if (auto* box = dynamic_cast<TCheckBox*>(&control)) {
            EXPECT_EQ(qobject_cast<QCheckBox*>(widget)->isChecked(), box->Checked());
        } else if (auto* radio = dynamic_cast<TRadioButton*>(&control)) {
            EXPECT_EQ(qobject_cast<QRadioButton*>(widget)->isChecked(), radio->Checked());
        }
    });
}

// The tab pages Qt makes hold what the model puts on the tab sheets.
TEST_F(ToolWindowTest, EveryShownWidgetLiesInsideItsParentWidget) {
    // The tab widget gives its pages their size when it is laid out, so the window has to be shown
    // before parent rectangles mean anything.
    view->show();
    ForEachControl(form, [this](TControl& control) {
        QWidget* widget = view->WidgetOf(control);
        // Hidden and clipped controls may lie outside their parent, and a tab sheet's place is the
        // tab widget's business.
        if (control.Visible() && !control.ClippedByParent() &&
            dynamic_cast<TTabSheet*>(&control) == nullptr) {
            SCOPED_TRACE(control.Name());
            // geometry() is in the parent's coordinates and the parent's rect() starts at 0,0, so
            // the two compare without mapping.
            EXPECT_TRUE(widget->parentWidget()->rect().contains(widget->geometry()))
                << widget->parentWidget()->size().width() << "x"
                << widget->parentWidget()->size().height();
        }
    });
}

// Literal expectations next to the generic walk above: that one compares view and model and would
// pass if both held the same wrong text.
TEST_F(ToolWindowTest, CaptionsHintsAndPlacesOfSomeControls) {
    struct Case {
        const TControl& control;
        const char* caption;
        const char* hint;
        QRect bounds;  // empty: not checked
    };
    const Case cases[] = {
        {form.RadioGroup1, "求積", "", QRect(4, 4, 57, 71)},
        {form.GroupBox5, "一括処理", "", QRect()},
        {form.Button12, "分割", "閉鎖領域内を１点指示すると、三角形に自動分割", QRect()},
        {form.Button13, "群選択", "分割された線分をすべて選ぶと、三角形群を取得し、長さを記入",
         QRect()},
        {form.Button10, "自動", "閉鎖領域内を１点指示すると、自動分割後、長さ、番号を記入",
         QRect()},
        {form.Button8, "２辺指示", "線分を２本選ぶと、他の１辺を作成し、長さを記入", QRect()},
        {form.Button6, "１点指示", "三角形内の１点を指示すると、長さを記入", QRect()},
        {form.Button3, "作成", "求積表を作成する基点（左上）を指示", QRect()},
        {form.Button4, "最大", "図面内の番号の最大値を得る", QRect()},
        {form.CheckBox2, "全ﾃﾞｰﾀｰ", "ﾁｪｯｸを外した時は、番号を選択", QRect()},
        {form.CheckBox4, "現在の文字スタイルで作成", "", QRect()},
        {form.GroupBox3, "基準線から三角形を作成", "", QRect()},
        {form.Button2, "文字回転", "文字を回転", QRect()},
        {form.Button5, "番号移動", "番号の文字と円を選んで移動", QRect()},
        {form.Button11, "長さ記入", "線分に長さを記入", QRect()},
        {form.Label14, "for AuoCAD 2021～2023", "", QRect()},
        {form.PageControl1, "", "", QRect(0, 0, 185, 263)},
        {form.GroupBox7, "", "", QRect(4, 0, 169, 71)},
        {form.Image3, "", "", QRect(140, 2, 31, 26)},
        {form.Image1, "", "", QRect(6, 8, 37, 31)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control.Name());
        QWidget* widget = view->WidgetOf(c.control);
        ASSERT_NE(widget, nullptr);
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            EXPECT_EQ(button->text(), QString::fromUtf8(c.caption));
        } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
            EXPECT_EQ(group->title(), QString::fromUtf8(c.caption));
        } else if (auto* label = qobject_cast<QLabel*>(widget); label && *c.caption != '\0') {
            // An empty caption is skipped for labels, which lets the images through, but it is
            // compared for group boxes: GroupBox7 must have no title. PageControl1 matches none of
            // the three types, so just its hint and bounds count.
            EXPECT_EQ(label->text(), QString::fromUtf8(c.caption));
        }
        EXPECT_EQ(widget->toolTip(), QString::fromUtf8(c.hint));
        if (!c.bounds.isEmpty()) {
            EXPECT_EQ(widget->geometry(), c.bounds);
        }
    }
}

TEST_F(ToolWindowTest, WindowTitleSizeAndFont) {
    EXPECT_EQ(view->windowTitle(), QStringLiteral("■ Voza23_Velmo 2023. 2.10"));
    EXPECT_EQ(view->size(), QSize(185, 266));
    // Equal minimum and maximum sizes are how a Qt window is fixed at one size.
    EXPECT_EQ(view->minimumSize(), view->maximumSize()) << "not resizable";
    EXPECT_TRUE(view->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(view->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(view->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) << "no drawing window";
    // Font sizes are set in pixels, not points, so that the text keeps its proportion to the fixed
    // pixel layout; pixelSize() would return -1 for a font set in points.
    EXPECT_EQ(view->font().pixelSize(), 12);
    // The family can be checked just where this font is installed, so other machines skip it.
    if (QFontDatabase::families().contains(QStringLiteral("IPAPGothic"))) {
        EXPECT_EQ(view->font().family(), QStringLiteral("IPAPGothic"));
    }
    EXPECT_EQ(view->WidgetOf(form.Edit16)->font().pixelSize(), 16);
    EXPECT_TRUE(view->WidgetOf(form.Edit16)->font().bold());
    EXPECT_EQ(view->WidgetOf(form.Label24)->font().pixelSize(), 13);
    EXPECT_TRUE(view->WidgetOf(form.Edit1)->font().bold());
    EXPECT_FALSE(view->WidgetOf(form.Edit13)->font().bold());
}

TEST_F(ToolWindowTest, WithADrawingWindowItStaysAboveItAsItsOwnWindow) {
    // `drawing` must be declared before `owned`. The tool window is then destroyed first and
    // leaves its parent's child list; the other way round the parent would delete an object that
    // lives on the stack.
    QWidget drawing;
    ToolWindow owned(form, &drawing);
    EXPECT_TRUE(owned.isWindow());
    EXPECT_EQ(owned.parentWidget(), &drawing);
    // A window with a parent is kept above that parent by the window system, so it need not float
    // over every other program.
    EXPECT_FALSE(owned.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

TEST_F(ToolWindowTest, TabsInOrderWithTheirCaptions) {
    QTabWidget* tabs = view->Tabs();
    // The page order does not follow the sheet names: TabSheet2 is first and TabSheet1 last. The
    // spaces in the captions are part of the expected text.
    ASSERT_EQ(tabs->count(), 4);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral(" ﾍﾞﾙﾓ "));
    EXPECT_EQ(tabs->tabText(1), QStringLiteral(" 設定1"));
    EXPECT_EQ(tabs->tabText(2), QStringLiteral(" 設定2"));
    EXPECT_EQ(tabs->tabText(3), QStringLiteral(" ﾂｰﾙ"));
    EXPECT_EQ(tabs->widget(0), view->WidgetOf(form.TabSheet2));
    EXPECT_EQ(tabs->widget(3), view->WidgetOf(form.TabSheet1));
    EXPECT_EQ(tabs->currentIndex(), 0);

    tabs->setCurrentIndex(2);
    EXPECT_EQ(form.PageControl1.ActivePageIndex(), 2) << "the user's tab goes to the model";
    form.PageControl1.SetActivePageIndex(3);
    EXPECT_EQ(tabs->currentIndex(), 3) << "the model's page comes to the front";
}

// Every caption fits its widget in the window's font, and the four tabs fit on one line.
TEST_F(ToolWindowTest, CaptionsFitTheirWidgets) {
    ForEachControl(form, [this](TControl& control) {
        QWidget* widget = view->WidgetOf(control);
        // What the user cannot see need not fit, and tab captions are measured on the tab bar at
        // the end.
        if (control.Caption().empty() || !control.Visible() || control.ClippedByParent() ||
            dynamic_cast<TTabSheet*>(&control) != nullptr) {
            return;
        }
        SCOPED_TRACE(control.Name());
        const int text = QFontMetrics(widget->font()).horizontalAdvance(Q(control.Caption()));
        if (qobject_cast<QPushButton*>(widget) != nullptr) {
            EXPECT_LE(text + 4, widget->width());
        } else if (qobject_cast<QCheckBox*>(widget) != nullptr ||
                   qobject_cast<QRadioButton*>(widget) != nullptr) {
            // The size hint counts the indicator and its gap as well as the text, which the bare
            // text width would miss.
            EXPECT_LE(widget->sizeHint().width(), widget->width());
        } else if (qobject_cast<QGroupBox*>(widget) != nullptr) {
            // The frame needs room beside the title: a box 57 pixels wide can take a title of at
            // most 41.
            EXPECT_LE(text + 16, widget->width());
        } else if (qobject_cast<QLabel*>(widget) != nullptr) {
            EXPECT_LE(text, widget->width());
            // One pixel of excess height is tolerated for labels.
            EXPECT_LE(QFontMetrics(widget->font()).height(), widget->height() + 1);
        }
    });
    const QTabBar* bar = view->Tabs()->tabBar();
    // If the bar wanted more than the tab widget's width, Qt would bring in scroll buttons or
    // shorten the captions.
    EXPECT_LE(bar->sizeHint().width(), view->Tabs()->width());
    for (int i = 0; i < bar->count(); ++i) {
        EXPECT_LE(QFontMetrics(bar->font()).horizontalAdvance(bar->tabText(i)),
                  bar->tabRect(i).width());
    }
}

TEST_F(ToolWindowTest, UpDownArrowsStepTheModelAndItsEdit) {
    ShowTab(form.TabSheet2);
    auto* arrows = view->WidgetOf(form.UpDown4);
    const auto buttons = arrows->findChildren<QToolButton*>();
    ASSERT_EQ(buttons.size(), 2);
    // The two buttons are told apart by their arrow, since the order findChildren returns them in
    // says nothing about which is on top.
    QToolButton* up = buttons[0]->arrowType() == Qt::UpArrow ? buttons[0] : buttons[1];
    QToolButton* down = up == buttons[0] ? buttons[1] : buttons[0];
    EXPECT_LT(up->y(), down->y()) << "up above down";

    // The position starts at 1: one step up gives 2, the first step down gives 1, and the second
    // has nowhere to go.
    QTest::mouseClick(up, Qt::LeftButton);
    EXPECT_EQ(form.UpDown4.Position(), 2);
    EXPECT_EQ(Widget<QLineEdit>(form.Edit16)->text(), QStringLiteral("2"));
    QTest::mouseClick(down, Qt::LeftButton);
    QTest::mouseClick(down, Qt::LeftButton);
    EXPECT_EQ(form.UpDown4.Position(), 1) << "stays at the bottom of the range";
    EXPECT_EQ(Widget<QLineEdit>(form.Edit16)->text(), QStringLiteral("1"));

    // An up-down whose associate is hidden: its click handler writes the shown edit.
    ShowTab(form.TabSheet3);
    const auto scale = view->WidgetOf(form.UpDown3)->findChildren<QToolButton*>();
    QToolButton* scaleDown = scale[0]->arrowType() == Qt::DownArrow ? scale[0] : scale[1];
    QTest::mouseClick(scaleDown, Qt::LeftButton);
    // The edit starts at 1000, and one step down divides it by ten.
    EXPECT_EQ(Widget<QLineEdit>(form.Edit8)->text(), QStringLiteral("100"));
    EXPECT_FALSE(view->WidgetOf(form.Edit23)->isVisibleTo(view.get()));
}

TEST_F(ToolWindowTest, ChoosingTheBaseHeightMethodRenamesTheTabAndSwapsTheWidthEdits) {
    ShowTab(form.TabSheet2);
    const auto items = view->WidgetOf(form.RadioGroup1)->findChildren<QRadioButton*>();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->text(), QStringLiteral("ﾍﾞﾙﾓ"));
    EXPECT_EQ(items[1]->text(), QStringLiteral("三斜"));
    EXPECT_TRUE(items[0]->isChecked());

    // One click has to travel through the model: the item index changes, the form's handler
    // renames the first tab and switches the two width edits, and the view shows the result.
    QTest::mouseClick(items[1], Qt::LeftButton);
    EXPECT_EQ(form.RadioGroup1.ItemIndex(), 1);
    EXPECT_FALSE(items[0]->isChecked());
    EXPECT_TRUE(items[1]->isChecked());
    EXPECT_EQ(view->Tabs()->tabText(0), QStringLiteral(" 三斜"));
    EXPECT_TRUE(view->WidgetOf(form.Edit20)->isEnabled());
    EXPECT_FALSE(view->WidgetOf(form.Edit11)->isEnabled());

    QTest::mouseClick(items[1], Qt::LeftButton);
    EXPECT_TRUE(items[1]->isChecked()) << "a second click on the chosen item keeps it";
    QTest::mouseClick(items[0], Qt::LeftButton);
    // The caption set by the handler has no trailing space, unlike the designed caption the tab
    // starts with.
    EXPECT_EQ(view->Tabs()->tabText(0), QStringLiteral(" ﾍﾞﾙﾓ"));
    EXPECT_FALSE(view->WidgetOf(form.Edit20)->isEnabled());
    EXPECT_TRUE(view->WidgetOf(form.Edit11)->isEnabled());
}

TEST_F(ToolWindowTest, RadioButtonsOfOneGroupExcludeEachOther) {
    ShowTab(form.TabSheet3);
    QTest::mouseClick(Widget<QRadioButton>(form.RadioButton1), Qt::LeftButton);
    EXPECT_EQ(form.LengthRounding().mode, 0);
    EXPECT_TRUE(Widget<QRadioButton>(form.RadioButton1)->isChecked());
    EXPECT_FALSE(Widget<QRadioButton>(form.RadioButton2)->isChecked());
    // RadioButton5 sits in the other rounding group, so exclusion has to stop at the group's
    // border.
    EXPECT_TRUE(Widget<QRadioButton>(form.RadioButton5)->isChecked()) << "other group untouched";

    QTest::mouseClick(Widget<QRadioButton>(form.RadioButton1), Qt::LeftButton);
    EXPECT_TRUE(Widget<QRadioButton>(form.RadioButton1)->isChecked())
        << "clicking the checked button leaves it checked";
}

TEST_F(ToolWindowTest, UncheckingTheArrowBoxDisablesTheArrowSize) {
    ShowTab(form.TabSheet1);
    auto* arrow = Widget<QCheckBox>(form.CheckBox3);
    // The box starts checked, so the first click clears it and the second sets it again.
    QTest::mouseClick(arrow, Qt::LeftButton);
    EXPECT_FALSE(form.CheckBox3.Checked());
    EXPECT_FALSE(arrow->isChecked());
    EXPECT_FALSE(view->WidgetOf(form.Edit14)->isEnabled());
    QTest::mouseClick(arrow, Qt::LeftButton);
    EXPECT_TRUE(view->WidgetOf(form.Edit14)->isEnabled());
}

TEST_F(ToolWindowTest, EnterInTheSideEditsMovesTheFocusWithoutTyping) {
    ShowTab(form.TabSheet1);
    auto* sideA = Widget<QLineEdit>(form.Edit1);
    sideA->setFocus();
    // Focus changes are delivered as events, so this polls instead of checking once.
    QTRY_VERIFY(sideA->hasFocus());
    EXPECT_EQ(form.FocusedControl(), &form.Edit1) << "the user's focus goes to the model";

    // Key_Return is the main key and Key_Enter the one on the number pad; the two steps of this
    // test cover one each. The unchanged texts 8.0 and 10.0 show that neither key was typed into
    // the edit.
    QTest::keyClick(sideA, Qt::Key_Return);
    EXPECT_EQ(form.FocusedControl(), &form.Edit2);
    EXPECT_TRUE(view->WidgetOf(form.Edit2)->hasFocus());
    EXPECT_EQ(sideA->text(), QStringLiteral("8.0"));

    int presses = 0;
    // Replaces the form's handler with a counter, so a press would be seen without starting the
    // real command.
    form.Button1.OnClick = [&](TObject&) { ++presses; };
    QTest::keyClick(view->WidgetOf(form.Edit2), Qt::Key_Enter);
    EXPECT_TRUE(view->WidgetOf(form.Button1)->hasFocus());
    EXPECT_EQ(presses, 0) << "Enter moves to 基準線 without pressing it";
    EXPECT_EQ(Widget<QLineEdit>(form.Edit2)->text(), QStringLiteral("10.0"));
}

TEST_F(ToolWindowTest, TypingGoesToTheModelAndReadOnlyEditsRefuseIt) {
    ShowTab(form.TabSheet1);
    auto* angle = Widget<QLineEdit>(form.Edit13);
    angle->setFocus();
    // With the old text selected the first key replaces it; otherwise 90.5 would be inserted into
    // what is there.
    angle->selectAll();
    QTest::keyClicks(angle, "90.5");
    EXPECT_EQ(form.Edit13.Text(), "90.5");

    ShowTab(form.TabSheet3);
    auto* scale = Widget<QLineEdit>(form.Edit8);
    scale->setFocus();
    // The refused key must leave both sides alone: the model's text and the line edit still read
    // 1000.
    QTest::keyClicks(scale, "7");
    EXPECT_EQ(form.Edit8.Text(), "1000");
    EXPECT_EQ(scale->text(), QStringLiteral("1000"));
}

TEST_F(ToolWindowTest, ModelChangesShowAndAreNoLongerFollowedOnceTheViewIsGone) {
    form.Button9.SetEnabled(true);
    EXPECT_TRUE(view->WidgetOf(form.Button9)->isEnabled());
    form.Edit12.SetText("MOJI");
    EXPECT_EQ(Widget<QLineEdit>(form.Edit12)->text(), QStringLiteral("MOJI"));
    form.CheckBox2.SetChecked(false);
    EXPECT_FALSE(Widget<QCheckBox>(form.CheckBox2)->isChecked());
    form.SetCaption("title");
    EXPECT_EQ(view->windowTitle(), QStringLiteral("title"));

    // The form outlives the view here. The view has to stop listening when it is destroyed, or the
    // calls below would reach deleted widgets; the test has no expectations after this point
    // because getting through them is the check.
    view.reset();
    form.Button9.SetEnabled(false);
    form.Edit12.SetText("H_TEXT");
    form.FocusControl(form.Edit1);
}

TEST_F(ToolWindowTest, ACommandButtonIsIgnoredWhileACommandRuns) {
    ShowTab(form.TabSheet2);
    auto* button = Widget<QPushButton>(form.Button4);
    int runs = 0;
    // mouseClick runs the handler before it returns, so the clicks made in here arrive while the
    // outer command is still on the stack, as they would during a pick. Were one of them accepted,
    // `runs` would end above 1.
    form.Button4.OnClick = [&](TObject&) {
        ++runs;
        EXPECT_TRUE(view->CommandRunning());
        // The user presses a command button while this one waits for a pick.
        QTest::mouseClick(Widget<QPushButton>(form.Button3), Qt::LeftButton);
        QTest::mouseClick(button, Qt::LeftButton);
        // close() returns false when the window refuses its close event.
        EXPECT_FALSE(view->close()) << "the window stays while a command runs";
    };
    form.Button3.OnClick = [&](TObject&) { ++runs; };
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(view->CommandRunning());
    QTest::mouseClick(Widget<QPushButton>(form.Button3), Qt::LeftButton);
    EXPECT_EQ(runs, 2) << "the next command runs once the first has ended";
}

TEST_F(ToolWindowTest, AnErrorEscapingACommandGoesToTheErrorBox) {
    std::string shown;
    view->SetErrorBox([&](const std::string& text) { shown = text; });
    // Qt does not support exceptions passing through its event handling, so the view has to catch
    // this one before the click returns to Qt, and must clear its running state on that path too.
    form.Button4.OnClick = [](TObject&) { throw std::runtime_error("broken"); };
    ShowTab(form.TabSheet2);
    QTest::mouseClick(Widget<QPushButton>(form.Button4), Qt::LeftButton);
    EXPECT_EQ(shown, "broken");
    EXPECT_FALSE(view->CommandRunning());
}

// Pictures of the four tabs, for looking at: saved where VELMO_TOOL_WINDOW_PICTURES says.
TEST_F(ToolWindowTest, EveryTabRenders) {
    view->show();
    // Without the variable nothing is written, but each tab is still rendered and its size
    // checked.
    const char* folderName = std::getenv("VELMO_TOOL_WINDOW_PICTURES");
    for (int i = 0; i < view->Tabs()->count(); ++i) {
        view->Tabs()->setCurrentIndex(i);
        const QPixmap picture = view->grab();
        // A pixmap's size counts device pixels, so this equals the window size at a device pixel
        // ratio of 1.
        EXPECT_EQ(picture.size(), QSize(185, 266));
        if (folderName != nullptr) {
            picture.save(QStringLiteral("%1/tool-window-%2.png").arg(folderName).arg(i));
            // A threefold copy, 555 by 798, makes single pixels easy to see. save() does not
            // create the folder, so it has to exist.
            picture.scaled(picture.size() * 3)
                .save(QStringLiteral("%1/tool-window-%2-x3.png").arg(folderName).arg(i));
        }
    }
}

}  // namespace
}  // namespace velmo::qt
