/*
 * Mirrors a tree of model controls in Qt widgets and keeps the two in step. Build walks the form:
 * it makes a widget for each control, records the pair in two maps and binds it, which copies the
 * current state and subscribes to later changes. From then on a model change reaches its widget
 * through Show, while a user's action goes from a Qt signal or the event filter through Act to the
 * model. The showing_ flag marks the first direction, so that page and focus changes caused by
 * Show are not sent back as the user's.
 */
#include "ui/qt/ToolWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QEvent>
#include <QFontDatabase>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPolygonF>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStyleFactory>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

#include <exception>

namespace velmo::qt {

namespace {

constexpr char kEnter = 13;

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

// An up-down: two small arrow buttons, up above down, as a Win32 up-down control.
class UpDownWidget : public QWidget {
public:
    explicit UpDownWidget(QWidget* parent) : QWidget(parent) {
        up = MakeArrow(Qt::UpArrow);
        down = MakeArrow(Qt::DownArrow);
    }

    QToolButton* up = nullptr;
    QToolButton* down = nullptr;

protected:
    void resizeEvent(QResizeEvent*) override {
        // The lower arrow takes the odd pixel: a height of 21 gives 10 above and 11 below, with no
        // gap.
        const int half = height() / 2;
        up->setGeometry(0, 0, width(), half);
        down->setGeometry(0, half, width(), height() - half);
    }

private:
    QToolButton* MakeArrow(Qt::ArrowType arrow) {
        auto* button = new QToolButton(this);
        button->setArrowType(arrow);
        // While an arrow is held down, clicked repeats, and each repeat is one more ClickUp or
        // ClickDown on the model.
        button->setAutoRepeat(true);
        // A click on an arrow leaves the keyboard focus where it was, so the model's focused
        // control does not change either.
        button->setFocusPolicy(Qt::NoFocus);
        return button;
    }
};

// Tabs as narrow as a Win32 tab control's: with the wide padding of Qt's styles the four tabs
// would not fit on the window's one row.
class CompactTabStyle : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        if (metric == PM_TabBarTabHSpace) {
            return 8;
        }
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

// A radio group: a group box whose radio buttons are its items, placed as the model places them.
class RadioGroupWidget : public QGroupBox {
public:
    using QGroupBox::QGroupBox;
    std::vector<QRadioButton*> items;
};

QFont FontOf(const TControl& control, const QFont& base) {
    QFont font = base;
    // A size of 0 keeps the base font's size. Bold has no such neutral value: it is set from the
    // control even when the base font is bold.
    if (control.Font.pixels > 0) {
        font.setPixelSize(control.Font.pixels);
    }
    font.setBold(control.Font.bold);
    return font;
}

// "velmo-mark": a triangle split in two with a circled number, as the tool draws them.
void PaintMark(QPainter& p, QRectF r) {
    // The corners lie one pixel inside the rectangle so that the outline is not cut off at its
    // edge. For a 32 by 32 rectangle at the origin, a is (1, 31), b is (31, 31), c is (12.8, 1)
    // and the foot of the dashed line is (12.8, 31).
    const QPointF a(r.left() + 1, r.bottom() - 1);
    const QPointF b(r.right() - 1, r.bottom() - 1);
    const QPointF c(r.left() + r.width() * 0.4, r.top() + 1);
    const QPointF foot(c.x(), a.y());
    p.setPen(QPen(QColor(0, 96, 192), 1.4));
    p.setBrush(QColor(220, 236, 255));
    p.drawPolygon(QPolygonF({a, b, c}));
    p.setPen(QPen(QColor(200, 40, 40), 1.0, Qt::DashLine));
    p.drawLine(c, foot);
    const double radius = r.height() * 0.22;
    const QPointF centre(r.left() + r.width() * 0.68, r.top() + r.height() * 0.62);
    p.setPen(QPen(QColor(0, 0, 0), 1.0));
    p.setBrush(Qt::white);
    p.drawEllipse(centre, radius, radius);
    QFont font = ToolWindowFont();
    // The digit grows with the circle: a height of 32 gives a radius of 7.04 and, cut to a whole
    // number, a 10 pixel font. Below a height of 4 the size would be 0, which Qt does not accept.
    font.setPixelSize(static_cast<int>(radius * 1.5));
    font.setBold(true);
    p.setFont(font);
    p.drawText(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius),
               Qt::AlignCenter, QStringLiteral("1"));
}

}  // namespace

