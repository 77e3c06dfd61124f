/*
 * Drives the Win32 tool window through real window messages and compares the result with the
 * form's controls. The helpers find a control's window by its id and read its text, place and tab
 * captions; clicks are sent straight to the window, so their effect on the model can be checked on
 * the next line. The tests cover the designed look first, then clicks, typing and focus in both
 * directions between window and model.
 */
#include "app/RecordingWindowSystem.h"
#include "app/TForm1.h"
#include "host/WideText.h"
#include "ui/win32/ToolWindow.h"

#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace velmo::win32 {
namespace {

// The window of the tool window whose control id is `id`, at any depth.
HWND FindById(HWND root, int id) {
    // A lambda used as a Win32 callback cannot capture, so the id and the result travel through
    // the LPARAM.
    struct Search {
        int id;
        HWND found;
    } search{id, nullptr};
    // EnumChildWindows also visits the children of children, which is what reaches controls on tab
    // pages and in group boxes. Returning FALSE stops at the first match; without one the result
    // is null.
    EnumChildWindows(
        root,
        [](HWND window, LPARAM data) -> BOOL {
            auto& s = *reinterpret_cast<Search*>(data);
            if (GetDlgCtrlID(window) == s.id) {
                s.found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::string TextOf(HWND window) {
    wchar_t text[512] = {};
    // Within the same process this asks the window itself with WM_GETTEXT, so it returns an edit's
    // content as well as a button's caption. Longer texts are cut to 511 characters.
    GetWindowTextW(window, text, 512);
    return Utf8FromWide(text);
}

// The window's place in its parent's client area.
POINT PlaceOf(HWND window) {
    RECT r{};
    // GetWindowRect answers in screen coordinates, while the model's Left and Top count from the
    // parent.
    GetWindowRect(window, &r);
    POINT corner{r.left, r.top};
    ScreenToClient(GetParent(window), &corner);
    return corner;
}

std::string TabText(HWND tabs, int index) {
    wchar_t text[128] = {};
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = text;
    // The tab control copies the caption into the caller's buffer, so it needs the buffer's
    // length, counted in characters.
    item.cchTextMax = 128;
    SendMessageW(tabs, TCM_GETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
    return Utf8FromWide(text);
}

// A press of the left mouse button at a point of the window's client area.
void ClickAt(HWND window, int x, int y) {
    const LPARAM at = MAKELPARAM(x, y);
    // SendMessageW returns after the window has handled the message, so no message loop is needed
    // and the mouse pointer does not move.
    SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(window, WM_LBUTTONUP, 0, at);
}

// The upper or the lower arrow of an up-down.
void ClickArrow(HWND upDown, bool up) {
    RECT r{};
    GetClientRect(upDown, &r);
    // A client rectangle starts at 0,0, so right and bottom are its size. With a height of 20 the
    // click lands at 5 for the upper arrow and at 15 for the lower one.
    ClickAt(upDown, r.right / 2, up ? r.bottom / 4 : r.bottom * 3 / 4);
}

// Here the view is created before FormCreate, so it has to follow the changes the form makes while
// it sets itself up. The settings path is given before both. The members are destroyed from the
// last to the first, which takes the view away before the form it refers to.
class ToolWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // No settings file: the window shows the designed state.
        form_.SetSettingsPath(
            std::filesystem::temp_directory_path() /
            ("velmo-window-test-" + std::to_string(GetCurrentProcessId()) + "-missing.ini"));
        view_ = std::make_unique<ToolWindow>(form_);
        form_.FormCreate(form_);
        // SW_SHOWNA shows the window without activating it.
        view_->Show(SW_SHOWNA);
    }

    HWND Window(const TControl& control) const {
        // An id of 0 means that the view has no window for the control.
        const int id = view_->IdOf(control);
        EXPECT_NE(id, 0) << control.Name();
        return FindById(view_->Handle(), id);
    }

    std::string Tooltip(HWND control) const {
        wchar_t text[512] = {};
        TTTOOLINFOW tool{};
        // The tool is identified by its owner window together with the control's handle as uId, so
        // both must match what the view registered. The V2 size is accepted by the older as well
        // as the newer common controls.
        tool.cbSize = TTTOOLINFOW_V2_SIZE;
        tool.hwnd = view_->Handle();
        tool.uId = reinterpret_cast<UINT_PTR>(control);
        tool.lpszText = text;
        // If the control has no hint, the zeroed buffer stays empty and compares equal to an empty
        // text.
        SendMessageW(view_->Tooltips(), TTM_GETTEXTW, 512, reinterpret_cast<LPARAM>(&tool));
        return Utf8FromWide(text);
    }

    RecordingWindowSystem windows_;
    TForm1 form_{windows_};
    std::unique_ptr<ToolWindow> view_;
};

TEST_F(ToolWindowTest, ShowsEachControlWithItsCaptionPlaceAndHint) {
    struct Case {
        const TControl& control;
        const char* caption;
        const char* hint;
    };
    const Case cases[] = {
        {form_.RadioGroup1, "求積", ""},
        {form_.GroupBox6, "No.", ""},
        {form_.Button4, "最大", "図面内の番号の最大値を得る"},
        {form_.GroupBox5, "一括処理", ""},
        {form_.Button12, "分割", "閉鎖領域内を１点指示すると、三角形に自動分割"},
        {form_.Button13, "群選択", "分割された線分をすべて選ぶと、三角形群を取得し、長さを記入"},
        {form_.Button10, "自動", "閉鎖領域内を１点指示すると、自動分割後、長さ、番号を記入"},
        {form_.Button8, "２辺指示", "線分を２本選ぶと、他の１辺を作成し、長さを記入"},
        {form_.Button6, "１点指示", "三角形内の１点を指示すると、長さを記入"},
        {form_.Button3, "作成", "求積表を作成する基点（左上）を指示"},
        {form_.CheckBox2, "全ﾃﾞｰﾀｰ", "ﾁｪｯｸを外した時は、番号を選択"},
        {form_.Edit8, "1000", ""},
        {form_.RadioButton2, "四捨", ""},
        {form_.Label18, "高さ線分", ""},
        {form_.Edit11, "1500,3000,3000,3000,4500", ""},
        {form_.CheckBox4, "現在の文字スタイルで作成", ""},
        {form_.Button2, "文字回転", "文字を回転"},
        {form_.Button5, "番号移動", "番号の文字と円を選んで移動"},
        {form_.Button11, "長さ記入", "線分に長さを記入"},
        {form_.GroupBox3, "基準線から三角形を作成", ""},
        {form_.Button9, "a-b反転", ""},
        {form_.Label14, "for AuoCAD 2021～2023", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control.Name());
        const HWND window = Window(c.control);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(TextOf(window), c.caption);
        const POINT place = PlaceOf(window);
        // The model's numbers are design units; Scale turns them into pixels for the window's
        // resolution, so the test holds on scaled displays too.
        EXPECT_EQ(place.x, view_->Scale(c.control.Left()));
        EXPECT_EQ(place.y, view_->Scale(c.control.Top()));
        // A control whose model width is 0 has its place checked but not its size.
        if (c.control.Width() > 0) {
            RECT r{};
            GetWindowRect(window, &r);
            EXPECT_EQ(r.right - r.left, view_->Scale(c.control.Width()));
            EXPECT_EQ(r.bottom - r.top, view_->Scale(c.control.Height()));
        }
        EXPECT_EQ(Tooltip(window), c.hint);
    }
}

TEST_F(ToolWindowTest, IsASmallDialogFrameThatStaysOnTopInItsFont) {
    const HWND window = view_->Handle();
    EXPECT_EQ(TextOf(window), "■ Voza23_Velmo 2023. 2.10");
    RECT client{};
    // The designed size is that of the client area; title bar and frame come on top of it.
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, view_->Scale(185));
    EXPECT_EQ(client.bottom, view_->Scale(266));
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
    const auto exStyle = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
    EXPECT_TRUE(style & WS_SYSMENU);
    EXPECT_TRUE(style & WS_MINIMIZEBOX);
    EXPECT_FALSE(style & WS_MAXIMIZEBOX);
    EXPECT_FALSE(style & WS_THICKFRAME);
    EXPECT_TRUE(exStyle & WS_EX_TOPMOST);
    EXPECT_TRUE(exStyle & WS_EX_DLGMODALFRAME);

    const auto font =
        reinterpret_cast<HFONT>(SendMessageW(Window(form_.Button3), WM_GETFONT, 0, 0));
    LOGFONTW face{};
    ASSERT_NE(GetObjectW(font, sizeof face, &face), 0);
    EXPECT_EQ(Utf8FromWide(face.lfFaceName), "ＭＳ Ｐゴシック");
    // A negative height asks for the character height without the internal leading, so at no
    // scaling this is -12.
    EXPECT_EQ(face.lfHeight, -view_->Scale(12));
    EXPECT_EQ(face.lfCharSet, SHIFTJIS_CHARSET);
}

TEST_F(ToolWindowTest, TabsInOrderAndAClickOnATabShowsItsPage) {
    const HWND tabs = Window(form_.PageControl1);
    ASSERT_EQ(SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0), 4);
    EXPECT_EQ(TabText(tabs, 0), " ﾍﾞﾙﾓ ");
    EXPECT_EQ(TabText(tabs, 1), " 設定1");
    EXPECT_EQ(TabText(tabs, 2), " 設定2");
    EXPECT_EQ(TabText(tabs, 3), " ﾂｰﾙ");
    // IsWindowVisible also looks at the ancestors, so a control on a page behind counts as hidden
    // even if its own flag is set.
    EXPECT_TRUE(IsWindowVisible(Window(form_.TabSheet2)));
    EXPECT_FALSE(IsWindowVisible(Window(form_.TabSheet1)));

    RECT tab{};
    // The tab control gives the rectangle in its own client coordinates, as ClickAt expects them.
    SendMessageW(tabs, TCM_GETITEMRECT, 3, reinterpret_cast<LPARAM>(&tab));
    ClickAt(tabs, (tab.left + tab.right) / 2, (tab.top + tab.bottom) / 2);
    EXPECT_EQ(form_.PageControl1.ActivePageIndex(), 3);
    EXPECT_TRUE(IsWindowVisible(Window(form_.TabSheet1)));
    EXPECT_FALSE(IsWindowVisible(Window(form_.TabSheet2)));
    EXPECT_TRUE(IsWindowVisible(Window(form_.Button11)));
}

TEST_F(ToolWindowTest, UpDownArrowsMoveTheModelAndTheEdit) {
    ClickArrow(Window(form_.UpDown4), true);
    EXPECT_EQ(form_.UpDown4.Position(), 2);
    EXPECT_EQ(form_.Edit16.Text(), "2");
    EXPECT_EQ(TextOf(Window(form_.Edit16)), "2");

    // The scale's up-down writes 10 to the power of its position into the read-only edit.
    ClickArrow(Window(form_.UpDown3), false);
    // One step down from 3 to 2, so the edit goes from 1000 to 10 * 10 = 100.
    EXPECT_EQ(form_.UpDown3.Position(), 2);
    EXPECT_EQ(form_.Edit8.Text(), "100");
    EXPECT_EQ(TextOf(Window(form_.Edit8)), "100");

    // At the end of the range the position stays.
    ClickArrow(Window(form_.UpDown2), true);
    ClickArrow(Window(form_.UpDown2), true);
    ClickArrow(Window(form_.UpDown2), true);
    ClickArrow(Window(form_.UpDown2), true);
    ClickArrow(Window(form_.UpDown2), true);
    EXPECT_EQ(form_.UpDown2.Position(), 6);
    // The position also feeds the rounding of lengths, so model, setting and edit must agree on 6.
    EXPECT_EQ(form_.LengthRounding().digits, 6);
    EXPECT_EQ(TextOf(Window(form_.Edit7)), "6");
}

TEST_F(ToolWindowTest, ClicksAndTypingReachTheModelAndItsHandlers) {
    // The arrow check box enables the arrow size edit.
    SendMessageW(Window(form_.CheckBox3), BM_CLICK, 0, 0);
    // BM_CLICK acts like a press and release and notifies the parent, so the box is cleared in the
    // window and in the model, and the form's handler then disables Edit14.
    EXPECT_FALSE(form_.CheckBox3.Checked());
    EXPECT_EQ(SendMessageW(Window(form_.CheckBox3), BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_FALSE(IsWindowEnabled(Window(form_.Edit14)));

    // Item 1 of the method group: the main tab's caption and the width edits follow.
    SendMessageW(view_->ItemWindowOf(form_.RadioGroup1, 1), BM_CLICK, 0, 0);
    // The group's items are windows of their own without a control in the model, hence
    // ItemWindowOf instead of Window.
    EXPECT_EQ(form_.RadioGroup1.ItemIndex(), 1);
    EXPECT_EQ(TabText(Window(form_.PageControl1), 0), " 三斜");
    EXPECT_TRUE(IsWindowEnabled(Window(form_.Edit20)));
    EXPECT_FALSE(IsWindowEnabled(Window(form_.Edit11)));

    // A rounding radio button sets its group's mode.
    SendMessageW(Window(form_.RadioButton6), BM_CLICK, 0, 0);
    EXPECT_EQ(form_.AreaRounding().mode, 2);
    EXPECT_EQ(SendMessageW(Window(form_.RadioButton5), BM_GETCHECK, 0, 0), BST_UNCHECKED);

    // Text typed into an edit reaches the model.
    SetWindowTextW(Window(form_.Edit3), L"250");
    // SetWindowTextW makes the edit send the same change notice as typing does.
    EXPECT_EQ(form_.Edit3.Text(), "250");

    // Enter in side a is swallowed and moves the focus to side b.
    SetFocus(Window(form_.Edit1));
    SendMessageW(Window(form_.Edit1), WM_CHAR, VK_RETURN, 0);
    // The unchanged text shows that the key did not reach the edit as a character.
    EXPECT_EQ(TextOf(Window(form_.Edit1)), "8.0");
    EXPECT_EQ(form_.FocusedControl(), &form_.Edit2);
    EXPECT_EQ(GetFocus(), Window(form_.Edit2));
}

// Looks at the state right after creation, before any input: what is hidden or disabled here comes
// from the form alone.
TEST_F(ToolWindowTest, HidesWhatTheModelHides) {
    EXPECT_FALSE(IsWindowVisible(Window(form_.Button14)));
    EXPECT_FALSE(IsWindowVisible(Window(form_.Edit23)));
    EXPECT_FALSE(IsWindowEnabled(Window(form_.Button7)));
    EXPECT_FALSE(IsWindowEnabled(Window(form_.Button9)));
}

}  // namespace
}  // namespace velmo::win32
