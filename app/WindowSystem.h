#pragma once

// What the window system does for the tool window. Each front end (command line, Qt, Win32)
// implements this one interface; tests use RecordingWindowSystem. It extends the host's Desktop,
// so the shared command steps can bring the CAD window to the front and sleep through it.

#include "host/Desktop.h"

#include <filesystem>
#include <string>

namespace velmo {

enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class MessageIcon { None, Information, Warning, Error, Question };
enum class MessageAnswer { Ok, Cancel, Yes, No };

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
    // A message box owned by the tool window; gives the button the user chose.
    virtual MessageAnswer ShowMessageBox(const std::string& caption, const std::string& text,
                                         MessageButtons buttons, MessageIcon icon) = 0;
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