QFont ToolWindowFont() {
    const QStringList families = QFontDatabase::families();
    QFont font(families.contains(QStringLiteral("IPAPGothic"))
                   ? QStringLiteral("IPAPGothic")
                   : QStringLiteral("Noto Sans CJK JP"));
    // The size is in pixels, not points, so the text keeps its proportion to controls that are
    // placed in pixels, whatever the screen's resolution setting.
    font.setPixelSize(TForm1::kFontPixels);
    return font;
}

QPixmap PaintPicture(const std::string& name, QSize size) {
    QPixmap pixmap(size);
    // A new pixmap holds undefined pixels, so it must be filled before painting; transparent lets
    // the window show around the mark.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // This is the only name told apart: any other, even an unknown one, gives the bare mark over
    // the whole size.
    if (name == "velmo-about") {
        // The mark on a framed tile.
        p.setPen(QPen(QColor(90, 90, 90), 1.0));
        p.setBrush(QColor(250, 250, 240));
        // The half pixel offset puts the 1 pixel pen on whole pixels, and the size less 1 keeps
        // the right and bottom lines inside the pixmap.
        p.drawRoundedRect(QRectF(0.5, 0.5, size.width() - 1.0, size.height() - 1.0), 3, 3);
        PaintMark(p, QRectF(3, 3, size.width() - 6.0, size.height() - 6.0));
    } else {
        PaintMark(p, QRectF(0, 0, size.width(), size.height()));
    }
    return pixmap;
}

// The tool window is a top-level window with a parent (the drawing window): the window system
// keeps it above its parent (a transient window on X11, an owned window on Windows) without
// putting it above every other program, and it minimises with the drawing window. Without a
// parent it asks to stay on top of all windows, as the tool does beside a CAD. A Qt::Tool window
// would do the first as well, but loses the minimise button on most window managers.
ToolWindow::ToolWindow(TForm1& form, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint |
                          (parent == nullptr ? Qt::WindowStaysOnTopHint : Qt::WindowFlags())),
      form_(form) {
    // The font must be set before Build, because Bind derives the fonts of single controls from
    // the window's font.
    setFont(ToolWindowFont());
    // Group captions on the frame's top line, as in the designed window, whose controls sit
    // below a caption band of 14 pixels; Qt's Fusion style puts the caption above the frame. A
    // widget's style does not pass to its children, so only the frames change.
    groupStyle_ = QStyleFactory::create(QStringLiteral("Windows"));
    if (groupStyle_ != nullptr) {
        groupStyle_->setParent(this);
    }
    // The widgets have fixed places and no layout, so a resized window would not rearrange them.
    setFixedSize(TForm1::kClientWidth, TForm1::kClientHeight);
    setWindowTitle(Text(form_.Caption()));
    // The form needs a subscription of its own: Build registers only the controls inside it, so
    // Show would find no widget for the form and do nothing.
    subscriptions_.emplace_back(&form_, form_.Subscribe([this](TControl&, ControlProperty what) {
        if (what == ControlProperty::Caption) {
            setWindowTitle(Text(form_.Caption()));
        } else if (what == ControlProperty::Focus) {
            ShowFocus();
        }
    }));
    // Build needs groupStyle_ to be ready, and ShowFocus needs the widgets Build has recorded.
    Build(form_, this);
    ShowFocus();
}

ToolWindow::~ToolWindow() {
    // The callbacks hold this window's address, so one left behind would be called on a destroyed
    // object. The controls are used here, so they must still be alive.
    for (const auto& [control, id] : subscriptions_) {
        control->Unsubscribe(id);
    }
    // The child widgets go after this object: nothing they signal may reach the model then.
    for (QObject* child : findChildren<QObject*>()) {
        child->blockSignals(true);
        child->removeEventFilter(this);
    }
}

