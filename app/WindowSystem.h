#pragma once

// What the window system does for the tool window. Each front end (command line, Qt, Win32)
// implements this one interface; tests use RecordingWindowSystem. It extends the host's Desktop
// (message boxes, the CAD window to the front, sleeping), which the commands use.

#include "host/Desktop.h"

#include <filesystem>
#include <string>

namespace velmo {

struct ScreenSize {
    int width = 0;
    int height = 0;
};

// The tool window's outer rectangle on the screen, frame and title bar included.
struct WindowPlace {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

class WindowSystem : public Desktop {
public:
    // The application's error box, for errors no command caught.
    virtual void ShowErrorBox(const std::string& text) = 0;
    // Handles the window messages waiting in the queue, then returns.
    virtual void ProcessMessages() = 0;
    // Full path of the running program.
    virtual std::filesystem::path ProgramPath() = 0;
    virtual ScreenSize ReadScreenSize() = 0;
    virtual WindowPlace ReadWindowPlace() = 0;
    // Moves the tool window; its size stays.
    virtual void MoveWindow(int left, int top) = 0;
};

}  // namespace velmo
