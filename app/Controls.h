#pragma once

// Toolkit-neutral model of the tool window's controls. Each control keeps the state a view
// needs to show it and tells its subscribers when that state changes; a Qt or Win32 view binds
// to these objects and forwards the user's actions to the action methods (Click, EditText,
// PressKey, ClickUp …). Programmatic setters behave as the VCL's property setters: setting
// Checked, ItemIndex or an edit's Text runs the control's event, setting an up-down's Position
// does not.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace velmo {

// Base of everything that can be the sender of an event.
class TObject {
public:
    TObject() = default;
    virtual ~TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
};

using TNotifyEvent = std::function<void(TObject& Sender)>;
// The handler may change the key; 0 means the key is swallowed.
using TKeyPressEvent = std::function<void(TObject& Sender, char& Key)>;

// Which part of a control's state changed.
enum class ControlProperty {
    Caption,
    Text,
    Hint,
    Enabled,
    Visible,
    TabStop,
    ReadOnly,
    Checked,
    ItemIndex,
    Position,
    Range,
    ActivePage,
    Focus,  // the form's focused control
};

struct TFont {
    int pixels = 0;  // 0: the form's font size
    bool bold = false;
};

class TWinControl;

class TControl : public TObject {
public:
    using ChangeHandler = std::function<void(TControl& control, ControlProperty what)>;

    // Registers the control as the last child of `parent` (tab order follows creation).
    TControl(std::string name, TWinControl* parent);
    ~TControl() override;

    const std::string& Name() const { return name_; }
    TWinControl* Parent() const { return parent_; }

    const std::string& Caption() const { return caption_; }
    void SetCaption(std::string caption);
    const std::string& Hint() const { return hint_; }
    void SetHint(std::string hint);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    bool Visible() const { return visible_; }
    void SetVisible(bool visible);
    bool TabStop() const { return tabStop_; }
    void SetTabStop(bool tabStop);

    // Visible and enabled together with every parent: the user can reach it.
    bool IsUsable() const;

    // Designed place and size in pixels at 96 DPI. Left and Top are relative to the parent's
    // client area: a group box's client area is its whole rectangle, caption included (as in the
    // VCL), a tab sheet's is the sheet below the tabs. Every view reads the layout from here.
    int Left() const { return left_; }
    int Top() const { return top_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    void SetSize(int width, int height);
    void SetBounds(int left, int top, int width, int height);

    // Placed outside its parent's visible area: a view does not show it although Visible is set.
    bool ClippedByParent() const { return clipped_; }
    void SetClippedByParent(bool clipped) { clipped_ = clipped; }

    TFont Font;

    // Subscribers are called after each change of state, in the order they subscribed.
    std::size_t Subscribe(ChangeHandler handler);
    void Unsubscribe(std::size_t id);

protected:
    void Notify(ControlProperty what);

private:
    std::string name_;
    TWinControl* parent_;
    std::string caption_;
    std::string hint_;
    bool enabled_ = true;
    bool visible_ = true;
    bool tabStop_ = false;
    bool clipped_ = false;
    int left_ = 0;
    int top_ = 0;
    int width_ = 0;
    int height_ = 0;
    std::vector<std::pair<std::size_t, ChangeHandler>> subscribers_;
    std::size_t nextSubscription_ = 1;
};

// A control that holds other controls; their order is the tab order.
class TWinControl : public TControl {
public:
    using TControl::TControl;

    const std::vector<TControl*>& Controls() const { return children_; }

private:
    friend class TControl;
    std::vector<TControl*> children_;
};

class TLabel : public TControl {
public:
    using TControl::TControl;
};

class TImage : public TControl {
public:
    using TControl::TControl;

    // Name of the picture resource the view draws.
    std::string Picture;
};

class TGroupBox : public TWinControl {
public:
    using TWinControl::TWinControl;
};

class TUpDown;

class TEdit : public TControl {
public:
    TEdit(std::string name, TWinControl* parent);
    ~TEdit() override;

    const std::string& Text() const { return text_; }
    // Sets the text as a program does: subscribers and OnChange run when it differs.
    void SetText(std::string text);
    // The user's edit of the text; refused (false) while disabled or read-only.
    bool EditText(std::string text);
    // A key typed by the user: OnKeyPress may change or swallow it. Gives the key the edit then
    // receives (0 when swallowed, or when the edit cannot be used).
    char PressKey(char key);

    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool readOnly);