void ToolWindow::closeEvent(QCloseEvent* event) {
    // A command waits in a nested event loop for the user's picks: the window stays until it
    // has ended, so that the form it works on is not destroyed under it.
    if (commandRunning_) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

QWidget* ToolWindow::WidgetOf(const TControl& control) const {
    const auto found = widgets_.find(&control);
    return found == widgets_.end() ? nullptr : found->second;
}

void ToolWindow::SetErrorBox(std::function<void(const std::string&)> errorBox) {
    // An empty function brings back the default message box, since Act tests for one.
    errorBox_ = std::move(errorBox);
}

void ToolWindow::Build(TWinControl& container, QWidget* parentWidget) {
    for (TControl* control : container.Controls()) {
        QWidget* widget = MakeWidget(*control, parentWidget);
        // Both maps must be filled before Bind: its calls to Show look the widget up and would
        // silently do nothing without the entry.
        widgets_[control] = widget;
        controls_[widget] = control;
        Bind(*control, widget);
        if (auto* inner = dynamic_cast<TWinControl*>(control)) {
            // The container's widget is complete before its children are made, so a page control
            // has set tabs_ by the time its sheets are added to it.
            Build(*inner, widget);
        }
    }
}

// The first matching type wins, so a class must be tested before any class it derives from. The
// click and textEdited signals used below do not fire when Show sets a checked state or a text;
// currentChanged does fire for a page set by code, which is why its handler alone tests showing_.
QWidget* ToolWindow::MakeWidget(TControl& control, QWidget* parentWidget) {
    if (auto* pages = dynamic_cast<TPageControl*>(&control)) {
        // There is one tabs_ for the whole view: a second page control would replace it and
        // receive the sheets that follow.
        tabs_ = new QTabWidget(parentWidget);
        // Qt has no tabs on several lines: the four captions fit on one.
        tabs_->setUsesScrollButtons(false);
        tabs_->tabBar()->setElideMode(Qt::ElideNone);
        tabs_->tabBar()->setExpanding(false);
        auto* style = new CompactTabStyle;
        // setStyle does not take ownership, so the tab bar is made the style's parent and deletes
        // it.
        style->setParent(tabs_->tabBar());
        tabs_->tabBar()->setStyle(style);
        connect(tabs_, &QTabWidget::currentChanged, this, [this, pages](int index) {
            if (!showing_) {
                Act([pages, index] { pages->SetActivePageIndex(index); });
            }
        });
        return tabs_;
    }
    if (dynamic_cast<TTabSheet*>(&control) != nullptr) {
        // The page starts without a parent because addTab gives it one; parentWidget is not used
        // for sheets.
        auto* page = new QWidget;
        tabs_->addTab(page, Text(control.Caption()));
        return page;
    }
    if (auto* group = dynamic_cast<TRadioGroup*>(&control)) {
        auto* box = new RadioGroupWidget(parentWidget);
        if (groupStyle_ != nullptr) {
            box->setStyle(groupStyle_);
        }
        for (int i = 0; i < static_cast<int>(group->Items().size()); ++i) {
            auto* item = new QRadioButton(Text(group->Items()[static_cast<std::size_t>(i)]), box);
            item->setAutoExclusive(false);  // the model decides which item is chosen
            const TRadioGroup::ItemPlace place = group->ItemBounds(i);
            item->setGeometry(place.left, place.top, place.width, place.height);
            connect(item, &QRadioButton::clicked, this, [this, group, i] {
                Act([group, i] { group->ClickItem(i); });
                // Qt has already toggled the button when clicked arrives, and without
                // auto-exclusion a click on the chosen item unchecks it. Writing the model's state
                // back corrects that, and also the case where the model refuses the click or
                // throws.
                Show(*group, ControlProperty::ItemIndex);
            });
            box->items.push_back(item);
        }
        return box;
    }
    if (dynamic_cast<TGroupBox*>(&control) != nullptr) {
        auto* group = new QGroupBox(parentWidget);
        if (groupStyle_ != nullptr) {
            group->setStyle(groupStyle_);
        }
        return group;
    }
    if (dynamic_cast<TLabel*>(&control) != nullptr) {
        return new QLabel(parentWidget);
    }
    if (auto* image = dynamic_cast<TImage*>(&control)) {
        auto* label = new QLabel(parentWidget);
        // The picture is painted once, at the control's size at this moment; Show has no case that
        // repaints it.
        label->setPixmap(PaintPicture(image->Picture, QSize(image->Width(), image->Height())));
        return label;
    }
    if (auto* edit = dynamic_cast<TEdit*>(&control)) {
        auto* line = new QLineEdit(parentWidget);
        if (edit->ImeClosed) {
            line->setInputMethodHints(Qt::ImhPreferLatin | Qt::ImhNoPredictiveText);
        }
        connect(line, &QLineEdit::textEdited, this, [this, edit](const QString& text) {
            bool taken = false;
            // If EditText throws, taken stays false, so the model's text is put back after an
            // error as well as after a refusal.
            Act([&] { taken = edit->EditText(text.toStdString()); });
            if (!taken) {
                Show(*edit, ControlProperty::Text);  // refused: the model's text again
            }
        });
        return line;
    }
    if (auto* button = dynamic_cast<TButton*>(&control)) {
        auto* push = new QPushButton(parentWidget);
        push->setAutoDefault(false);
        // Buttons go through RunCommand rather than straight to Act, so that a second command
        // cannot start inside a running one.
        connect(push, &QPushButton::clicked, this, [this, button] { RunCommand(*button); });
        return push;
    }
    if (auto* check = dynamic_cast<TCheckBox*>(&control)) {
        auto* box = new QCheckBox(parentWidget);
        connect(box, &QCheckBox::clicked, this, [this, check] {
            Act([check] { check->Click(); });
            Show(*check, ControlProperty::Checked);
        });
        return box;
    }
    if (auto* radio = dynamic_cast<TRadioButton*>(&control)) {
        auto* button = new QRadioButton(parentWidget);
        button->setAutoExclusive(false);  // the model unchecks the siblings
        connect(button, &QRadioButton::clicked, this, [this, radio] {
            Act([radio] { radio->Click(); });
            Show(*radio, ControlProperty::Checked);
        });
        return button;
    }
    if (auto* upDown = dynamic_cast<TUpDown*>(&control)) {
        auto* arrows = new UpDownWidget(parentWidget);
        connect(arrows->up, &QToolButton::clicked, this,
                [this, upDown] { Act([upDown] { upDown->ClickUp(); }); });
        connect(arrows->down, &QToolButton::clicked, this,
                [this, upDown] { Act([upDown] { upDown->ClickDown(); }); });
        return arrows;
    }
    // A control of any other type gets an empty widget, so it still has a place and can be the
    // parent of its children.
    return new QWidget(parentWidget);
}

void ToolWindow::Bind(TControl& control, QWidget* widget) {
    // The tab widget sets the size of its pages itself, so a sheet's designed place is not
    // applied.
    if (dynamic_cast<TTabSheet*>(&control) == nullptr) {
        widget->setGeometry(control.Left(), control.Top(), control.Width(), control.Height());
    }
    if (control.Font.pixels > 0 || control.Font.bold) {
        // The other widgets keep inheriting the window's font. A control that is only bold takes
        // the window's size from font().
        widget->setFont(FontOf(control, font()));
    }
    if (dynamic_cast<TLabel*>(&control) != nullptr || dynamic_cast<TImage*>(&control) != nullptr ||
        dynamic_cast<TGroupBox*>(&control) != nullptr ||
        dynamic_cast<TTabSheet*>(&control) != nullptr) {
        // This must come before the first Show: its TabStop case leaves NoFocus widgets alone, so
        // these stay out of the tab order whatever the control's TabStop says.
        widget->setFocusPolicy(Qt::NoFocus);
    } else if (dynamic_cast<TUpDown*>(&control) == nullptr) {
        widget->installEventFilter(this);  // focus in: the model's focused control
    }
    // The whole list can be run for each control because Show skips a property that the control's
    // type does not have.
    for (ControlProperty what :
         {ControlProperty::Caption, ControlProperty::Text, ControlProperty::Hint,
          ControlProperty::Enabled, ControlProperty::Visible, ControlProperty::TabStop,
          ControlProperty::ReadOnly, ControlProperty::Checked, ControlProperty::ItemIndex,
          ControlProperty::ActivePage}) {
        Show(control, what);
    }
    subscriptions_.emplace_back(
        &control, control.Subscribe(
                      [this](TControl& changed, ControlProperty what) { Show(changed, what); }));
}

void ToolWindow::Show(TControl& control, ControlProperty what) {
    QWidget* widget = WidgetOf(control);
    if (widget == nullptr) {
        return;
    }
    // The old value is kept because a write to a widget can lead to another Show; the inner call
    // must not clear the flag while the outer one is still writing.
    const bool wasShowing = showing_;
    showing_ = true;
    switch (what) {
        case ControlProperty::Caption:
            if (dynamic_cast<TTabSheet*>(&control) != nullptr) {
                tabs_->setTabText(tabs_->indexOf(widget), Text(control.Caption()));
            } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
                group->setTitle(Text(control.Caption()));
            } else if (auto* label = qobject_cast<QLabel*>(widget)) {
                // An image is a QLabel too, and setting a text on it would remove its pixmap.
                if (dynamic_cast<TImage*>(&control) == nullptr) {
                    label->setText(Text(control.Caption()));
                }
            } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
                button->setText(Text(control.Caption()));
            }
            break;
        case ControlProperty::Text:
            if (auto* edit = dynamic_cast<TEdit*>(&control)) {
                auto* line = static_cast<QLineEdit*>(widget);
                // After the user types, the model reports the text the line already has. Setting
                // it again would move the cursor to the end: a 2 typed between the digits of 15
                // gives 125, and the cursor has to stay after the 2.
                if (line->text() != Text(edit->Text())) {
                    line->setText(Text(edit->Text()));
                    if (!line->hasFocus()) {
                        line->setCursorPosition(0);  // a long text shows its start
                    }
                }
            }
            break;
        case ControlProperty::Hint:
            widget->setToolTip(Text(control.Hint()));
            break;
        case ControlProperty::Enabled:
            if (dynamic_cast<TTabSheet*>(&control) == nullptr) {
                widget->setEnabled(control.Enabled());
            }
            break;
        case ControlProperty::Visible:
            // The tab widget shows the current page and hides the others; showing a sheet from
            // here could lay it over the current one.
            if (dynamic_cast<TTabSheet*>(&control) == nullptr) {
                widget->setVisible(control.Visible() && !control.ClippedByParent());
            }
            break;
        case ControlProperty::TabStop:
            if (widget->focusPolicy() != Qt::NoFocus) {
                // Without a tab stop the widget can still take focus by a click; only the Tab key
                // passes it by.
                widget->setFocusPolicy(control.TabStop() ? Qt::StrongFocus : Qt::ClickFocus);
            }
            if (widget == tabs_) {
                tabs_->tabBar()->setFocusPolicy(control.TabStop() ? Qt::StrongFocus : Qt::NoFocus);
            }
            break;
        case ControlProperty::ReadOnly:
            if (auto* edit = dynamic_cast<TEdit*>(&control)) {
                static_cast<QLineEdit*>(widget)->setReadOnly(edit->ReadOnly());
            }
            break;
        case ControlProperty::Checked:
            if (auto* check = dynamic_cast<TCheckBox*>(&control)) {
                const QSignalBlocker block(widget);
                static_cast<QCheckBox*>(widget)->setChecked(check->Checked());
            } else if (auto* radio = dynamic_cast<TRadioButton*>(&control)) {
                const QSignalBlocker block(widget);
                static_cast<QRadioButton*>(widget)->setChecked(radio->Checked());
            }
            break;
        case ControlProperty::ItemIndex:
            if (auto* group = dynamic_cast<TRadioGroup*>(&control)) {
                auto* box = static_cast<RadioGroupWidget*>(widget);
                for (std::size_t i = 0; i < box->items.size(); ++i) {
                    const QSignalBlocker block(box->items[i]);
                    // All items are set, because without auto-exclusion checking one does not
                    // uncheck the old one. An index that matches no item, such as -1, leaves them
                    // all unchecked.
                    box->items[i]->setChecked(static_cast<int>(i) == group->ItemIndex());
                }
            }
            break;
        case ControlProperty::ActivePage:
            if (auto* pages = dynamic_cast<TPageControl*>(&control)) {
                tabs_->setCurrentIndex(pages->ActivePageIndex());
            }
            break;
        case ControlProperty::Position:
        case ControlProperty::Range:
        case ControlProperty::Focus:
            break;  // an up-down shows its position through its associated edit
    }
    showing_ = wasShowing;
}

