/*
 * Builds the tool window's controls, lays them out and links them to the form's handlers. The
 * constructor does this in two steps, values first and events second; FormCreate then sets the
 * working fields, runs LoadSettings and derives two edit texts from their up-downs, and
 * FormDestroy runs SaveSettings. In between, small handlers copy an up-down position or the
 * checked button of a group into the field or edit that goes with it. The focused control is kept
 * in focused_ and a change of it is announced through Notify.
 */
#include "app/TForm1.h"

#include "app/FormText.h"

#include <array>
#include <tuple>
#include <utility>

namespace velmo {

namespace {

constexpr char kEnter = 13;

void SetupLabel(TLabel& label, const char* caption) {
    label.SetCaption(caption);
}

void SetupButton(TButton& button, const char* caption, const char* hint) {
    button.SetCaption(caption);
    button.SetHint(hint);
}

void SetupEdit(TEdit& edit, const char* text) {
    edit.SetText(text);
}

// The range goes in before the position, and the edit is attached last, when both are final.
void SetupUpDown(TUpDown& upDown, int min, int max, int position, TEdit& associate) {
    upDown.SetRange(min, max);
    upDown.SetPosition(position);
    upDown.SetAssociate(&associate);
}

void SetupRoundingGroup(TGroupBox& group, const char* caption, TRadioButton& truncate,
                        TRadioButton& halfUp, TRadioButton& up) {
    group.SetCaption(caption);
    truncate.SetCaption("切捨");
    halfUp.SetCaption("四捨");
    up.SetCaption("切上");
    // The middle button starts checked. TakeCheckedMode reads that as mode 1, the value FormCreate
    // gives the Marume fields, so the two must be changed together.
    halfUp.SetChecked(true);
}

// The mode of the checked button among a group's three; `mode` stays when none is checked.
void TakeCheckedMode(int& mode, const TRadioButton& first, const TRadioButton& second,
                     const TRadioButton& third) {
    // The numbers follow the order of the captions in SetupRoundingGroup: 0 is 切捨, 1 is 四捨, 2 is
    // 切上. Callers must pass the buttons in that order.
    if (first.Checked()) {
        mode = 0;
    } else if (second.Checked()) {
        mode = 1;
    } else if (third.Checked()) {
        mode = 2;
    }
}

}  // namespace

// The events are connected last, so none of the handlers linked in ConnectEvents runs while the
// designed values are being set. What a handler would derive from those values has to be set
// separately, as FormCreate does.
TForm1::TForm1(WindowSystem& windows) : TWinControl("Form1", nullptr), windows_(windows) {
    SetDesignedState();
    ConnectEvents();
}

void TForm1::SetDesignedState() {
    SetCaption("■ Voza23_Velmo 2023. 2.10");
    SetSize(kClientWidth, kClientHeight);

    PageControl1.SetTabStop(false);
    PageControl1.MultiLine = true;
    TabSheet2.SetCaption(" ﾍﾞﾙﾓ ");
    TabSheet3.SetCaption(" 設定1");
    TabSheet4.SetCaption(" 設定2");
    TabSheet1.SetCaption(" ﾂｰﾙ");

    // Main tab.
    RadioGroup1.SetCaption("求積");
    RadioGroup1.SetItems({"ﾍﾞﾙﾓ", "三斜"});
    RadioGroup1.SetItemIndex(0);
    SetupLabel(Label24, "BricsCAD");
    SetupLabel(Label25, "V23");
    Label24.Font = {13, true};
    Label25.Font = {13, true};
    Image3.Picture = "velmo-mark";
    GroupBox6.SetCaption("No.");
    Edit16.Font = {16, true};
    Edit16.ImeClosed = true;
    UpDown4.SetThousands(false);
    // The range reaches 1000, the first value that a thousands separator would change.
    SetupUpDown(UpDown4, 1, 1000, 1, Edit16);
    SetupButton(Button4, "最大", "図面内の番号の最大値を得る");
    GroupBox5.SetCaption("一括処理");
    SetupButton(Button12, "分割", "閉鎖領域内を１点指示すると、三角形に自動分割");
    SetupButton(Button13, "群選択", "分割された線分をすべて選ぶと、三角形群を取得し、長さを記入");
    SetupButton(Button10, "自動", "閉鎖領域内を１点指示すると、自動分割後、長さ、番号を記入");
    GroupBox13.SetCaption("個別処理");
    SetupButton(Button8, "２辺指示", "線分を２本選ぶと、他の１辺を作成し、長さを記入");
    SetupButton(Button6, "１点指示", "三角形内の１点を指示すると、長さを記入");
    GroupBox14.SetCaption("求積表");
    SetupButton(Button3, "作成", "求積表を作成する基点（左上）を指示");
    CheckBox2.SetCaption("全ﾃﾞｰﾀｰ");
    CheckBox2.SetHint("ﾁｪｯｸを外した時は、番号を選択");
    CheckBox2.SetChecked(true);

    // Settings tab 1.
    GroupBox4.SetCaption("尺度");
    Edit8.SetReadOnly(true);
    // The up-down counts an exponent from 0 to 3, not the scale itself. It is therefore tied to
    // the invisible Edit23, while the read-only Edit8 shows the power of ten that UpDown3Click
    // writes: position 3 gives "1000".
    SetupEdit(Edit8, "1000");
    Edit23.SetVisible(false);
    UpDown3.ButtonsOnLeft = true;
    SetupUpDown(UpDown3, 0, 3, 3, Edit23);
    Edit7.SetReadOnly(true);
    UpDown2.SetThousands(false);
    // The positions 2, 4 and 2 of UpDown2, UpDown6 and UpDown1 are repeated in FormCreate as
    // Keta1, keta2 and keta3. A new default has to be entered in both places.
    SetupUpDown(UpDown2, 0, 6, 2, Edit7);
    SetupRoundingGroup(GroupBox9, "長さ", RadioButton1, RadioButton2, RadioButton3);
    Edit18.SetReadOnly(true);
    SetupUpDown(UpDown6, 0, 6, 4, Edit18);
    SetupRoundingGroup(GroupBox10, "面積", RadioButton4, RadioButton5, RadioButton6);
    Edit4.SetReadOnly(true);
    SetupUpDown(UpDown1, 0, 6, 2, Edit4);
    SetupRoundingGroup(GroupBox11, "最終", RadioButton7, RadioButton8, RadioButton9);
    GroupBox8.SetCaption("画層");
    SetupLabel(Label12, "文字");
    SetupEdit(Edit12, "H_TEXT");
    SetupLabel(Label15, "辺の線分");
    SetupEdit(Edit15, "H_HEN");
    SetupLabel(Label18, "高さ線分");
    SetupEdit(Edit19, "H_TAKASA");

    // Settings tab 2.
    GroupBox2.SetCaption("辺、高さ");
    SetupLabel(Label3, "文字高");
    SetupEdit(Edit3, "300");
    SetupLabel(Label4, "番号字高");
    SetupEdit(Edit5, "400");
    SetupLabel(Label5, "番号半径");
    SetupEdit(Edit6, "500");
    GroupBox1.SetCaption("求積表");
    SetupLabel(Label8, "文字高");
    SetupEdit(Edit9, "400");
    SetupLabel(Label9, "行高");
    SetupEdit(Edit10, "800");
    SetupLabel(Label10, "幅1");
    SetupEdit(Edit11, "1500,3000,3000,3000,4500");
    SetupLabel(Label19, "幅2");
    SetupEdit(Edit20, "1500,3000,3000,4500");
    // The designed choice in RadioGroup1 is index 0, which uses 幅1 with its five widths. 幅2 with
    // its four starts disabled until RadioGroup1Click swaps the two.
    Label19.SetEnabled(false);
    Edit20.SetEnabled(false);
    GroupBox15.SetCaption("作成文字");
    CheckBox4.SetCaption("現在の文字スタイルで作成");
    CheckBox4.SetChecked(true);
    // Checked and then disabled, so the user sees the option set but cannot clear it by hand.
    CheckBox4.SetEnabled(false);

    // Tools tab.
    SetupButton(Button2, "文字回転", "文字を回転");
    SetupLabel(Label13, "角度");
    SetupEdit(Edit13, "180.0");
    Edit13.ImeClosed = true;
    Edit13.SetTabStop(false);
    SetupButton(Button5, "番号移動", "番号の文字と円を選んで移動");
    CheckBox3.SetCaption("矢印");
    CheckBox3.SetChecked(true);
    SetupEdit(Edit14, "400");
    Edit14.ImeClosed = true;
    Edit14.SetTabStop(false);
    SetupButton(Button11, "長さ記入", "線分に長さを記入");
    Button14.SetCaption("番号更新");
    SetupEdit(Edit21, "1");
    SetupLabel(Label6, "を");
    SetupEdit(Edit22, "2");
    SetupLabel(Label7, "に");
    // The list type is spelled out because the pointers are to buttons, edits and labels; a bare
    // braced list of different types could not be deduced. The loop over Edit1 and Edit2 below
    // needs no such help, as both are TEdit.
    for (TControl* hidden :
         std::initializer_list<TControl*>{&Button14, &Edit21, &Label6, &Edit22, &Label7}) {
        hidden->SetEnabled(false);
        hidden->SetClippedByParent(true);
    }
    GroupBox3.SetCaption("基準線から三角形を作成");
    SetupLabel(Label1, "a辺");
    SetupEdit(Edit1, "8.0");
    SetupLabel(Label2, "b辺");
    SetupEdit(Edit2, "10.0");
    for (TEdit* side : {&Edit1, &Edit2}) {
        side->Font = {13, true};
        side->ImeClosed = true;
    }
    CheckBox1.SetCaption("作成側自動");
    CheckBox1.SetChecked(true);
    CheckBox1.SetTabStop(false);
    SetupLabel(Label17, "X");
    SetupEdit(Edit17, "1000");
    Edit17.ImeClosed = true;
    Edit17.SetTabStop(false);
    // The same arrangement as for the scale: UpDown5 holds the exponent in a hidden edit and
    // Edit17 shows the power of ten. Edit17 is not made read-only here, so a typed number stands
    // until UpDown5Click overwrites it.
    Edit24.SetVisible(false);
    UpDown5.ButtonsOnLeft = true;
    SetupUpDown(UpDown5, 0, 3, 3, Edit24);
    Button1.SetCaption("基準線");
    Button9.SetCaption("a-b反転");
    Button9.SetEnabled(false);
    Button7.SetCaption("戻す");
    Button7.SetEnabled(false);
    Button7.SetTabStop(false);
    Image1.Picture = "velmo-about";
    SetupLabel(Label11, "Voza23_Velmo");
    SetupLabel(Label16, "Build 2023. 2.10");
    SetupLabel(Label14, "for AuoCAD 2021～2023");

    SetDesignedPlaces();
}

void TForm1::SetDesignedPlaces() {
    // Pixels at 96 DPI for the form's 12-pixel font: labels 14 high, edits 20, buttons 20 to
    // 23, check boxes and radio buttons 17; a group's caption takes its top 14 pixels.
    PageControl1.SetBounds(0, 0, 185, 263);
    // A sheet leaves 4 pixels free at the left, right and bottom and 24 at the top of the page
    // control: 4 + 177 + 4 = 185 and 24 + 235 + 4 = 263.
    for (TTabSheet* sheet : PageControl1.Pages()) {
        sheet->SetBounds(4, 24, 177, 235);
    }

    // Main tab: the radio group at the top left, the labels, the picture and "No." beside it,
    // then three groups across the whole width.
    RadioGroup1.SetBounds(4, 4, 57, 71);
    Label24.SetBounds(66, 3, 70, 14);
    Label25.SetBounds(66, 17, 30, 14);
    Image3.SetBounds(140, 2, 31, 26);
    GroupBox6.SetBounds(64, 31, 109, 44);
    Edit16.SetBounds(6, 16, 44, 23);
    // Starts at 50, where Edit16 ends (6 + 44), so that the two look like one control.
    UpDown4.SetBounds(50, 16, 16, 23);
    Button4.SetBounds(70, 16, 34, 23);
    // The three wide groups are 44 high with 3 pixels between them: 79 + 44 + 3 = 126, and 126 +
    // 44 + 3 = 173. A change of height moves the groups below.
    GroupBox5.SetBounds(4, 79, 169, 44);
    Button12.SetBounds(6, 16, 51, 22);
    Button13.SetBounds(59, 16, 51, 22);
    Button10.SetBounds(112, 16, 51, 22);
    GroupBox13.SetBounds(4, 126, 169, 44);
    Button8.SetBounds(6, 16, 77, 22);
    Button6.SetBounds(86, 16, 77, 22);
    GroupBox14.SetBounds(4, 173, 169, 44);
    Button3.SetBounds(6, 16, 60, 22);
    CheckBox2.SetBounds(76, 18, 86, 17);

    // Settings tab 1: the scale across the top, the three rounding groups side by side, the
    // layers at the bottom.
    GroupBox4.SetBounds(4, 2, 169, 42);
    UpDown3.SetBounds(8, 16, 16, 20);
    Edit8.SetBounds(26, 16, 60, 20);
    Edit23.SetBounds(92, 16, 24, 20);
    // The groups start at 4, 61 and 118, each 55 wide with a gap of 2. The last ends at 173, flush
    // with the groups above and below, which run from 4 for 169 pixels.
    int left = 4;
    for (const auto& [group, edit, upDown, radios] :
         {std::tuple{&GroupBox9, &Edit7, &UpDown2,
                     std::array{&RadioButton1, &RadioButton2, &RadioButton3}},
          std::tuple{&GroupBox10, &Edit18, &UpDown6,
                     std::array{&RadioButton4, &RadioButton5, &RadioButton6}},
          std::tuple{&GroupBox11, &Edit4, &UpDown1,
                     std::array{&RadioButton7, &RadioButton8, &RadioButton9}}}) {
        group->SetBounds(left, 46, 55, 90);
        edit->SetBounds(5, 15, 28, 20);
        upDown->SetBounds(33, 15, 16, 20);
        for (int i = 0; i < 3; ++i) {
            // The buttons' tops are 38, 55 and 72, so the last ends at 89, just inside the group's
            // 90.
            radios[static_cast<std::size_t>(i)]->SetBounds(4, 38 + 17 * i, 50, 17);
        }
        left += 57;
    }
    GroupBox8.SetBounds(4, 138, 169, 82);
    // Rows start at 14, 36 and 58, and the last edit ends at 78 within the group's 82. The 3 added
    // for a label centres its 14 pixels on the 20 of the edit.
    int top = 14;
    for (const auto& [label, edit] : {std::pair{&Label12, &Edit12}, std::pair{&Label15, &Edit15},
                                      std::pair{&Label18, &Edit19}}) {
        label->SetBounds(6, top + 3, 52, 14);
        edit->SetBounds(62, top, 100, 20);
        top += 22;
    }

    // Settings tab 2: three groups from top to bottom.
    GroupBox2.SetBounds(4, 2, 169, 82);
    top = 14;
    for (const auto& [label, edit] :
         {std::pair{&Label3, &Edit3}, std::pair{&Label4, &Edit5}, std::pair{&Label5, &Edit6}}) {
        label->SetBounds(6, top + 3, 52, 14);
        edit->SetBounds(62, top, 100, 20);
        top += 22;
    }
    GroupBox1.SetBounds(4, 86, 169, 104);
    // Four rows here, so the group is one step of 22 higher than GroupBox2: 82 + 22 = 104.
    top = 14;
    for (const auto& [label, edit] : {std::pair{&Label8, &Edit9}, std::pair{&Label9, &Edit10},
                                      std::pair{&Label10, &Edit11}, std::pair{&Label19, &Edit20}}) {
        label->SetBounds(6, top + 3, 40, 14);
        edit->SetBounds(48, top, 114, 20);
        top += 22;
    }
    GroupBox15.SetBounds(4, 192, 169, 36);
    CheckBox4.SetBounds(4, 14, 163, 17);

    // Tools tab: the tool group (71 pixels high; 番号更新 and its edits lie below that, out of
    // sight), the baseline group, the about group.
    GroupBox7.SetBounds(4, 0, 169, 71);
    Button2.SetBounds(6, 6, 64, 20);
    Button5.SetBounds(6, 27, 64, 20);
    Button11.SetBounds(6, 48, 64, 20);
    Label13.SetBounds(76, 9, 26, 14);
    Edit13.SetBounds(104, 6, 58, 20);
    CheckBox3.SetBounds(76, 28, 60, 17);
    Edit14.SetBounds(104, 48, 58, 20);
    Button14.SetBounds(6, 76, 64, 20);
    Edit21.SetBounds(76, 76, 24, 20);
    Label6.SetBounds(102, 79, 12, 14);
    Edit22.SetBounds(116, 76, 24, 20);
    Label7.SetBounds(142, 79, 12, 14);
    GroupBox3.SetBounds(4, 73, 169, 90);
    Label1.SetBounds(6, 18, 22, 14);
    Edit1.SetBounds(28, 14, 56, 21);
    Label2.SetBounds(90, 18, 22, 14);
    Edit2.SetBounds(112, 14, 50, 21);
    CheckBox1.SetBounds(6, 40, 87, 17);
    Label17.SetBounds(94, 41, 8, 14);
    UpDown5.SetBounds(102, 38, 14, 20);
    Edit17.SetBounds(116, 38, 46, 20);
    // Covers the right end of Edit17, since both end at 162. The overlap does not show because
    // SetDesignedState makes Edit24 invisible.
    Edit24.SetBounds(140, 38, 22, 20);
    Button1.SetBounds(6, 62, 52, 22);
    Button9.SetBounds(60, 62, 52, 22);
    Button7.SetBounds(114, 62, 48, 22);
    GroupBox12.SetBounds(4, 165, 169, 64);
    Image1.SetBounds(6, 8, 37, 31);
    Label11.SetBounds(50, 8, 112, 14);
    Label16.SetBounds(50, 24, 112, 14);
    Label14.SetBounds(6, 44, 156, 14);
}

// The lambdas hold this form's address, so the form must stay where it was constructed: handlers
// copied into another object would still call this one.
void TForm1::ConnectEvents() {
    // Three buttons share one handler; the sender is passed on, so the handler can tell which of
    // them was pressed.
    for (TButton* b : {&Button10, &Button12, &Button6}) {
        b->OnClick = [this](TObject& s) { Button10Click(s); };
    }
    Button13.OnClick = [this](TObject& s) { Button13Click(s); };
    Button8.OnClick = [this](TObject& s) { Button8Click(s); };
    Button3.OnClick = [this](TObject& s) { Button3Click(s); };
    Button4.OnClick = [this](TObject& s) { Button4Click(s); };
    Button1.OnClick = [this](TObject& s) { Button1Click(s); };
    Button9.OnClick = [this](TObject& s) { Button9Click(s); };
    Button2.OnClick = [this](TObject& s) { Button2Click(s); };
    Button5.OnClick = [this](TObject& s) { Button5Click(s); };
    Button11.OnClick = [this](TObject& s) { Button11Click(s); };
    Button14.OnClick = [this](TObject& s) { Button14Click(s); };
    Button7.OnClick = [this](TObject& s) { Button7Click(s); };
    RadioGroup1.OnClick = [this](TObject& s) { RadioGroup1Click(s); };
    UpDown3.OnClick = [this](TObject& s) { UpDown3Click(s); };
    UpDown5.OnClick = [this](TObject& s) { UpDown5Click(s); };
    UpDown2.OnClick = [this](TObject& s) { UpDown2Click(s); };
    UpDown6.OnClick = [this](TObject& s) { UpDown6Click(s); };
    UpDown1.OnClick = [this](TObject& s) { UpDown1Click(s); };
    // One handler is enough for a group, because TakeCheckedMode looks at all three buttons
    // whichever was clicked.
    for (TRadioButton* b : {&RadioButton1, &RadioButton2, &RadioButton3}) {
        b->OnClick = [this](TObject& s) { RadioButton1Click(s); };
    }
    for (TRadioButton* b : {&RadioButton4, &RadioButton5, &RadioButton6}) {
        b->OnClick = [this](TObject& s) { RadioButton4Click(s); };
    }
    for (TRadioButton* b : {&RadioButton7, &RadioButton8, &RadioButton9}) {
        b->OnClick = [this](TObject& s) { RadioButton7Click(s); };
    }
    CheckBox3.OnClick = [this](TObject& s) { CheckBox3Click(s); };
    // The key is passed by reference so that the handler can swallow it by setting it to 0.
    Edit1.OnKeyPress = [this](TObject& s, char& key) { Edit1KeyPress(s, key); };
    Edit2.OnKeyPress = [this](TObject& s, char& key) { Edit2KeyPress(s, key); };
}

// The working fields get their defaults before LoadSettings, so a field it does not set still has
// a usable value. The two edit texts come after it because they follow the up-down positions it
// leaves: a position of 2 gives "100".
void TForm1::FormCreate(TObject& /*Sender*/) {
    Keta1 = 2;
    keta2 = 4;
    keta3 = 2;
    Marume1 = 1;
    Marume2 = 1;
    Marume3 = 1;
    windows_.MoveWindow(kDesignedLeft, kDesignedTop);
    LoadSettings();
    Edit8.SetText(PowerOfTenText(UpDown3.Position()));
    Edit17.SetText(PowerOfTenText(UpDown5.Position()));
    PageControl1.SetActivePageIndex(0);
}

void TForm1::FormDestroy(TObject& /*Sender*/) {
    SaveSettings();
}

// Just one pair of width label and edit is enabled at a time: 幅2 for index 1 (三斜), 幅1 for any
// other index, which includes no selection.
void TForm1::RadioGroup1Click(TObject& /*Sender*/) {
    const bool baseHeight = RadioGroup1.ItemIndex() == 1;
    TabSheet2.SetCaption(baseHeight ? " 三斜" : " ﾍﾞﾙﾓ");
    Label19.SetEnabled(baseHeight);
    Edit20.SetEnabled(baseHeight);
    Label10.SetEnabled(!baseHeight);
    Edit11.SetEnabled(!baseHeight);
}

// The range of 0 to 3 set for UpDown3 limits the text to "1", "10", "100" or "1000".
void TForm1::UpDown3Click(TObject& /*Sender*/) {
    Edit8.SetText(PowerOfTenText(UpDown3.Position()));
}

void TForm1::UpDown5Click(TObject& /*Sender*/) {
    Edit17.SetText(PowerOfTenText(UpDown5.Position()));
}

// Keta1 is a copy that follows the up-down only when this handler runs. Code that changes the
// position by another route has to keep the field in step; the same holds for keta2 and keta3.
void TForm1::UpDown2Click(TObject& /*Sender*/) {
    Keta1 = UpDown2.Position();
}

void TForm1::UpDown6Click(TObject& /*Sender*/) {
    keta2 = UpDown6.Position();
}

void TForm1::UpDown1Click(TObject& /*Sender*/) {
    keta3 = UpDown1.Position();
}

// The sender is ignored and the checked states are read instead: with RadioButton3 checked,
// Marume1 becomes 2. If no button is checked, the former mode stays.
void TForm1::RadioButton1Click(TObject& /*Sender*/) {
    TakeCheckedMode(Marume1, RadioButton1, RadioButton2, RadioButton3);
}

void TForm1::RadioButton4Click(TObject& /*Sender*/) {
    TakeCheckedMode(Marume2, RadioButton4, RadioButton5, RadioButton6);
}

void TForm1::RadioButton7Click(TObject& /*Sender*/) {
    TakeCheckedMode(Marume3, RadioButton7, RadioButton8, RadioButton9);
}

// The edit can be used only while 矢印 is checked; its text is kept when it is disabled.
void TForm1::CheckBox3Click(TObject& /*Sender*/) {
    Edit14.SetEnabled(CheckBox3.Checked());
}

// Enter leads from the a辺 edit to the b辺 edit. The key is cleared in either case, even when
// FocusControl returns false and the focus stays.
void TForm1::Edit1KeyPress(TObject& /*Sender*/, char& Key) {
    if (Key == kEnter) {
        Key = 0;
        FocusControl(Edit2);
    }
}

// Enter goes on to the 基準線 button, so both sides can be typed and the button reached from the
// keyboard.
void TForm1::Edit2KeyPress(TObject& /*Sender*/, char& Key) {
    if (Key == kEnter) {
        Key = 0;
        FocusControl(Button1);
    }
}

// Returns false and leaves the focus alone when the control is not usable. A control that already
// has the focus counts as success but sends no second notice. The pointer is not owned, so the
// control must outlive its time in focused_.
bool TForm1::FocusControl(TControl& control) {
    if (!control.IsUsable()) {
        return false;
    }
    if (focused_ != &control) {
        // Stored before Notify, so that whoever is notified already finds the new control.
        focused_ = &control;
        Notify(ControlProperty::Focus);
    }
    return true;
}

}  // namespace velmo
