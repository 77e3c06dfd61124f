#pragma once

#include "host/Automation.h"

#include <string>

namespace velmo {

enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class MessageIcon { None, Information, Warning, Error, Question };
enum class MessageAnswer { Ok, Cancel, Yes, No };

// The answer of a message box closed without pressing a button (Escape, the close box), as a
// Win32 box gives it: Ok for a box with only Ok, No for Yes/No, Cancel for the others.
constexpr MessageAnswer ClosedBoxAnswer(MessageButtons buttons) {
    switch (buttons) {
        case MessageButtons::Ok:
            return MessageAnswer::Ok;
        case MessageButtons::YesNo:
            return MessageAnswer::No;
        case MessageButtons::OkCancel:
        case MessageButtons::YesNoCancel:
            break;
    }
    return MessageAnswer::Cancel;
}

// What the commands need of the desktop they run on.
class Desktop {
public:
    virtual ~Desktop() = default;
    // A message box owned by the tool window; gives the button the user chose.
    virtual MessageAnswer ShowMessageBox(const std::string& caption, const std::string& text,
                                         MessageButtons buttons, MessageIcon icon) = 0;
    // Makes the window the foreground window, so that the user's picks go to it.
    virtual void BringToFront(WindowHandle window) = 0;
    virtual void Sleep(int milliseconds) = 0;
};

}  // namespace velmo
