#pragma once

#include "app/WindowSystem.h"

#include <deque>
#include <vector>

namespace velmo {

// A window system without windows: it records what it was asked and answers message boxes from
// a script. A box with only an OK button answers Ok without using the script; any other box
// takes the next scripted answer and throws std::logic_error when there is none, so that an
// unexpected question shows up in a test.
class RecordingWindowSystem : public WindowSystem {
public:
    struct MessageBoxCall {
        std::string caption;
        std::string text;
        MessageButtons buttons;
        MessageIcon icon;
    };

    MessageAnswer ShowMessageBox(const std::string& caption, const std::string& text,
                                 MessageButtons buttons, MessageIcon icon) override;
    void ShowErrorBox(const std::string& text) override;
    void ProcessMessages() override;
    std::filesystem::path ProgramPath() override { return programPath; }
    ScreenSize ReadScreenSize() override { return screen; }
    WindowPlace ReadWindowPlace() override { return place; }
    void MoveWindow(int left, int top) override;
    void BringToFront(WindowHandle window) override;
    void Sleep(int milliseconds) override;

    // Settings of the pretended desktop.
    std::filesystem::path programPath = "velmo";
    ScreenSize screen{1920, 1080};
    // The tool window's client area of 185 × 266 in a dialog frame with a title bar.
    WindowPlace place{0, 0, 191, 295};
    std::deque<MessageAnswer> answers;

    // What was asked, in order.
    std::vector<MessageBoxCall> messageBoxes;
    std::vector<std::string> errorBoxes;
    std::vector<WindowHandle> broughtToFront;
    std::vector<int> sleeps;
    int processMessagesCalls = 0;
    int moves = 0;
};

}  // namespace velmo
