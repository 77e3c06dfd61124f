#pragma once

// The tool window as Qt widgets: a view of TForm1's controls. Each widget sits at its control's
// designed place, shows the control's state and follows its change notifications; the user's
// actions go to the control's action methods (Click, EditText, PressKey, ClickUp …). No command
// logic lives here.

#include "app/TForm1.h"

#include <QFont>
#include <QPixmap>
#include <QWidget>

#include <cstddef>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class QStyle;
class QTabWidget;

namespace velmo::qt {

// The form's font on Linux, where "ＭＳ Ｐゴシック" is missing: a Japanese proportional gothic
// (IPAPGothic, else Noto Sans CJK JP) at the form's 12 pixels.
QFont ToolWindowFont();

// The picture a TImage names, painted at `size`.
QPixmap PaintPicture(const std::string& name, QSize size);

class ToolWindow : public QWidget {
    Q_OBJECT
public:
    // `parent` is the drawing window: the tool window stays above it (see the constructor).
    // The form must outlive the view. The program calls the form's FormCreate once the window
    // system knows this window, and FormDestroy when it closes, so that its place is saved.
    explicit ToolWindow(TForm1& form, QWidget* parent = nullptr);
    ~ToolWindow() override;

    TForm1& Form() const { return form_; }
    // The widget that shows `control`; nullptr for a control the view does not show.
    QWidget* WidgetOf(const TControl& control) const;
    // The tab widget that shows PageControl1; its pages show the tab sheets.
    QTabWidget* Tabs() const { return tabs_; }

    // A command button pressed while a command runs is ignored: a command may wait in a nested
    // event loop for the user's picks in the drawing window.
    bool CommandRunning() const { return commandRunning_; }

    // Where an error that escapes a control's event goes; by default a critical message box
    // titled with the application's title.
    void SetErrorBox(std::function<void(const std::string&)> errorBox);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void Build(TWinControl& container, QWidget* parentWidget);
    QWidget* MakeWidget(TControl& control, QWidget* parentWidget);
    void Bind(TControl& control, QWidget* widget);
    void Show(TControl& control, ControlProperty what);
    void ShowFocus();
    // Runs a user's action on the model; an exception becomes the error box.
    void Act(const std::function<void()>& action);
    void RunCommand(TButton& button);

    TForm1& form_;
    QTabWidget* tabs_ = nullptr;
    QStyle* groupStyle_ = nullptr;  // the frames of the group boxes
    std::unordered_map<const TControl*, QWidget*> widgets_;
    std::unordered_map<const QObject*, TControl*> controls_;
    std::vector<std::pair<TControl*, std::size_t>> subscriptions_;
    std::function<void(const std::string&)> errorBox_;
    bool commandRunning_ = false;
    bool showing_ = false;  // the view writes model state into a widget
};

}  // namespace velmo::qt
