/*
 * Implements the control model's state changes and the links between controls. A setter typically
 * compares, stores, notifies subscribers and then runs the control's event, so handlers read the
 * new state and an unchanged value stays silent. User actions first ask IsUsable and then go
 * through the same setters. Parents and children, like an edit and its up-down, hold plain
 * pointers to each other that the destructors undo. An edit and its up-down pass changes both
 * ways, with a flag that stops the echo.
 */
#include "app/Controls.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <utility>

namespace velmo {

namespace {

// Decimal digits of `value`, grouped by three with "," when `grouped`.
std::string FormatPosition(int value, bool grouped) {
    char buffer[16];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string digits(buffer, result.ptr);
    if (!grouped) {
        return digits;
    }
    // The sign is kept out of the grouping, so -123 does not become "-,123".
    const std::size_t signLength = digits[0] == '-' ? 1 : 0;
    std::string groupedText = digits.substr(0, signLength);
    for (std::size_t i = signLength; i < digits.size(); ++i) {
        // A comma goes in wherever the digits still to come are a multiple of three: 1234567 gives
        // "1,234,567" and -1234 gives "-1,234".
        if (i > signLength && (digits.size() - i) % 3 == 0) {
            groupedText += ',';
        }
        groupedText += digits[i];
    }
    return groupedText;
}

// The integer an up-down reads from its edit: optional sign and decimal digits, "," ignored
// when the up-down groups digits. Values beyond int saturate, so that they clamp to the range.
bool ParsePosition(const std::string& text, bool grouped, long long& value) {
    std::string digits;
    for (char c : text) {
        if (!(grouped && c == ',')) {
            digits += c;
        }
    }
    std::size_t start = 0;
    bool negative = false;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
        negative = digits[0] == '-';
        start = 1;
    }
    // An empty text or a lone sign is no number; value is left untouched whenever the result is
    // false.
    if (start == digits.size()) {
        return false;
    }
    long long magnitude = 0;
    for (std::size_t i = start; i < digits.size(); ++i) {
        if (digits[i] < '0' || digits[i] > '9') {
            return false;
        }
        // Capping at 2^40 after each digit keeps the next multiplication within long long however
        // long the text is, and still lies far beyond int.
        magnitude = std::min<long long>(magnitude * 10 + (digits[i] - '0'), 1LL << 40);
    }
    value = negative ? -magnitude : magnitude;
    return true;
}

}  // namespace

// The parent only lists the child and does not own it. It must outlive the child, whose destructor
// goes back to that list.
TControl::TControl(std::string name, TWinControl* parent)
    : name_(std::move(name)), parent_(parent) {
    if (parent_ != nullptr) {
        parent_->children_.push_back(this);
    }
}

