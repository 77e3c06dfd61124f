#include "ui/qt/ToolWindow.h"

namespace velmo::qt {

ToolWindow::ToolWindow(TForm1& form, QWidget* parent) : QWidget(parent), form_(form) {
    setFixedSize(TForm1::kClientWidth, TForm1::kClientHeight);
}

ToolWindow::~ToolWindow() = default;

QWidget* ToolWindow::WidgetOf(const TControl&) const {
    return nullptr;
}

}  // namespace velmo::qt
