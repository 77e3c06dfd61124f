#include "app/TForm1.h"

#include "app/FormText.h"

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
    halfUp.SetChecked(true);
}

// The mode of the checked button among a group's three; `mode` stays when none is checked.
void TakeCheckedMode(int& mode, const TRadioButton& first, const TRadioButton& second,
                     const TRadioButton& third) {
    if (first.Checked()) {
        mode = 0;
    } else if (second.Checked()) {
        mode = 1;
    } else if (third.Checked()) {
        mode = 2;
    }
}

}  // namespace

TForm1::TForm1(WindowSystem& windows) : TWinControl("Form1", nullptr), windows_(windows) {
    SetDesignedState();
    ConnectEvents();
}

void TForm1::SetDesignedState() {
    SetCaption("■ Voza23_Velmo 2023. 2.10");
    SetSize(kClientWidth, kClientHeight);

    PageControl1.SetSize(185, 263);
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
    RadioGroup1.SetSize(57, 71);
    SetupLabel(Label24, "BricsCAD");
    SetupLabel(Label25, "V23");
    Label24.Font = {13, true};
    Label25.Font = {13, true};
    Image3.SetSize(31, 26);
    Image3.Picture = "velmo-mark";
    GroupBox6.SetCaption("No.");
    Edit16.Font = {16, true};
    Edit16.ImeClosed = true;
    UpDown4.SetThousands(false);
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
    SetupEdit(Edit8, "1000");
    Edit23.SetVisible(false);
    UpDown3.ButtonsOnLeft = true;
    SetupUpDown(UpDown3, 0, 3, 3, Edit23);
    Edit7.SetReadOnly(true);
    UpDown2.SetThousands(false);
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
    Label19.SetEnabled(false);
    Edit20.SetEnabled(false);
    GroupBox15.SetCaption("作成文字");
    CheckBox4.SetCaption("現在の文字スタイルで作成");
    CheckBox4.SetChecked(true);
    CheckBox4.SetEnabled(false);

    // Tools tab.
    GroupBox7.SetSize(0, 71);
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
    Edit24.SetVisible(false);
    UpDown5.ButtonsOnLeft = true;
    SetupUpDown(UpDown5, 0, 3, 3, Edit24);
    Button1.SetCaption("基準線");
    Button9.SetCaption("a-b反転");
    Button9.SetEnabled(false);
    Button7.SetCaption("戻す");
    Button7.SetEnabled(false);
    Button7.SetTabStop(false);
    Image1.SetSize(37, 31);
    Image1.Picture = "velmo-about";
    SetupLabel(Label11, "Voza23_Velmo");
    SetupLabel(Label16, "Build 2023. 2.10");
    SetupLabel(Label14, "for AuoCAD 2021～2023");
}

void TForm1::ConnectEvents() {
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
    Edit1.OnKeyPress = [this](TObject& s, char& key) { Edit1KeyPress(s, key); };
    Edit2.OnKeyPress = [this](TObject& s, char& key) { Edit2KeyPress(s, key); };
}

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

void TForm1::RadioGroup1Click(TObject& /*Sender*/) {
    const bool baseHeight = RadioGroup1.ItemIndex() == 1;
    TabSheet2.SetCaption(baseHeight ? " 三斜" : " ﾍﾞﾙﾓ");
    Label19.SetEnabled(baseHeight);
    Edit20.SetEnabled(baseHeight);
    Label10.SetEnabled(!baseHeight);
    Edit11.SetEnabled(!baseHeight);
}

void TForm1::UpDown3Click(TObject& /*Sender*/) {
    Edit8.SetText(PowerOfTenText(UpDown3.Position()));
}

void TForm1::UpDown5Click(TObject& /*Sender*/) {
    Edit17.SetText(PowerOfTenText(UpDown5.Position()));
}

void TForm1::UpDown2Click(TObject& /*Sender*/) {
    Keta1 = UpDown2.Position();
}

void TForm1::UpDown6Click(TObject& /*Sender*/) {
    keta2 = UpDown6.Position();
}

void TForm1::UpDown1Click(TObject& /*Sender*/) {
    keta3 = UpDown1.Position();
}

void TForm1::RadioButton1Click(TObject& /*Sender*/) {
    TakeCheckedMode(Marume1, RadioButton1, RadioButton2, RadioButton3);
}

void TForm1::RadioButton4Click(TObject& /*Sender*/) {
    TakeCheckedMode(Marume2, RadioButton4, RadioButton5, RadioButton6);
}

void TForm1::RadioButton7Click(TObject& /*Sender*/) {
    TakeCheckedMode(Marume3, RadioButton7, RadioButton8, RadioButton9);
}

void TForm1::CheckBox3Click(TObject& /*Sender*/) {
    Edit14.SetEnabled(CheckBox3.Checked());
}

void TForm1::Edit1KeyPress(TObject& /*Sender*/, char& Key) {
    if (Key == kEnter) {
        Key = 0;
        FocusControl(Edit2);
    }
}

void TForm1::Edit2KeyPress(TObject& /*Sender*/, char& Key) {
    if (Key == kEnter) {
        Key = 0;
        FocusControl(Button1);
    }
}

bool TForm1::FocusControl(TControl& control) {
    if (!control.IsUsable()) {
        return false;
    }
    if (focused_ != &control) {
        focused_ = &control;
        Notify(ControlProperty::Focus);
    }
    return true;
}

}  // namespace velmo
