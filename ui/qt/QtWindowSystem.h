#pragma once

// The window system of the desktop program: message boxes and the error box as Qt dialogs owned
// by the tool window, the tool window's place on the screen, the program's path.

#include "app/WindowSystem.h"

#include <QMessageBox>

class QWidget;

namespace velmo::qt {

// The buttons and icon of a message box, and the answer a pressed button stands for. A box
// closed without a button (Escape, the close button) answers as its last button would: Ok for
// an OK box, No for a Yes/No box, Cancel otherwise, as a Win32 message box does.
QMessageBox::StandardButtons ButtonsOf(MessageButtons buttons);
QMessageBox::Icon IconOf(MessageIcon icon);
MessageAnswer AnswerOf(MessageButtons buttons, QMessageBox::StandardButton pressed);

class QtWindowSystem : public WindowSystem {
public:
    QtWindowSystem() = default;
    virtual ~QtWindowSystem() = default;

    // The window that owns the dialogs and whose place is read and moved (the tool window).
    void SetToolWindow(QWidget* window) { toolWindow_ = window; }

    MessageAnswer ShowMessageBox(const std::string& caption, const std::string& text,
                                 MessageButtons buttons, MessageIcon icon) override;
    // A critical box titled with the application's title, with an OK button.
    void ShowErrorBox(const std::string& text) override;
    void ProcessMessages() override;
    std::filesystem::path ProgramPath() override;
    ScreenSize ReadScreenSize() override;
    // The tool window's frame rectangle; zero without a tool window.
    WindowPlace ReadWindowPlace() override;
    // Moves the tool window's frame to (left, top).
    void MoveWindow(int left, int top) override;
    void BringToFront(WindowHandle window) override;
    void Sleep(int milliseconds) override;

protected:
    // Shows the prepared box modally and gives the button pressed (NoButton when it was closed
    // otherwise). Tests answer here instead of showing the box.
    virtual QMessageBox::StandardButton Exec(QMessageBox& box);

private:
    QWidget* toolWindow_ = nullptr;
};

}  // namespace velmo::qt
