#pragma once

#include "host/Automation.h"

namespace velmo {

// What the shared command steps need of the desktop they run on.
class Desktop {
public:
    virtual ~Desktop() = default;
    // Makes the window the foreground window, so that the user's picks go to it.
    virtual void BringToFront(WindowHandle window) = 0;
    virtual void Sleep(int milliseconds) = 0;
};

}  // namespace velmo
