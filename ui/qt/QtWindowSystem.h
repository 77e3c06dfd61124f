#pragma once

// The window system of the desktop program: message boxes and the error box as Qt dialogs owned
// by the tool window, the tool window's place on the screen, the program's path.

#include "app/WindowSystem.h"

class QWidget;

namespace velmo::qt {

class QtWindowSystem : public WindowSystem {
public:
    QtWindowSystem() = default;

    // The window that owns the dialogs and whose place is read and moved (the tool window).
    void SetToolWindow(QWidget* window) { toolWindow_ = window; }

    MessageAnswer ShowMessageBox(const std::string& caption, const std::string& text,
                                 MessageButtons buttons, MessageIcon icon) override;
    void ShowErrorBox(const std::string& text) override;
    void ProcessMessages() override;
    std::filesystem::path ProgramPath() override;
    ScreenSize ReadScreenSize() override;
    WindowPlace ReadWindowPlace() override;
    void MoveWindow(int left, int top) override;
    void BringToFront(WindowHandle window) override;
    void Sleep(int milliseconds) override;

private:
    QWidget* toolWindow_ = nullptr;
};

}  // namespace velmo::qt
