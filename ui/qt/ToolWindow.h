#pragma once

// The tool window as Qt widgets: a view of TForm1's controls. Each widget shows its control's
// state and follows its change notifications; the user's actions go to the control's action
// methods (Click, EditText, PressKey, ClickUp …). No command logic lives here.

#include "app/TForm1.h"

#include <QWidget>

namespace velmo::qt {

class ToolWindow : public QWidget {
    Q_OBJECT
public:
    explicit ToolWindow(TForm1& form, QWidget* parent = nullptr);
    ~ToolWindow() override;

    TForm1& Form() const { return form_; }
    // The widget that shows `control`; nullptr for a control the view does not show.
    QWidget* WidgetOf(const TControl& control) const;

private:
    TForm1& form_;
};

}  // namespace velmo::qt
