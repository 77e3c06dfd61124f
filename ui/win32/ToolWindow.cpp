/*
 * Shows the form's control model as Win32 windows and keeps the two in step. Build makes the
 * windows, and Add ties each to its control in an Item and subscribes Update, which carries
 * changes of the model to the window. The other way, the window procedures hand the user's actions
 * to OnCommand, OnNotify and PressKey, which call the model. While the view writes to its own
 * windows updating_ is set, so that the notifications this causes are not taken for input. The
 * message loop has to offer its messages to TakeDialogMessage for Tab and the arrow keys to move
 * between controls.
 */
#include "ui/win32/ToolWindow.h"

#include "host/WideText.h"

#include <commctrl.h>

#include <stdexcept>

namespace velmo::win32 {

namespace {

constexpr wchar_t kPageClass[] = L"VelmoTabSheet";
constexpr DWORD kWindowStyle =
    WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
// WS_EX_CONTROLPARENT lets the dialog keys descend into child windows; the pages and group boxes
// carry it too, or Tab would not reach the controls inside them.
constexpr DWORD kWindowExStyle = WS_EX_DLGMODALFRAME | WS_EX_TOPMOST | WS_EX_CONTROLPARENT;

std::wstring WindowText(HWND window) {
    // The buffer has one place more for the terminating null, which GetWindowTextW writes but does
    // not count; the resize then cuts the string to the characters copied.
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

// Registers a window class with the dialog face as background; false when Windows refuses it.
bool RegisterWindowClass(const wchar_t* name, WNDPROC procedure) {
    WNDCLASSEXW window{};
    window.cbSize = sizeof window;
    window.hInstance = GetModuleHandleW(nullptr);
    window.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    window.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    window.hIcon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
    window.lpfnWndProc = procedure;
    window.lpszClassName = name;
    return RegisterClassExW(&window) != 0;
}

void RegisterClasses() {
    // The static's initializer runs once in the process, however many tool windows are made.
    static const bool registered = [] {
        INITCOMMONCONTROLSEX controls{sizeof controls,
                                      ICC_TAB_CLASSES | ICC_UPDOWN_CLASS | ICC_STANDARD_CLASSES};
        InitCommonControlsEx(&controls);
        RegisterWindowClass(kPageClass, DefWindowProcW);
        return true;
    }();
    (void)registered;
}

}  // namespace

ToolWindow::ToolWindow(TForm1& form) : form_(form) {
    RegisterClasses();
    // A class name can be registered once per process, so the first result is kept: after a
    // refusal every later constructor throws as well.
    static const bool registered = RegisterWindowClass(kClassName, WindowProc);
    if (!registered) {
        throw std::runtime_error("cannot register the tool window's class");
    }
    const HDC screen = GetDC(nullptr);
    dpi_ = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    // Without a usable resolution 96 dpi is assumed, at which Scale changes nothing.
    if (dpi_ <= 0) {
        dpi_ = 96;
    }

    // The form's size is that of the client area. AdjustWindowRectEx grows the rectangle by the
    // frame and the caption, which makes left and top negative; the outer size is therefore right
    // - left and bottom - top.
    RECT frame{0, 0, Scale(TForm1::kClientWidth), Scale(TForm1::kClientHeight)};
    AdjustWindowRectEx(&frame, kWindowStyle, FALSE, kWindowExStyle);
    // The last argument reaches WindowProc in WM_NCCREATE, where it is stored with the window.
    // Messages are handled by this object from then on, before CreateWindowExW has returned.
    window_ = CreateWindowExW(kWindowExStyle, kClassName, WideFromUtf8(form_.Caption()).c_str(),
                              kWindowStyle, TForm1::kDesignedLeft, TForm1::kDesignedTop,
                              frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                              GetModuleHandleW(nullptr), this);
    if (window_ == nullptr) {
        throw std::runtime_error("cannot create the tool window");
    }
    SendMessageW(window_, WM_SETFONT, reinterpret_cast<WPARAM>(FontOf({})), FALSE);
    tooltips_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                                WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window_, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
    // Setting a maximum width also lets a tooltip break into several lines.
    SendMessageW(tooltips_, TTM_SETMAXTIPWIDTH, 0, Scale(400));

    // Build fills edits and spin controls, and their notifications arrive while it still runs;
    // with updating_ set OnCommand drops them.
    updating_ = true;
    Build(form_, window_);
    updating_ = false;
    // This waits until Build has made all items, because showing the page control looks up the
    // items of its sheets. It also makes the controls visible: Create leaves out WS_VISIBLE, and
    // the Visible step shows those that are to be seen.
    for (auto& item : items_) {
        ShowState(*item);
    }
    formSubscription_ = form_.Subscribe([this](TControl&, ControlProperty what) {
        if (what == ControlProperty::Focus && form_.FocusedControl() != nullptr) {
            const HWND target = WindowOf(*form_.FocusedControl());
            // SetFocus leads to a focus notification and so back to the form through OnCommand.
            // This test and the one on FocusedControl there end the round trip.
            if (target != nullptr && GetFocus() != target) {
                SetFocus(target);
            }
        } else if (what == ControlProperty::Caption) {
            SetWindowTextW(window_, WideFromUtf8(form_.Caption()).c_str());
        }
    });
}

ToolWindow::~ToolWindow() {
    // The controls belong to the form and can outlive this view, so their subscriptions, which
    // hold pointers to the items and to this object, go first.
    for (auto& item : items_) {
        item->control->Unsubscribe(item->subscription);
    }
    form_.Unsubscribe(formSubscription_);
    if (window_ != nullptr && IsWindow(window_)) {
        // With the pointer cleared, WindowProc sends the messages of DestroyWindow to the default
        // procedure. WM_DESTROY then does not reach Handle, and destroying the view posts no quit
        // message.
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        DestroyWindow(window_);
    }
    // The fonts go last, as the windows use them until they are destroyed.
    for (const auto& [key, font] : fonts_) {
        DeleteObject(font);
    }
}

void ToolWindow::Show(int how) {
    ShowWindow(window_, how);
    UpdateWindow(window_);
}

int ToolWindow::Scale(int pixels) const {
    // Turns the model's pixels, meant for 96 dpi, into screen pixels, rounded to the nearest: 75
    // at 120 dpi is 93.75 and gives 94.
    return MulDiv(pixels, dpi_, 96);
}

HFONT ToolWindow::FontOf(const TFont& font) {
    const int pixels = font.pixels > 0 ? font.pixels : TForm1::kFontPixels;
    // One font is made for each pair of size and weight and shared by the controls that use it.
    // The map owns the handles until the destructor, so callers must not delete them.
    const auto key = std::make_pair(pixels, font.bold);
    if (const auto found = fonts_.find(key); found != fonts_.end()) {
        return found->second;
    }
    LOGFONTW face{};
    // A negative height asks for the height of the characters, a positive one for that of the
    // whole line cell.
    face.lfHeight = -Scale(pixels);
    face.lfWeight = font.bold ? FW_BOLD : FW_NORMAL;
    face.lfCharSet = SHIFTJIS_CHARSET;
    face.lfQuality = DEFAULT_QUALITY;
    const std::wstring name = WideFromUtf8(TForm1::kFontName);
    // Copies at most LF_FACESIZE - 1 characters; the zeroed structure supplies the terminating
    // null.
    name.copy(face.lfFaceName, LF_FACESIZE - 1);
    const HFONT handle = CreateFontIndirectW(&face);
    fonts_[key] = handle;
    return handle;
}

ToolWindow::Item& ToolWindow::Add(TControl& control, HWND window) {
    auto item = std::make_unique<Item>();
    item->control = &control;
    item->window = window;
    item->id = window != nullptr ? GetDlgCtrlID(window) : 0;
    // The item lives on the heap, so its address stays good when items_ grows; byControl_ and the
    // subscription's lambda both keep that address.
    Item& added = *item;
    items_.push_back(std::move(item));
    byControl_[&control] = &added;
    added.subscription =
        control.Subscribe([this, &added](TControl&, ControlProperty what) { Update(added, what); });
    return added;
}

HWND ToolWindow::Create(const wchar_t* className, TControl& control, HWND parent, DWORD style,
                        DWORD exStyle, int defaultWidth, int defaultHeight) {
    // The id comes from the number of items so far. A window has to be given to Add before the
    // next Create, or two windows would share an id.
    const int id = kFirstId + static_cast<int>(items_.size());
    // A size of 0 or less in the model means that the caller's default applies, so a button
    // without a width becomes 75 wide before scaling.
    const int width = control.Width() > 0 ? control.Width() : defaultWidth;
    const int height = control.Height() > 0 ? control.Height() : defaultHeight;
    // Left and Top count from the parent's client area, which is why Build hands each container's
    // own window down as the parent.
    const HWND window = CreateWindowExW(
        exStyle, className, WideFromUtf8(control.Caption()).c_str(), WS_CHILD | style,
        Scale(control.Left()), Scale(control.Top()), Scale(width), Scale(height), parent,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
    if (window == nullptr) {
        throw std::runtime_error("cannot create the window of " + control.Name());
    }
    SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(FontOf(control.Font)), FALSE);
    return window;
}

void ToolWindow::Build(TWinControl& container, HWND parent) {
    // Goes depth first through the controls and picks the window class by the control's type. A
    // control of none of these types gets no window and no item, and WindowOf returns null for it.
    for (TControl* child : container.Controls()) {
        TControl& control = *child;
        const DWORD tab = control.TabStop() ? WS_TABSTOP : 0;
        if (auto* pages = dynamic_cast<TPageControl*>(&control)) {
            // tabs_ is set before anything else happens to the sheets, since Update and PlacePages
            // reach the tab control through it.
            tabs_ = Create(WC_TABCONTROLW, control, parent,
                           WS_CLIPSIBLINGS | (pages->MultiLine ? TCS_MULTILINE : 0) | tab, 0,
                           TForm1::kClientWidth, TForm1::kClientHeight);
            Add(control, tabs_);
            int index = 0;
            // The tabs go in by the order of Pages(), so that a tab's index is its sheet's index;
            // OnNotify and the caption update rely on that.
            for (TTabSheet* sheet : pages->Pages()) {
                TCITEMW tabItem{};
                tabItem.mask = TCIF_TEXT;
                std::wstring caption = WideFromUtf8(sheet->Caption());
                tabItem.pszText = caption.data();
                SendMessageW(tabs_, TCM_INSERTITEMW, static_cast<WPARAM>(index++),
                             reinterpret_cast<LPARAM>(&tabItem));
            }
            for (TTabSheet* sheet : pages->Pages()) {
                const int id = kFirstId + static_cast<int>(items_.size());
                const HWND page = CreateWindowExW(WS_EX_CONTROLPARENT, kPageClass, nullptr,
                                                  WS_CHILD | WS_CLIPSIBLINGS, 0, 0, 0, 0, tabs_,
                                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                                  GetModuleHandleW(nullptr), nullptr);
                // The page's class has the default window procedure, which would let the
                // notifications of the controls on it end there.
                SetWindowSubclass(page, ForwardProc, 1, 0);
                Add(*sheet, page);
                Build(*sheet, page);
            }
            // The pages were made with size 0. Their area is known once the tabs are in, because
            // the rows of tabs take their height from it.
            PlacePages();
        } else if (auto* group = dynamic_cast<TGroupBox*>(&control)) {
            const HWND box = Create(L"BUTTON", control, parent, BS_GROUPBOX | WS_CLIPSIBLINGS,
                                    WS_EX_CONTROLPARENT, 185, 105);
            SetWindowSubclass(box, ForwardProc, 1, 0);
            Add(control, box);
            Build(*group, box);
        } else if (dynamic_cast<TRadioGroup*>(&control) != nullptr) {
            const HWND box = Create(L"BUTTON", control, parent, BS_GROUPBOX | WS_CLIPSIBLINGS,
                                    WS_EX_CONTROLPARENT, 185, 105);
            SetWindowSubclass(box, ForwardProc, 1, 0);
            // The box itself is no tab stop; the first button inside it is.
            BuildRadioItems(Add(control, box));
        } else if (dynamic_cast<TLabel*>(&control) != nullptr) {
            // A label sizes itself to its caption, as the VCL's AutoSize does.
            const HWND label =
                Create(L"STATIC", control, parent, SS_LEFT | SS_NOPREFIX | SS_NOTIFY, 0, 0, 0);
            if (control.Width() == 0) {
                const HDC dc = GetDC(label);
                // The text is measured in the label's own font, which is already scaled, so the
                // result is in screen pixels and is used without Scale. SS_NOPREFIX makes an
                // ampersand show as it is measured, as a plain character.
                const HGDIOBJ old = SelectObject(dc, FontOf(control.Font));
                const std::wstring text = WideFromUtf8(control.Caption());
                SIZE size{};
                GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
                // The DC gets its former font back before it is released.
                SelectObject(dc, old);
                ReleaseDC(label, dc);
                SetWindowPos(label, nullptr, 0, 0, size.cx, size.cy,
                             SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            }
            Add(control, label);
        } else if (dynamic_cast<TImage*>(&control) != nullptr) {
            // SS_OWNERDRAW makes the control ask for its picture with WM_DRAWITEM, which ends in
            // DrawPicture.
            Add(control, Create(L"STATIC", control, parent, SS_OWNERDRAW, 0, 105, 105));
        } else if (auto* edit = dynamic_cast<TEdit*>(&control)) {
            const HWND box = Create(L"EDIT", control, parent,
                                    ES_AUTOHSCROLL | tab | (edit->ReadOnly() ? ES_READONLY : 0),
                                    WS_EX_CLIENTEDGE, 121, 21);
            // Create has put the caption into the window, and in an edit that is the content, so
            // the text replaces it here.
            SetWindowTextW(box, WideFromUtf8(edit->Text()).c_str());
            SetWindowSubclass(box, EditProc, 1, reinterpret_cast<DWORD_PTR>(this));
            Add(control, box);
        } else if (auto* upDown = dynamic_cast<TUpDown*>(&control)) {
            const HWND spin = Create(UPDOWN_CLASSW, control, parent,
                                     UDS_ARROWKEYS | UDS_NOTHOUSANDS | tab, 0, 16, 24);
            // The range goes first, because the control forces a position into the range it has at
            // that moment.
            SendMessageW(spin, UDM_SETRANGE32, static_cast<WPARAM>(upDown->Min()),
                         static_cast<LPARAM>(upDown->Max()));
            SendMessageW(spin, UDM_SETPOS32, 0, static_cast<LPARAM>(upDown->Position()));
            Add(control, spin);
        } else if (dynamic_cast<TButton*>(&control) != nullptr) {
            Add(control, Create(L"BUTTON", control, parent, BS_PUSHBUTTON | tab, 0, 75, 25));
        } else if (dynamic_cast<TCheckBox*>(&control) != nullptr) {
            // BS_CHECKBOX, unlike BS_AUTOCHECKBOX, does not switch its mark on a click. The model
            // decides in Click, and the mark changes when Update shows the result; the radio
            // buttons work the same way.
            Add(control, Create(L"BUTTON", control, parent, BS_CHECKBOX | tab, 0, 97, 17));
        } else if (dynamic_cast<TRadioButton*>(&control) != nullptr) {
            Add(control, Create(L"BUTTON", control, parent, BS_RADIOBUTTON | tab, 0, 113, 17));
        }
    }
}

// The items of a radio group, where the model places them.
void ToolWindow::BuildRadioItems(Item& item) {
    auto& group = static_cast<TRadioGroup&>(*item.control);
    const int count = static_cast<int>(group.Items().size());
    for (int i = 0; i < count; ++i) {
        const TRadioGroup::ItemPlace place = group.ItemBounds(i);
        // WS_GROUP on the first button starts a group in which the arrow keys move, and its
        // WS_TABSTOP lets Tab enter there. The counter radioItems_ runs on over all groups, so the
        // ids stay distinct. The buttons get no Item of their own; OnCommand finds them by their
        // handle.
        const HWND button = CreateWindowExW(
            0, L"BUTTON", WideFromUtf8(group.Items()[static_cast<std::size_t>(i)]).c_str(),
            WS_CHILD | WS_VISIBLE | BS_RADIOBUTTON | (i == 0 ? WS_GROUP | WS_TABSTOP : 0),
            Scale(place.left), Scale(place.top), Scale(place.width), Scale(place.height),
            item.window,
            reinterpret_cast<HMENU>(static_cast<INT_PTR>(kRadioItemFirstId + radioItems_++)),
            GetModuleHandleW(nullptr), nullptr);
        SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(FontOf(group.Font)), FALSE);
        item.items.push_back(button);
    }
}

// The tab sheets fill the tab control's display area.
void ToolWindow::PlacePages() {
    RECT area{};
    GetClientRect(tabs_, &area);
    // With FALSE the message turns the tab control's whole area into the part left for a page. The
    // pages are children of the tab control, so the result fits SetWindowPos without conversion.
    SendMessageW(tabs_, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
    for (TTabSheet* sheet : form_.PageControl1.Pages()) {
        if (const HWND page = WindowOf(*sheet)) {
            SetWindowPos(page, nullptr, area.left, area.top, area.right - area.left,
                         area.bottom - area.top, SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
}

void ToolWindow::SetHint(Item& item) {
    TTTOOLINFOW tool{};
    // The V2 size leaves out the structure's last member, which common controls before version 6
    // do not accept.
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    // The tooltip knows a tool by hwnd and uId together, so both must be the same when it is
    // added, updated and deleted.
    tool.hwnd = window_;
    tool.uId = reinterpret_cast<UINT_PTR>(item.window);
    // Taken before the new hint overwrites the old one, as the pair decides the message: from
    // empty to a text adds the tool, from text to text updates it, from a text to empty deletes
    // it, and from empty to empty sends nothing.
    const bool had = !item.hint.empty();
    item.hint = WideFromUtf8(item.control->Hint());
    tool.lpszText = item.hint.data();
    if (item.hint.empty()) {
        if (had) {
            SendMessageW(tooltips_, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
        }
    } else if (had) {
        SendMessageW(tooltips_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
    } else {
        SendMessageW(tooltips_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    }
}

// Shows every part of a control's state.
void ToolWindow::ShowState(Item& item) {
    // Position is not in the list because Range writes it too; the tab stop was set by Build, and
    // focus is left to the form's subscription.
    for (const ControlProperty what :
         {ControlProperty::Caption, ControlProperty::Text, ControlProperty::Hint,
          ControlProperty::Enabled, ControlProperty::Visible, ControlProperty::ReadOnly,
          ControlProperty::Checked, ControlProperty::ItemIndex, ControlProperty::Range,
          ControlProperty::ActivePage}) {
        Update(item, what);
    }
}

void ToolWindow::Update(Item& item, ControlProperty what) {
    TControl& control = *item.control;
    if (item.window == nullptr) {
        return;
    }
    // The former value is put back at the end, not false, so that an Update inside another one or
    // inside Build does not switch input back on too early.
    const bool wasUpdating = updating_;
    updating_ = true;
    switch (what) {
        case ControlProperty::Caption:
            if (auto* sheet = dynamic_cast<TTabSheet*>(&control)) {
                // A sheet's caption stands on its tab and not in the page's window, so it is
                // written to the tab with the sheet's index.
                const auto pages = form_.PageControl1.Pages();
                for (std::size_t i = 0; i < pages.size(); ++i) {
                    if (pages[i] == sheet) {
                        std::wstring caption = WideFromUtf8(sheet->Caption());
                        TCITEMW tabItem{};
                        tabItem.mask = TCIF_TEXT;
                        tabItem.pszText = caption.data();
                        SendMessageW(tabs_, TCM_SETITEMW, i, reinterpret_cast<LPARAM>(&tabItem));
                    }
                }
            } else if (dynamic_cast<TEdit*>(&control) == nullptr &&
                       WindowText(item.window) != WideFromUtf8(control.Caption())) {
                // Edits are left out above, since the caption would overwrite what they contain.
                SetWindowTextW(item.window, WideFromUtf8(control.Caption()).c_str());
            }
            break;
        case ControlProperty::Text:
            if (auto* edit = dynamic_cast<TEdit*>(&control)) {
                // Setting the text moves the caret to the start. A text that already stands in the
                // window, as after typing that the model accepted, is therefore left alone.
                if (WindowText(item.window) != WideFromUtf8(edit->Text())) {
                    SetWindowTextW(item.window, WideFromUtf8(edit->Text()).c_str());
                }
            }
            break;
        case ControlProperty::Hint:
            SetHint(item);
            break;
        case ControlProperty::Enabled:
            EnableWindow(item.window, control.Enabled());
            // Disabling the box keeps input from its buttons but does not grey them, so each is
            // disabled itself.
            for (const HWND button : item.items) {
                EnableWindow(button, control.Enabled());
            }
            break;
        case ControlProperty::Visible:
        case ControlProperty::ActivePage: {
            bool shown = control.Visible() && !control.ClippedByParent();
            // For a sheet the active page alone decides; its own Visible and clipping do not count
            // here.
            if (auto* sheet = dynamic_cast<TTabSheet*>(&control)) {
                shown = form_.PageControl1.ActivePage() == sheet;
            }
            // SW_SHOWNA shows the window without activating it, so the focus stays where it is.
            ShowWindow(item.window, shown ? SW_SHOWNA : SW_HIDE);
            if (auto* pages = dynamic_cast<TPageControl*>(&control)) {
                // TCM_SETCURSEL sends no TCN_SELCHANGE, so this does not come back through
                // OnNotify.
                SendMessageW(tabs_, TCM_SETCURSEL, static_cast<WPARAM>(pages->ActivePageIndex()),
                             0);
                for (TTabSheet* sheet : pages->Pages()) {
                    if (Item* page = ItemOf(*sheet)) {
                        ShowWindow(page->window,
                                   pages->ActivePage() == sheet ? SW_SHOWNA : SW_HIDE);
                    }
                }
            }
            break;
        }
        case ControlProperty::TabStop: {
            const LONG_PTR style = GetWindowLongPtrW(item.window, GWL_STYLE);
            SetWindowLongPtrW(item.window, GWL_STYLE,
                              control.TabStop() ? style | WS_TABSTOP : style & ~WS_TABSTOP);
            break;
        }
        case ControlProperty::ReadOnly:
            if (auto* edit = dynamic_cast<TEdit*>(&control)) {
                SendMessageW(item.window, EM_SETREADONLY, edit->ReadOnly(), 0);
            }
            break;
        case ControlProperty::Checked:
            if (auto* box = dynamic_cast<TCheckBox*>(&control)) {
                SendMessageW(item.window, BM_SETCHECK, box->Checked() ? BST_CHECKED : BST_UNCHECKED,
                             0);
            } else if (auto* radio = dynamic_cast<TRadioButton*>(&control)) {
                SendMessageW(item.window, BM_SETCHECK,
                             radio->Checked() ? BST_CHECKED : BST_UNCHECKED, 0);
            }
            break;
        case ControlProperty::ItemIndex:
            if (auto* group = dynamic_cast<TRadioGroup*>(&control)) {
                // Every button is written, because BS_RADIOBUTTON does not clear its neighbours.
                // An index that matches no button leaves all of them unmarked.
                for (std::size_t i = 0; i < item.items.size(); ++i) {
                    SendMessageW(
                        item.items[i], BM_SETCHECK,
                        static_cast<int>(i) == group->ItemIndex() ? BST_CHECKED : BST_UNCHECKED, 0);
                }
            }
            break;
        case ControlProperty::Position:
        case ControlProperty::Range:
            if (auto* upDown = dynamic_cast<TUpDown*>(&control)) {
                SendMessageW(item.window, UDM_SETRANGE32, static_cast<WPARAM>(upDown->Min()),
                             static_cast<LPARAM>(upDown->Max()));
                SendMessageW(item.window, UDM_SETPOS32, 0, static_cast<LPARAM>(upDown->Position()));
            }
            break;
        // Moving the focus is done by the form's subscription in the constructor, which knows the
        // focused control.
        case ControlProperty::Focus:
            break;
    }
    updating_ = wasUpdating;
}

HWND ToolWindow::WindowOf(const TControl& control) const {
    const Item* item = ItemOf(control);
    return item != nullptr ? item->window : nullptr;
}

int ToolWindow::IdOf(const TControl& control) const {
    const Item* item = ItemOf(control);
    return item != nullptr ? item->id : 0;
}

HWND ToolWindow::ItemWindowOf(const TRadioGroup& group, int index) const {
    const Item* item = ItemOf(group);
    // An unknown group, a negative index and one past the last button all give null.
    if (item == nullptr || index < 0 || static_cast<std::size_t>(index) >= item->items.size()) {
        return nullptr;
    }
    return item->items[static_cast<std::size_t>(index)];
}

ToolWindow::Item* ToolWindow::ItemOf(const TControl& control) {
    const auto found = byControl_.find(&control);
    return found != byControl_.end() ? found->second : nullptr;
}

const ToolWindow::Item* ToolWindow::ItemOf(const TControl& control) const {
    const auto found = byControl_.find(&control);
    return found != byControl_.end() ? found->second : nullptr;
}

ToolWindow::Item* ToolWindow::ItemOfWindow(HWND window) {
    // Finds windows that have an Item. The buttons inside a radio group have none and give null,
    // which is how OnCommand tells them apart.
    for (auto& item : items_) {
        if (item->window == window) {
            return item.get();
        }
    }
    return nullptr;
}

bool ToolWindow::TakeDialogMessage(MSG& message) {
    // True means that the message has been dealt with, and the loop must not translate or dispatch
    // it again.
    return IsDialogMessageW(window_, &message) != FALSE;
}

void ToolWindow::OnCommand(int code, HWND from) {
    if (updating_) {
        return;
    }
    Item* item = ItemOfWindow(from);
    if (item == nullptr) {
        // An item of a radio group.
        for (auto& group : items_) {
            for (std::size_t i = 0; i < group->items.size(); ++i) {
                if (group->items[i] == from && code == BN_CLICKED) {
                    static_cast<TRadioGroup*>(group->control)->ClickItem(static_cast<int>(i));
                    // The button has not marked itself, so the model's index is shown even when
                    // the click left it as it was.
                    Update(*group, ControlProperty::ItemIndex);
                }
            }
        }
        return;
    }
    TControl& control = *item->control;
    if (code == BN_CLICKED) {
        if (auto* button = dynamic_cast<TButton*>(&control)) {
            button->Click();
        } else if (auto* box = dynamic_cast<TCheckBox*>(&control)) {
            box->Click();
        } else if (auto* radio = dynamic_cast<TRadioButton*>(&control)) {
            radio->Click();
        }
    } else if (code == EN_CHANGE) {
        if (auto* edit = dynamic_cast<TEdit*>(&control)) {
            // When the model refuses the text, Update writes the model's own text back. updating_
            // is set meanwhile, so the EN_CHANGE from that is ignored.
            if (!edit->EditText(Utf8FromWide(WindowText(from)))) {
                Update(*item, ControlProperty::Text);
            }
        }
    } else if (code == EN_SETFOCUS || code == BN_SETFOCUS) {
        // Skips the call when the form moved the focus itself and already knows the control.
        if (form_.FocusedControl() != &control) {
            form_.FocusControl(control);
        }
    }
}

LRESULT ToolWindow::OnNotify(const NMHDR& header) {
    if (header.hwndFrom == tabs_ && header.code == TCN_SELCHANGE) {
        // The tab control has changed its selection by the time this arrives. The model gets the
        // index, and Update then shows the page the model holds active, putting the tab back if
        // that is another one.
        const auto index = static_cast<int>(SendMessageW(tabs_, TCM_GETCURSEL, 0, 0));
        form_.PageControl1.SetActivePageIndex(index);
        if (Item* pages = ItemOf(form_.PageControl1)) {
            Update(*pages, ControlProperty::ActivePage);
        }
        return 0;
    }
    if (header.code == UDN_DELTAPOS) {
        Item* item = ItemOfWindow(header.hwndFrom);
        if (item != nullptr && !updating_) {
            auto& upDown = static_cast<TUpDown&>(*item->control);
            // NMHDR is the first member of NMUPDOWN, so the same address also gives the delta.
            const auto& change = reinterpret_cast<const NMUPDOWN&>(header);
            // The sign alone counts: the control enlarges iDelta while its arrow is held down, yet
            // each notification is one click to the model, which sets the step.
            if (change.iDelta > 0) {
                upDown.ClickUp();
            } else if (change.iDelta < 0) {
                upDown.ClickDown();
            }
            Update(*item, ControlProperty::Position);
        }
        return TRUE;  // the model moved the position; the control keeps the one it was given
    }
    return 0;
}

// The small pictures: a triangle split from a corner, the mark of an area calculation.
void ToolWindow::DrawPicture(const DRAWITEMSTRUCT& draw) {
    const RECT& r = draw.rcItem;
    FillRect(draw.hDC, &r, GetSysColorBrush(COLOR_BTNFACE));
    // In a 105×105 picture at 0,0 the corners are (1,103), (103,103) and (35,1). The dividing line
    // runs from the top corner to x = 52 + 17 = 69 on the base.
    const POINT corners[3] = {{r.left + 1, r.bottom - 2},
                              {r.right - 2, r.bottom - 2},
                              {r.left + (r.right - r.left) / 3, r.top + 1}};
    const HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 64, 160));
    const HBRUSH fill = CreateSolidBrush(RGB(200, 220, 250));
    const HGDIOBJ oldPen = SelectObject(draw.hDC, pen);
    const HGDIOBJ oldBrush = SelectObject(draw.hDC, fill);
    Polygon(draw.hDC, corners, 3);
    MoveToEx(draw.hDC, corners[2].x, corners[2].y, nullptr);
    LineTo(draw.hDC, (corners[0].x + corners[1].x) / 2 + (r.right - r.left) / 6, corners[0].y);
    // The DC belongs to the system and gets its own pen and brush back; an object still selected
    // in a DC must not be deleted.
    SelectObject(draw.hDC, oldPen);
    SelectObject(draw.hDC, oldBrush);
    DeleteObject(pen);
    DeleteObject(fill);
}

void ToolWindow::ReportError(const std::string& text) {
    // Without a handler in OnError the message is dropped.
    if (OnError) {
        OnError(text);
    }
}

LRESULT CALLBACK ToolWindow::WindowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(l);
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        // window_ is set here and not just by the constructor, because Handle passes it to
        // DefWindowProcW for the messages sent during creation, this one included.
        reinterpret_cast<ToolWindow*>(create->lpCreateParams)->window_ = window;
    }
    auto* self = reinterpret_cast<ToolWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Holds for messages that come before WM_NCCREATE and for those after the destructor has
    // cleared the pointer.
    if (self == nullptr) {
        return DefWindowProcW(window, message, w, l);
    }
    return self->Handle(message, w, l);
}

LRESULT ToolWindow::Handle(UINT message, WPARAM w, LPARAM l) {
    switch (message) {
        // An exception must not unwind through the system's frames: an error no command
        // caught ends the user's action, not the program.
        case WM_COMMAND:
            try {
                OnCommand(HIWORD(w), reinterpret_cast<HWND>(l));
            } catch (const std::exception& e) {
                ReportError(e.what());
            }
            return 0;
        case WM_NOTIFY:
            try {
                return OnNotify(*reinterpret_cast<const NMHDR*>(l));
            } catch (const std::exception& e) {
                ReportError(e.what());
                return 0;
            }
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN:
            // Labels and box captions are drawn on the dialog face without a background of their
            // own. The brush belongs to the system and needs no deletion.
            SetBkMode(reinterpret_cast<HDC>(w), TRANSPARENT);
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
        case WM_DRAWITEM:
            DrawPicture(*reinterpret_cast<const DRAWITEMSTRUCT*>(l));
            return TRUE;
        case WM_CLOSE:
            // OnClose runs while the window and its controls still exist; the destruction follows
            // it.
            if (OnClose) {
                OnClose();
            }
            DestroyWindow(window_);
            return 0;
        case WM_DESTROY:
            // Tells the destructor that the window is gone; the quit message then ends the message
            // loop.
            window_ = nullptr;
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(window_, message, w, l);
    }
}

// Containers (tab sheets, group boxes) pass their children's notifications on to the top-level
// window, where the view handles them.
LRESULT CALLBACK ToolWindow::ForwardProc(HWND window, UINT message, WPARAM w, LPARAM l, UINT_PTR,
                                         DWORD_PTR) {
    switch (message) {
        case WM_COMMAND:
        case WM_NOTIFY:
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLOREDIT:
        case WM_DRAWITEM:
            // GA_ROOT leads straight to the tool window, past the tab control and outer boxes. l
            // still names the control that sent the message, which OnCommand needs, and the result
            // has to go back, as it carries the background brush or the answer to UDN_DELTAPOS.
            return SendMessageW(GetAncestor(window, GA_ROOT), message, w, l);
        default:
            return DefSubclassProc(window, message, w, l);
    }
}

// Edits hand each typed character to their control's PressKey first, and want the Enter key
// (the model decides what it does).
LRESULT CALLBACK ToolWindow::EditProc(HWND window, UINT message, WPARAM w, LPARAM l, UINT_PTR,
                                      DWORD_PTR data) {
    auto* self = reinterpret_cast<ToolWindow*>(data);
    // The dialog code asks this for each key. Claiming Enter alone brings it to the edit as
    // WM_CHAR and so to PressKey, while Tab goes on moving the focus.
    if (message == WM_GETDLGCODE && w == VK_RETURN) {
        return DefSubclassProc(window, message, w, l) | DLGC_WANTALLKEYS;
    }
    // PressKey takes a single char, so characters from 0x80 up, Japanese ones for example, go
    // straight to the edit, as does Backspace. Other control characters, such as 3 for Ctrl+C, do
    // pass through PressKey.
    if (message == WM_CHAR && w < 0x80 && w != VK_BACK) {
        Item* item = self->ItemOfWindow(window);
        if (item != nullptr) {
            // Stays 0 when PressKey throws, so the character is swallowed once the error has been
            // reported.
            char key = 0;
            try {
                key = static_cast<TEdit*>(item->control)->PressKey(static_cast<char>(w));
            } catch (const std::exception& e) {
                self->ReportError(e.what());
            }
            if (key == 0) {
                return 0;
            }
            // The edit gets the character PressKey returned, which may differ from the one typed.
            // The cast keeps a negative char from turning into a huge WPARAM.
            return DefSubclassProc(window, message, static_cast<unsigned char>(key), l);
        }
    }
    return DefSubclassProc(window, message, w, l);
}

}  // namespace velmo::win32
