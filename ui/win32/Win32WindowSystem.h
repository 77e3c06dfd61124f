#pragma once

// The window system of velmo-window.exe: message boxes and the error box as MessageBoxW owned
// by the tool window, the tool window's place on the screen, the program's path.

#include "app/WindowSystem.h"

#include <windows.h>

namespace velmo::win32 {

class Win32WindowSystem : public WindowSystem {
public:
    // The window that owns the message boxes and whose place is read and moved.
    void SetToolWindow(HWND window) { toolWindow_ = window; }

    MessageAnswer ShowMessageBox(const std::string& caption, const std::string& text,
                                 MessageButtons buttons, MessageIcon icon) override;
    // The error box of the application: its title as caption, the error icon, OK.
    void ShowErrorBox(const std::string& text) override;
    void ProcessMessages() override;
    std::filesystem::path ProgramPath() override;
    ScreenSize ReadScreenSize() override;
    WindowPlace ReadWindowPlace() override;
    void MoveWindow(int left, int top) override;
    void BringToFront(WindowHandle window) override;
    void Sleep(int milliseconds) override;

private:
    HWND toolWindow_ = nullptr;
};

}  // namespace velmo::win32
