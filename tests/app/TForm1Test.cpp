/*
 * Starts the main window and checks it through its public controls: first the designed state, then
 * how clicks, spins, key presses and focus moves carry from one control to others. Each test calls
 * Start() for its form, drives or reads the controls, and compares texts, states or the rounding
 * settings with fixed values. The behaviour tests build on the starting values that the
 * designed-state tests pin, so changing a default in the form can fail both kinds. One test also
 * calls Restart() to see what a second window takes over from the first.
 */
#include "app/TForm1.h"

#include "FormFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace velmo {
namespace {

using testing::FindControl;
using testing::FormFixture;
using testing::ShownText;

// Adds nothing to FormFixture and only names the suite. gtest builds a new fixture object for each
// TEST_F, so members such as `windows` start afresh every time.
class WindowTest : public FormFixture {};

TEST_F(WindowTest, FreshStartWithoutSettingsFile) {
    TForm1& f = Start();
    EXPECT_EQ(f.PageControl1.ActivePage(), &f.TabSheet2);
    EXPECT_EQ(windows.place.left, 589);
    EXPECT_EQ(windows.place.top, 336);
    // Both texts are ten to the power of a spin position. UpDown3 and UpDown5 start at 3, so both
    // edits read 1000.
    EXPECT_EQ(f.Edit8.Text(), "1000");
    EXPECT_EQ(f.Edit17.Text(), "1000");
    // The digits are the starting positions of UpDown2, UpDown6 and UpDown1, which DesignedStates
    // pins as 2, 4 and 2.
    EXPECT_EQ(f.LengthRounding().digits, 2);
    EXPECT_EQ(f.AreaRounding().digits, 4);
    EXPECT_EQ(f.TotalRounding().digits, 2);
    for (const RoundingSetting& r : {f.LengthRounding(), f.AreaRounding(), f.TotalRounding()}) {
        // Mode counts the radio buttons of a group from 0, so 1 is the middle one checked in the
        // next loop.
        EXPECT_EQ(r.mode, 1);
    }
    // The captions of these three are checked here, which is why the large table in the next test
    // has no rows for them.
    for (const TRadioButton* middle : {&f.RadioButton2, &f.RadioButton5, &f.RadioButton8}) {
        EXPECT_TRUE(middle->Checked()) << middle->Name();
        EXPECT_EQ(middle->Caption(), "四捨");
    }
    EXPECT_EQ(f.Edit14.Text(), "400") << "the designed text stays without a file";
    // A missing settings file is an ordinary first start, not an error to report to the user.
    EXPECT_TRUE(windows.errorBoxes.empty());
    EXPECT_FALSE(std::filesystem::exists(IniPath())) << "creating writes nothing";
}

TEST_F(WindowTest, DesignedCaptionsTextsAndHints) {
    // `text` is compared with what ShownText() gives, which covers captions and edit contents
    // alike, so labels, buttons and edits share one table. An empty `hint` is a check too: that
    // control must have no hint.
    struct Case {
        const char* name;
        const char* text;
        const char* hint;
    };
    TForm1& f = Start();
    EXPECT_EQ(f.Caption(), "■ Voza23_Velmo 2023. 2.10");
    EXPECT_EQ(kApplicationTitle, "Vodo_Velmo 2023");
    EXPECT_EQ(TForm1::kFontName, "ＭＳ Ｐゴシック");
    EXPECT_EQ(f.RadioGroup1.Items(), (std::vector<std::string>{"ﾍﾞﾙﾓ", "三斜"}));
    EXPECT_EQ(f.RadioGroup1.ItemIndex(), 0);
    for (const Case& c : {
             // Texts are compared byte for byte, so leading and trailing spaces and half-width
             // kana count. Saving this file in another encoding would break these rows.
             Case{"TabSheet2", " ﾍﾞﾙﾓ ", ""},
             Case{"TabSheet3", " 設定1", ""},
             Case{"TabSheet4", " 設定2", ""},
             Case{"TabSheet1", " ﾂｰﾙ", ""},
             Case{"RadioGroup1", "求積", ""},
             Case{"Label24", "BricsCAD", ""},
             Case{"Label25", "V23", ""},
             Case{"GroupBox6", "No.", ""},
             Case{"Edit16", "1", ""},
             Case{"Button4", "最大", "図面内の番号の最大値を得る"},
             Case{"GroupBox5", "一括処理", ""},
             Case{"Button12", "分割", "閉鎖領域内を１点指示すると、三角形に自動分割"},
             Case{"Button13", "群選択",
                  "分割された線分をすべて選ぶと、三角形群を取得し、長さを記入"},
             Case{"Button10", "自動", "閉鎖領域内を１点指示すると、自動分割後、長さ、番号を記入"},
             Case{"GroupBox13", "個別処理", ""},
             Case{"Button8", "２辺指示", "線分を２本選ぶと、他の１辺を作成し、長さを記入"},
             Case{"Button6", "１点指示", "三角形内の１点を指示すると、長さを記入"},
             Case{"GroupBox14", "求積表", ""},
             Case{"Button3", "作成", "求積表を作成する基点（左上）を指示"},
             Case{"CheckBox2", "全ﾃﾞｰﾀｰ", "ﾁｪｯｸを外した時は、番号を選択"},
             Case{"GroupBox4", "尺度", ""},
             Case{"Edit8", "1000", ""},
             Case{"Edit23", "3", ""},
             Case{"GroupBox9", "長さ", ""},
             Case{"Edit7", "2", ""},
             Case{"RadioButton1", "切捨", ""},
             Case{"RadioButton3", "切上", ""},
             Case{"GroupBox10", "面積", ""},
             Case{"Edit18", "4", ""},
             Case{"RadioButton4", "切捨", ""},
             Case{"RadioButton6", "切上", ""},
             Case{"GroupBox11", "最終", ""},
             Case{"Edit4", "2", ""},
             Case{"RadioButton7", "切捨", ""},
             Case{"RadioButton9", "切上", ""},
             Case{"GroupBox8", "画層", ""},
             Case{"Label12", "文字", ""},
             Case{"Edit12", "H_TEXT", ""},
             Case{"Label15", "辺の線分", ""},
             Case{"Edit15", "H_HEN", ""},
             Case{"Label18", "高さ線分", ""},
             Case{"Edit19", "H_TAKASA", ""},
             Case{"GroupBox2", "辺、高さ", ""},
             Case{"Label3", "文字高", ""},
             Case{"Edit3", "300", ""},
             Case{"Label4", "番号字高", ""},
             Case{"Edit5", "400", ""},
             Case{"Label5", "番号半径", ""},
             Case{"Edit6", "500", ""},
             Case{"GroupBox1", "求積表", ""},
             Case{"Label8", "文字高", ""},
             Case{"Edit9", "400", ""},
             Case{"Label9", "行高", ""},
             Case{"Edit10", "800", ""},
             Case{"Label10", "幅1", ""},
             Case{"Edit11", "1500,3000,3000,3000,4500", ""},
             Case{"Label19", "幅2", ""},
             Case{"Edit20", "1500,3000,3000,4500", ""},
             Case{"GroupBox15", "作成文字", ""},
             Case{"CheckBox4", "現在の文字スタイルで作成", ""},
             Case{"GroupBox7", "", ""},
             Case{"Button2", "文字回転", "文字を回転"},
             Case{"Label13", "角度", ""},
             Case{"Edit13", "180.0", ""},
             Case{"Button5", "番号移動", "番号の文字と円を選んで移動"},
             Case{"CheckBox3", "矢印", ""},
             Case{"Edit14", "400", ""},
             Case{"Button11", "長さ記入", "線分に長さを記入"},
             Case{"Button14", "番号更新", ""},
             Case{"Edit21", "1", ""},
             Case{"Label6", "を", ""},
             Case{"Edit22", "2", ""},
             Case{"Label7", "に", ""},
             Case{"GroupBox3", "基準線から三角形を作成", ""},
             Case{"Label1", "a辺", ""},
             Case{"Edit1", "8.0", ""},
             Case{"Label2", "b辺", ""},
             Case{"Edit2", "10.0", ""},
             Case{"CheckBox1", "作成側自動", ""},
             Case{"Label17", "X", ""},
             Case{"Edit17", "1000", ""},
             Case{"Edit24", "3", ""},
             Case{"Button1", "基準線", ""},
             Case{"Button9", "a-b反転", ""},
             Case{"Button7", "戻す", ""},
             Case{"GroupBox12", "", ""},
             Case{"Label11", "Voza23_Velmo", ""},
             Case{"Label16", "Build 2023. 2.10", ""},
             Case{"Label14", "for AuoCAD 2021～2023", ""},
         }) {
        const TControl& control = FindControl(f, c.name);
        EXPECT_EQ(ShownText(control), c.text) << c.name;
        EXPECT_EQ(control.Hint(), c.hint) << c.name;
    }
}

TEST_F(WindowTest, DesignedStates) {
    TForm1& f = Start();
    // These lists hold the exceptions. A control that CollectState finds and that is in none of
    // them must be enabled and visible, so a new control with another state has to be added here.
    // Label19 and Edit20 are disabled because item 0 of RadioGroup1 is chosen at the start.
    const std::vector<std::string> disabled{"Label19", "Edit20", "CheckBox4", "Button14",
                                            "Edit21",  "Label6", "Edit22",    "Label7",
                                            "Button9", "Button7"};
    // These two are the associates of UpDown3 and UpDown5. They hold the bare exponent, while
    // Edit8 and Edit17 show the power of ten.
    const std::vector<std::string> hidden{"Edit23", "Edit24"};
    // The loop below compares TabStop() for edits only. PageControl1, CheckBox1 and Button7 are
    // not edits, so they get a loop of their own further down.
    const std::vector<std::string> noTabStop{"PageControl1", "Edit13", "Edit14",
                                             "CheckBox1",    "Edit17", "Button7"};
    // Edit8 shows a computed value and the other three are driven by spins. Edit16 has a spin as
    // well but is not listed, so it must accept typing.
    const std::vector<std::string> readOnly{"Edit8", "Edit7", "Edit18", "Edit4"};
    const auto contains = [](const std::vector<std::string>& names, const std::string& name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    std::map<std::string, std::string> state;
    // Only the keys of the map are used: they are the names of the controls to visit.
    testing::CollectState(f, state);
    for (const auto& [name, unused] : state) {
        TControl& c = FindControl(f, name);
        EXPECT_EQ(c.Enabled(), !contains(disabled, name)) << name;
        EXPECT_EQ(c.Visible(), !contains(hidden, name)) << name;
        // The cast gives null for a control of another type, so the edit checks are skipped for
        // it.
        if (auto* edit = dynamic_cast<TEdit*>(&c)) {
            EXPECT_EQ(edit->ReadOnly(), contains(readOnly, name)) << name;
            EXPECT_EQ(edit->TabStop(), !contains(noTabStop, name)) << name;
        }
        if (auto* box = dynamic_cast<TCheckBox*>(&c)) {
            EXPECT_TRUE(box->Checked()) << name << ": every check box starts checked";
        }
    }
    for (TControl* c :
         std::initializer_list<TControl*>{&f.PageControl1, &f.CheckBox1, &f.Button7}) {
        EXPECT_FALSE(c->TabStop()) << c->Name();
    }
    // Being clipped is not the same as being hidden: these five had to pass the Visible() check in
    // the loop above.
    for (TControl* c : std::initializer_list<TControl*>{&f.Button14, &f.Edit21, &f.Label6,
                                                        &f.Edit22, &f.Label7}) {
        EXPECT_TRUE(c->ClippedByParent()) << c->Name();
    }

    // `associate` is the edit that shows the position of the spin. It is compared by address, so
    // it has to be that very control of this form.
    struct UpDownCase {
        TUpDown* upDown;
        int min, max, position;
        TEdit* associate;
    };
    // The ranges limit what the rest of the form can show. Positions 0 to 3 of UpDown3 and UpDown5
    // give scales from 1 to 1000, and 0 to 6 on UpDown2, UpDown6 and UpDown1 are the decimal
    // places for rounding.
    for (const UpDownCase& c :
         {UpDownCase{&f.UpDown4, 1, 1000, 1, &f.Edit16}, UpDownCase{&f.UpDown3, 0, 3, 3, &f.Edit23},
          UpDownCase{&f.UpDown2, 0, 6, 2, &f.Edit7}, UpDownCase{&f.UpDown6, 0, 6, 4, &f.Edit18},
          UpDownCase{&f.UpDown1, 0, 6, 2, &f.Edit4}, UpDownCase{&f.UpDown5, 0, 3, 3, &f.Edit24}}) {
        EXPECT_EQ(c.upDown->Min(), c.min) << c.upDown->Name();
        EXPECT_EQ(c.upDown->Max(), c.max) << c.upDown->Name();
        EXPECT_EQ(c.upDown->Position(), c.position) << c.upDown->Name();
        EXPECT_EQ(c.upDown->Associate(), c.associate) << c.upDown->Name();
    }
    EXPECT_FALSE(f.UpDown4.Thousands());
    // 1000 is the top of the range and the only position in it where a thousands separator could
    // appear, so it shows that the flag reaches the text.
    f.UpDown4.SetPosition(1000);
    EXPECT_EQ(f.Edit16.Text(), "1000");
    EXPECT_TRUE(f.UpDown3.ButtonsOnLeft);
    EXPECT_TRUE(f.UpDown5.ButtonsOnLeft);
}

TEST_F(WindowTest, ContainmentAndTabOrder) {
    TForm1& f = Start();
    std::vector<std::string> tabs;
    for (const TTabSheet* sheet : f.PageControl1.Pages()) {
        tabs.push_back(sheet->Name());
    }
    // Page order does not follow the numbers in the names: index 0 is TabSheet2 and index 3 is
    // TabSheet1. Code that selects a page by index depends on this order.
    EXPECT_EQ(tabs, (std::vector<std::string>{"TabSheet2", "TabSheet3", "TabSheet4", "TabSheet1"}));
    struct Case {
        const char* control;
        const char* parent;
    };
    // Parent() is the direct container. A control inside a group box names the box, and the last
    // three rows tie boxes to their pages.
    for (const Case& c : {Case{"RadioGroup1", "TabSheet2"},   Case{"Edit16", "GroupBox6"},
                          Case{"UpDown4", "GroupBox6"},       Case{"Button4", "GroupBox6"},
                          Case{"Button12", "GroupBox5"},      Case{"Button6", "GroupBox13"},
                          Case{"CheckBox2", "GroupBox14"},    Case{"Edit23", "GroupBox4"},
                          Case{"RadioButton3", "GroupBox9"},  Case{"RadioButton4", "GroupBox10"},
                          Case{"RadioButton9", "GroupBox11"}, Case{"Edit19", "GroupBox8"},
                          Case{"Edit6", "GroupBox2"},         Case{"Edit20", "GroupBox1"},
                          Case{"CheckBox4", "GroupBox15"},    Case{"Edit14", "GroupBox7"},
                          Case{"Label7", "GroupBox7"},        Case{"UpDown5", "GroupBox3"},
                          Case{"Button7", "GroupBox3"},       Case{"Label14", "GroupBox12"},
                          Case{"GroupBox4", "TabSheet3"},     Case{"GroupBox1", "TabSheet4"},
                          Case{"GroupBox12", "TabSheet1"}}) {
        EXPECT_EQ(FindControl(f, c.control).Parent()->Name(), c.parent) << c.control;
    }
    // The captions belong to Button12, Button13 and Button10, so the order of Controls() is not
    // the order of the numbers in the names either.
    std::vector<std::string> order;
    for (const TControl* c : f.GroupBox5.Controls()) {
        order.push_back(c->Caption());
    }
    EXPECT_EQ(order, (std::vector<std::string>{"分割", "群選択", "自動"}));
}

TEST_F(WindowTest, EnterMovesFocusWithoutTypingOrPressing) {
    TForm1& f = Start();
    int pressed = 0;
    // Replaces the form's own handler with a counter, so a press would be seen here and the real
    // command would not run.
    f.Button1.OnClick = [&pressed](TObject&) { ++pressed; };
    f.PageControl1.SetActivePageIndex(3);
    ASSERT_TRUE(f.FocusControl(f.Edit1));

    // PressKey returns the key that is left after the form has handled it. A returned 0 means that
    // the key was swallowed, and 13 is Enter.
    EXPECT_EQ(f.Edit1.PressKey('5'), '5');
    EXPECT_EQ(f.FocusedControl(), &f.Edit1) << "other keys pass unchanged";
    EXPECT_EQ(f.Edit1.PressKey(13), 0);
    EXPECT_EQ(f.FocusedControl(), &f.Edit2);
    EXPECT_EQ(f.Edit2.PressKey(13), 0);
    EXPECT_EQ(f.FocusedControl(), &f.Button1);
    // Enter moved the focus onto Button1 but must not also click it.
    EXPECT_EQ(pressed, 0);
    // The '5' came back unchanged, yet the text is the designed one: PressKey passes a key through
    // the handlers and does not edit the text.
    EXPECT_EQ(f.Edit1.Text(), "8.0");
    EXPECT_EQ(f.Edit2.Text(), "10.0");
}

TEST_F(WindowTest, FocusRefusedForUnreachableControls) {
    TForm1& f = Start();
    ASSERT_TRUE(f.FocusControl(f.Edit1));
    // Button9 is disabled and Edit23 is hidden. Either is enough to refuse the focus, and a
    // refusal leaves the focus where it was.
    EXPECT_FALSE(f.FocusControl(f.Button9));
    EXPECT_FALSE(f.FocusControl(f.Edit23));
    EXPECT_EQ(f.FocusedControl(), &f.Edit1);
}

TEST_F(WindowTest, ScaleEditsShowPowersOfTen) {
    TForm1& f = Start();
    const std::vector<std::string> expected{"1", "10", "100", "1000"};
    // Both spins are clicked in step, so one exponent p describes both edits: p = 3 expects
    // "1000", p = 2 expects "100". The last pass clicks down at 0, the lower limit, and the check
    // after the loop shows that the position stays there.
    for (int p = 3; p >= 0; --p) {
        EXPECT_EQ(f.UpDown3.Position(), p);
        EXPECT_EQ(f.Edit8.Text(), expected[static_cast<std::size_t>(p)]);
        EXPECT_EQ(f.Edit17.Text(), expected[static_cast<std::size_t>(p)]);
        f.UpDown3.ClickDown();
        f.UpDown5.ClickDown();
    }
    EXPECT_EQ(f.UpDown3.Position(), 0);
    EXPECT_EQ(f.Edit8.Text(), "1");
    f.UpDown3.ClickUp();
    EXPECT_EQ(f.Edit8.Text(), "10");
}

TEST_F(WindowTest, AreaMethodTogglesWhichWidthEditIsEnabled) {
    TForm1& f = Start();
    // The second round starts from a state reached by clicks, not from the designed one, so a
    // switch that works only once would fail.
    for (int round = 0; round < 2; ++round) {
        f.RadioGroup1.ClickItem(1);
        EXPECT_EQ(f.TabSheet2.Caption(), " 三斜");
        EXPECT_TRUE(f.Edit20.Enabled());
        EXPECT_TRUE(f.Label19.Enabled());
        EXPECT_FALSE(f.Edit11.Enabled());
        EXPECT_FALSE(f.Label10.Enabled());
        f.RadioGroup1.ClickItem(0);
        // The designed caption ends in a space and this one does not: the click sets a caption of
        // its own and does not restore the first one.
        EXPECT_EQ(f.TabSheet2.Caption(), " ﾍﾞﾙﾓ");
        EXPECT_FALSE(f.Edit20.Enabled());
        EXPECT_FALSE(f.Label19.Enabled());
        EXPECT_TRUE(f.Edit11.Enabled());
        EXPECT_TRUE(f.Label10.Enabled());
    }
}

TEST_F(WindowTest, DigitsAndModesFollowTheirControls) {
    TForm1& f = Start();
    // UpDown2 goes from 2 to 3. UpDown6 goes 4, 5, 6 and ignores the third click; UpDown1 goes 2,
    // 1, 0 and ignores its third click too.
    f.UpDown2.ClickUp();
    f.UpDown6.ClickUp();
    f.UpDown6.ClickUp();
    f.UpDown6.ClickUp();
    f.UpDown1.ClickDown();
    f.UpDown1.ClickDown();
    f.UpDown1.ClickDown();
    EXPECT_EQ(f.LengthRounding().digits, 3);
    EXPECT_EQ(f.Edit7.Text(), "3");
    EXPECT_EQ(f.AreaRounding().digits, 6) << "stops at the end of the range";
    EXPECT_EQ(f.TotalRounding().digits, 0);

    struct Case {
        TRadioButton* button;
        int length, area, total;
    };
    // The rows build on each other, starting from mode 1 in all three groups, so they cannot be
    // reordered. RadioButton1 sets only the length to 0, RadioButton6 then sets only the area to
    // 2, and RadioButton8 is already checked and changes nothing. A click that reached another
    // group would show in the other two columns.
    for (const Case& c : {Case{&f.RadioButton1, 0, 1, 1}, Case{&f.RadioButton6, 0, 2, 1},
                          Case{&f.RadioButton8, 0, 2, 1}, Case{&f.RadioButton9, 0, 2, 2},
                          Case{&f.RadioButton2, 1, 2, 2}, Case{&f.RadioButton4, 1, 0, 2}}) {
        c.button->Click();
        EXPECT_EQ(f.LengthRounding().mode, c.length) << c.button->Name();
        EXPECT_EQ(f.AreaRounding().mode, c.area) << c.button->Name();
        EXPECT_EQ(f.TotalRounding().mode, c.total) << c.button->Name();
    }
}

TEST_F(WindowTest, ArrowCheckBoxDisablesArrowSizeAtOnceAndAfterRestart) {
    TForm1& first = Start();
    first.CheckBox3.Click();
    EXPECT_FALSE(first.Edit14.Enabled());
    TForm1& second = Restart();
    // Nothing has been clicked in this window yet, so Edit14 must be disabled from the stored
    // check mark while the form starts, not only by the click handler.
    EXPECT_FALSE(second.CheckBox3.Checked());
    EXPECT_FALSE(second.Edit14.Enabled());
    second.CheckBox3.Click();
    EXPECT_TRUE(second.Edit14.Enabled());
    // The second restart covers the way back: a checked box has to be stored as well, replacing
    // the unchecked state saved before.
    TForm1& third = Restart();
    EXPECT_TRUE(third.CheckBox3.Checked());
    EXPECT_TRUE(third.Edit14.Enabled());
}

TEST_F(WindowTest, FocusChangeIsAnnounced) {
    TForm1& f = Start();
    int heard = 0;
    // The comparison adds 1 for a focus change and 0 for any other property.
    f.Subscribe([&heard](TControl&, ControlProperty p) { heard += p == ControlProperty::Focus; });
    f.FocusControl(f.Edit1);
    f.FocusControl(f.Edit1);
    f.FocusControl(f.Edit2);
    // Three calls give two announcements: focusing Edit1 again changes nothing, and moving from
    // Edit1 to Edit2 counts once, not once for each control.
    EXPECT_EQ(heard, 2);
}

}  // namespace
}  // namespace velmo