TControl::~TControl() {
    if (parent_ != nullptr) {
        auto& siblings = parent_->children_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
}

void TControl::SetCaption(std::string caption) {
    if (caption_ != caption) {
        caption_ = std::move(caption);
        Notify(ControlProperty::Caption);
    }
}

void TControl::SetHint(std::string hint) {
    if (hint_ != hint) {
        hint_ = std::move(hint);
        Notify(ControlProperty::Hint);
    }
}

void TControl::SetEnabled(bool enabled) {
    if (enabled_ != enabled) {
        enabled_ = enabled;
        Notify(ControlProperty::Enabled);
    }
}

void TControl::SetVisible(bool visible) {
    if (visible_ != visible) {
        visible_ = visible;
        Notify(ControlProperty::Visible);
    }
}

void TControl::SetTabStop(bool tabStop) {
    if (tabStop_ != tabStop) {
        tabStop_ = tabStop;
        Notify(ControlProperty::TabStop);
    }
}

// One disabled or hidden ancestor is enough to make the control unusable, whatever its own flags
// say.
bool TControl::IsUsable() const {
    for (const TControl* c = this; c != nullptr; c = c->parent_) {
        if (!c->enabled_ || !c->visible_) {
            return false;
        }
    }
    return true;
}

void TControl::SetBounds(int left, int top, int width, int height) {
    left_ = left;
    top_ = top;
    SetSize(width, height);
}

// Changes of place and size are stored without a notification, so subscribers do not hear of them.
void TControl::SetSize(int width, int height) {
    width_ = width;
    height_ = height;
}

// Ids count up from 1 and are not reused after Unsubscribe, so a stale id cannot remove a later
// subscriber.
std::size_t TControl::Subscribe(ChangeHandler handler) {
    const std::size_t id = nextSubscription_++;
    subscribers_.emplace_back(id, std::move(handler));
    return id;
}

void TControl::Unsubscribe(std::size_t id) {
    std::erase_if(subscribers_, [id](const auto& entry) { return entry.first == id; });
}

void TControl::Notify(ControlProperty what) {
    // A handler may subscribe or unsubscribe while we call: walk a copy.
    const auto subscribers = subscribers_;
    // Because of the copy, a handler removed during the walk is still called for this change, and
    // one added during it is not.
    for (const auto& entry : subscribers) {
        entry.second(*this, what);
    }
}

TEdit::TEdit(std::string name, TWinControl* parent) : TControl(std::move(name), parent) {
    SetTabStop(true);
}

// Either half of the pair may be destroyed first, as each destructor clears the other's pointer.
TEdit::~TEdit() {
    if (buddy_ != nullptr) {
        buddy_->associate_ = nullptr;
    }
}

void TEdit::SetText(std::string text) {
    if (text_ == text) {
        return;
    }
    text_ = std::move(text);
    Notify(ControlProperty::Text);
    // The up-down follows before OnChange runs, so that handler sees a matching position. Text the
    // up-down is writing itself is not read back.
    if (buddy_ != nullptr && !buddy_->writingAssociate_) {
        buddy_->TakePositionFromAssociate();
    }
    if (OnChange) {
        OnChange(*this);
    }
}

bool TEdit::EditText(std::string text) {
    if (!IsUsable() || readOnly_) {
        return false;
    }
    SetText(std::move(text));
    return true;
}

// This only filters the key: the handler changes the local copy by reference, and the edit's text
// stays as it is. Read-only is not considered.
char TEdit::PressKey(char key) {
    if (!IsUsable()) {
        return 0;
    }
    if (OnKeyPress) {
        OnKeyPress(*this, key);
    }
    return key;
}

void TEdit::SetReadOnly(bool readOnly) {
    if (readOnly_ != readOnly) {
        readOnly_ = readOnly;
        Notify(ControlProperty::ReadOnly);
    }
}

TButton::TButton(std::string name, TWinControl* parent) : TControl(std::move(name), parent) {
    SetTabStop(true);
}

void TButton::Click() {
    if (IsUsable() && OnClick) {
        OnClick(*this);
    }
}

TCheckBox::TCheckBox(std::string name, TWinControl* parent) : TControl(std::move(name), parent) {
    SetTabStop(true);
}

void TCheckBox::SetChecked(bool checked) {
    if (checked_ == checked) {
        return;
    }
    checked_ = checked;
    Notify(ControlProperty::Checked);
    if (OnClick) {
        OnClick(*this);
    }
}

void TCheckBox::Click() {
    if (IsUsable()) {
        SetChecked(!checked_);
    }
}

TRadioButton::TRadioButton(std::string name, TWinControl* parent)
    : TControl(std::move(name), parent) {
    SetTabStop(true);
}

void TRadioButton::SetChecked(bool checked) {
    if (checked_ == checked) {
        return;
    }
    // Set before the siblings are cleared, so their subscribers already find this button checked.
    // The nested calls pass false and therefore go no further. Cleared siblings notify but do not
    // run OnClick.
    checked_ = checked;
    if (checked && Parent() != nullptr) {
        for (TControl* sibling : Parent()->Controls()) {
            auto* radio = dynamic_cast<TRadioButton*>(sibling);
            if (radio != nullptr && radio != this) {
                radio->SetChecked(false);
            }
        }
    }
    Notify(ControlProperty::Checked);
    if (checked && OnClick) {
        OnClick(*this);
    }
}

void TRadioButton::Click() {
    if (IsUsable()) {
        SetChecked(true);
    }
}

TRadioGroup::TRadioGroup(std::string name, TWinControl* parent)
    : TControl(std::move(name), parent) {
    SetTabStop(true);
}

void TRadioGroup::SetItems(std::vector<std::string> items) {
    items_ = std::move(items);
    Notify(ControlProperty::Caption);
    // The cast to int keeps an index of -1 from turning into a huge unsigned value. If the list
    // shrinks from five items to three, index 4 moves to 2; an empty list gives -1.
    if (itemIndex_ >= static_cast<int>(items_.size())) {
        SetItemIndex(static_cast<int>(items_.size()) - 1);
    }
}

void TRadioGroup::SetItemIndex(int index) {
    index = std::clamp(index, -1, static_cast<int>(items_.size()) - 1);
    if (itemIndex_ == index) {
        return;
    }
    itemIndex_ = index;
    Notify(ControlProperty::ItemIndex);
    if (OnClick) {
        OnClick(*this);
    }
}

// An index out of range is ignored here, not clamped as in SetItemIndex, so a click cannot clear
// the choice.
void TRadioGroup::ClickItem(int index) {
    if (IsUsable() && index >= 0 && index < static_cast<int>(items_.size())) {
        SetItemIndex(index);
    }
}

TRadioGroup::ItemPlace TRadioGroup::ItemBounds(int index) const {
    // The caption band of the form's 12-pixel font, and the frame's margins.
    constexpr int kCaptionBand = 14;
    constexpr int kLeft = 8;
    constexpr int kRight = 4;
    constexpr int kBottom = 4;
    // Counting at least one item avoids a division by zero. With height 74 and three items each
    // gets (74 - 14 - 4) / 3 = 18 pixels, item 2 starts at 50, and the two pixels left over stay
    // at the bottom.
    const int count = std::max(1, static_cast<int>(items_.size()));
    const int each = std::max(0, Height() - kCaptionBand - kBottom) / count;
    return {kLeft, kCaptionBand + index * each, std::max(0, Width() - kLeft - kRight), each};
}

TUpDown::TUpDown(std::string name, TWinControl* parent) : TControl(std::move(name), parent) {}

TUpDown::~TUpDown() {
    if (associate_ != nullptr) {
        associate_->buddy_ = nullptr;
    }
}

void TUpDown::SetRange(int min, int max) {
    if (min > max) {
        throw std::invalid_argument("up-down range with min above max");
    }
    min_ = min;
    max_ = max;
    Notify(ControlProperty::Range);
    // Setting the old position again clamps it into the new range and rewrites the edit.
    SetPosition(position_);
}

void TUpDown::SetPosition(int position) {
    position = std::clamp(position, min_, max_);
    if (position_ != position) {
        position_ = position;
        Notify(ControlProperty::Position);
    }
    // Done even when the position is unchanged, so an edit holding some other text is brought back
    // to the number.
    WriteAssociate();
}

// Keeps the link one to one: the former edit is released, and an up-down that held the new edit
// loses it. The edit then takes this up-down's position, not the reverse. Null just detaches.
void TUpDown::SetAssociate(TEdit* edit) {
    if (associate_ != nullptr) {
        associate_->buddy_ = nullptr;
    }
    associate_ = edit;
    if (associate_ != nullptr) {
        if (associate_->buddy_ != nullptr) {
            associate_->buddy_->associate_ = nullptr;
        }
        associate_->buddy_ = this;
        WriteAssociate();
    }
}

void TUpDown::SetThousands(bool thousands) {
    thousands_ = thousands;
    WriteAssociate();
}

void TUpDown::ClickUp() {
    Step(Increment);
}

void TUpDown::ClickDown() {
    Step(-Increment);
}

void TUpDown::Step(int delta) {
    if (!IsUsable()) {
        return;
    }
    // Adding in long long prevents overflow near the limits of int. At the end of the range the
    // position stays put, yet OnClick still runs.
    const long long target = static_cast<long long>(position_) + delta;
    SetPosition(static_cast<int>(std::clamp<long long>(target, min_, max_)));
    if (OnClick) {
        OnClick(*this);
    }
}

void TUpDown::WriteAssociate() {
    if (associate_ == nullptr) {
        return;
    }
    // The destructor resets the flag even if a handler called from SetText throws; otherwise the
    // up-down would ignore its edit from then on.
    struct Writing {
        bool& flag;
        explicit Writing(bool& f) : flag(f) { flag = true; }
        ~Writing() { flag = false; }
    } writing(writingAssociate_);
    associate_->SetText(FormatPosition(position_, thousands_));
}

// Called by the edit that is linked to this up-down, so associate_ is set. The edit's text is not
// rewritten: with a maximum of 100, typing "150" moves the position to 100 and leaves "150"
// standing.
void TUpDown::TakePositionFromAssociate() {
    long long value = 0;
    if (!ParsePosition(associate_->Text(), thousands_, value)) {
        return;
    }
    const int clamped = static_cast<int>(std::clamp<long long>(value, min_, max_));
    if (position_ != clamped) {
        position_ = clamped;
        Notify(ControlProperty::Position);
    }
}

TPageControl::TPageControl(std::string name, TWinControl* parent)
    : TWinControl(std::move(name), parent) {
    SetTabStop(true);
}

// Collected anew from the children on each call, so sheets created or destroyed later are taken
// into account; children of other types are skipped.
std::vector<TTabSheet*> TPageControl::Pages() const {
    std::vector<TTabSheet*> pages;
    for (TControl* child : Controls()) {
        if (auto* sheet = dynamic_cast<TTabSheet*>(child)) {
            pages.push_back(sheet);
        }
    }
    return pages;
}

// The index starts at 0 even without sheets and is not adjusted when one is destroyed, so it is
// checked against the current pages.
TTabSheet* TPageControl::ActivePage() const {
    const auto pages = Pages();
    if (activePage_ < 0 || activePage_ >= static_cast<int>(pages.size())) {
        return nullptr;
    }
    return pages[static_cast<std::size_t>(activePage_)];
}

void TPageControl::SetActivePageIndex(int index) {
    if (index < 0 || index >= static_cast<int>(Pages().size()) || index == activePage_) {
        return;
    }
    activePage_ = index;
    Notify(ControlProperty::ActivePage);
}

}  // namespace velmo
