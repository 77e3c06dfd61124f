#pragma once

// The tool window as native Win32 controls: a view of TForm1's controls. Each window shows its
// control's state and follows its change notifications; the user's actions go to the control's
// action methods (Click, EditText, PressKey, ClickUp …). No command logic lives here.
//
// Every control stands at its designed place and size (pixels at 96 DPI, relative to its
// parent's client area), scaled for the screen's DPI. Child windows carry the control ids
// IdOf gives, in the order of the controls in the model.

#include "app/TForm1.h"

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace velmo::win32 {

class ToolWindow {
public:
    // The class name of the top-level window.
    static constexpr wchar_t kClassName[] = L"VelmoToolWindow";
    static constexpr int kFirstId = 1000;
    // The buttons of radio groups, in the order of their groups and items.
    static constexpr int kRadioItemFirstId = 0x7000;

    // Creates the window and its controls, hidden; Show makes it visible.
    explicit ToolWindow(TForm1& form);
    ~ToolWindow();
    ToolWindow(const ToolWindow&) = delete;
    ToolWindow& operator=(const ToolWindow&) = delete;

    HWND Handle() const { return window_; }
    void Show(int how);
    // Called when the user closes the window, before it is destroyed.
    std::function<void()> OnClose;
    // Called with the message of an error that no command caught.
    std::function<void(const std::string&)> OnError;

    // The window of a control; nullptr for one the view does not show as a window of its own.
    HWND WindowOf(const TControl& control) const;
    // The control id of its window; 0 for none.
    int IdOf(const TControl& control) const;
    // The window of item `index` of a radio group.
    HWND ItemWindowOf(const TRadioGroup& group, int index) const;
    HWND Tooltips() const { return tooltips_; }

    // Pixels at 96 DPI in pixels of the screen.
    int Scale(int pixels) const;

    // Handles Tab and the other dialog keys of the window's controls; true when it took the
    // message (the message loop then neither translates nor dispatches it).
    bool TakeDialogMessage(MSG& message);

private:
    struct Item {
        TControl* control = nullptr;
        HWND window = nullptr;
        int id = 0;
        std::size_t subscription = 0;
        std::wstring hint;
        std::vector<HWND> items;  // a radio group's buttons
    };

    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM w, LPARAM l);
    static LRESULT CALLBACK ForwardProc(HWND window, UINT message, WPARAM w, LPARAM l, UINT_PTR,
                                        DWORD_PTR);
    static LRESULT CALLBACK EditProc(HWND window, UINT message, WPARAM w, LPARAM l, UINT_PTR,
                                     DWORD_PTR self);
    LRESULT Handle(UINT message, WPARAM w, LPARAM l);

    void Build(TWinControl& container, HWND parent);
    Item& Add(TControl& control, HWND window);
    HWND Create(const wchar_t* className, TControl& control, HWND parent, DWORD style,
                DWORD exStyle, int defaultWidth, int defaultHeight);
    void BuildRadioItems(Item& item);
    void PlacePages();
    HFONT FontOf(const TFont& font);
    void SetHint(Item& item);
    void Update(Item& item, ControlProperty what);
    void ShowState(Item& item);
    void OnCommand(int code, HWND from);
    LRESULT OnNotify(const NMHDR& header);
    void DrawPicture(const DRAWITEMSTRUCT& draw);
    void ReportError(const std::string& text);
    Item* ItemOfWindow(HWND window);
    Item* ItemOf(const TControl& control);
    const Item* ItemOf(const TControl& control) const;

    TForm1& form_;
    HWND window_ = nullptr;
    HWND tooltips_ = nullptr;
    HWND tabs_ = nullptr;
    int dpi_ = 96;
    bool updating_ = false;
    int radioItems_ = 0;
    std::size_t formSubscription_ = 0;
    std::vector<std::unique_ptr<Item>> items_;
    std::map<const TControl*, Item*> byControl_;
    std::map<std::pair<int, bool>, HFONT> fonts_;
};

}  // namespace velmo::win32