void ToolWindow::ShowFocus() {
    const TControl* focused = form_.FocusedControl();
    QWidget* widget = focused != nullptr ? WidgetOf(*focused) : nullptr;
    // This test ends the round trip: when the user focuses a widget, the model is told and may
    // report the change back here, where the widget already has the focus.
    if (widget != nullptr && !widget->hasFocus()) {
        widget->setFocus(Qt::OtherFocusReason);
    }
}

bool ToolWindow::eventFilter(QObject* watched, QEvent* event) {
    const auto found = controls_.find(watched);
    if (found == controls_.end()) {
        return QWidget::eventFilter(watched, event);
    }
    TControl& control = *found->second;
    // Hiding or disabling a widget in Show can make Qt move the focus elsewhere; that is not the
    // user's choice and must not change the model's focused control.
    if (event->type() == QEvent::FocusIn && !showing_) {
        form_.FocusControl(control);
    } else if (event->type() == QEvent::KeyPress) {
        auto* edit = dynamic_cast<TEdit*>(&control);
        const auto* key = static_cast<QKeyEvent*>(event);
        // A typed value of 0 means the key is not offered to the model. Only Enter and the
        // characters 0x20 to 0x7e are, so Backspace, the arrows and a letter such as é go straight
        // to the line edit.
        char typed = 0;
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            typed = kEnter;
        } else if (key->text().size() == 1 && key->text()[0].unicode() >= 0x20 &&
                   key->text()[0].unicode() < 0x7f) {
            typed = static_cast<char>(key->text()[0].unicode());
        }
        if (edit != nullptr && typed != 0) {
            // It starts as the typed key, so if PressKey throws, the key counts as unchanged and
            // the line edit still handles it.
            char received = typed;
            Act([&] { received = edit->PressKey(typed); });
            if (received != typed) {
                // Swallowed, or changed into another key the edit receives instead.
                if (received != 0) {
                    auto* line = static_cast<QLineEdit*>(watched);
                    // The character goes in at the cursor and replaces a selection, as typing
                    // does. If PressKey turned a comma into a point, the point would be inserted
                    // here.
                    line->insert(QString(QChar(received)));
                    Act([&] { edit->EditText(line->text().toStdString()); });
                }
                // The event ends here, otherwise the line edit would insert the original key as
                // well.
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ToolWindow::Act(const std::function<void()>& action) {
    try {
        // Exceptions must not pass through Qt's event handling, so those derived from
        // std::exception stop here. The caller goes on as after a success, so it has to read the
        // outcome from the model or from a variable the action sets.
        action();
    } catch (const std::exception& e) {
        if (errorBox_) {
            errorBox_(e.what());
        } else {
            QMessageBox::critical(this, Text(std::string(kApplicationTitle)), Text(e.what()));
        }
    }
}

void ToolWindow::RunCommand(TButton& button) {
    if (commandRunning_) {
        return;
    }
    commandRunning_ = true;
    // The destructor clears the flag however the command ends, even by an exception Act does not
    // catch; a flag left set would block later commands and keep the window from closing. It stays
    // set while Act shows an error box.
    struct Ending {
        bool& running;
        ~Ending() { running = false; }
    } ending{commandRunning_};
    Act([&button] { button.Click(); });
}

}  // namespace velmo::qt