    bool ImeClosed = false;  // the input method starts closed (half-width input)
    TNotifyEvent OnChange;
    TKeyPressEvent OnKeyPress;

private:
    friend class TUpDown;
    std::string text_;
    bool readOnly_ = false;
    TUpDown* buddy_ = nullptr;
};

class TButton : public TControl {
public:
    TButton(std::string name, TWinControl* parent);

    // A press of the button; does nothing while the button cannot be used.
    void Click();

    TNotifyEvent OnClick;
};

class TCheckBox : public TControl {
public:
    TCheckBox(std::string name, TWinControl* parent);

    bool Checked() const { return checked_; }
    // Runs OnClick when the state changes, as the VCL does.
    void SetChecked(bool checked);
    // The user's click: toggles the box when it can be used.
    void Click();

    TNotifyEvent OnClick;

private:
    bool checked_ = false;
};

// Radio buttons with the same parent exclude each other.
class TRadioButton : public TControl {
public:
    TRadioButton(std::string name, TWinControl* parent);

    bool Checked() const { return checked_; }
    // Checking unchecks the siblings and runs OnClick when the button was not checked before.
    void SetChecked(bool checked);
    // The user's click: checks the button when it can be used.
    void Click();

    TNotifyEvent OnClick;

private:
    bool checked_ = false;
};

class TRadioGroup : public TControl {
public:
    TRadioGroup(std::string name, TWinControl* parent);

    const std::vector<std::string>& Items() const { return items_; }
    void SetItems(std::vector<std::string> items);
    int ItemIndex() const { return itemIndex_; }
    // Clamps to -1 (nothing chosen) .. last item; runs OnClick when the index changes.
    void SetItemIndex(int index);
    // The user's click on item `index`.
    void ClickItem(int index);

    // Where item `index` sits, relative to the group's top-left corner, as a VCL radio group
    // places its items: one column below the caption, the rest of the height shared evenly.
    struct ItemPlace {
        int left = 0;
        int top = 0;
        int width = 0;
        int height = 0;
    };
    ItemPlace ItemBounds(int index) const;

    TNotifyEvent OnClick;

private:
    std::vector<std::string> items_;
    int itemIndex_ = -1;
};

// An up-down with an associated edit keeps the two in step as a Win32 up-down does: a new
// position is written into the edit as a decimal integer, and a text written into the edit that
// reads as an integer moves the position (clamped to the range; other texts leave it alone).
class TUpDown : public TControl {
public:
    TUpDown(std::string name, TWinControl* parent);
    ~TUpDown() override;

    int Min() const { return min_; }
    int Max() const { return max_; }
    // Sets the range (min ≤ max) and clamps the position into it.
    void SetRange(int min, int max);
    int Position() const { return position_; }
    // Clamps to the range and writes the associated edit; does not run OnClick.
    void SetPosition(int position);

    TEdit* Associate() const { return associate_; }
    void SetAssociate(TEdit* edit);

    // Digit grouping with "," in the associated edit (the Win32 default); off: plain digits.
    bool Thousands() const { return thousands_; }
    void SetThousands(bool thousands);
    bool ButtonsOnLeft = false;
    int Increment = 1;

    // The user's click on the arrows: moves by Increment within the range, then runs OnClick.
    void ClickUp();
    void ClickDown();

    TNotifyEvent OnClick;

private:
    friend class TEdit;
    void WriteAssociate();
    void TakePositionFromAssociate();
    void Step(int delta);

    int min_ = 0;
    int max_ = 100;
    int position_ = 0;
    bool thousands_ = true;
    bool writingAssociate_ = false;
    TEdit* associate_ = nullptr;
};

class TTabSheet : public TWinControl {
public:
    using TWinControl::TWinControl;
};

class TPageControl : public TWinControl {
public:
    TPageControl(std::string name, TWinControl* parent);

    // The tab sheets in tab order.
    std::vector<TTabSheet*> Pages() const;
    int ActivePageIndex() const { return activePage_; }
    TTabSheet* ActivePage() const;
    // Ignores an index outside the pages.
    void SetActivePageIndex(int index);

    bool MultiLine = false;

private:
    int activePage_ = 0;
};

}  // namespace velmo
