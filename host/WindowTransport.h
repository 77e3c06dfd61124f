#pragma once

#include <memory>
#include <string>
#include <vector>

namespace velmo {

// Reaches CAD programs open beside the host through their windows: a text handed to an
// AutoCAD-family main window, keystrokes typed into an IJCAD command line, IJCAD's command
// history read through the clipboard. Windows are found by title and class alone; when none is
// open every operation gives false or nothing, and callers go on.
class WindowTransport {
public:
    virtual ~WindowTransport() = default;
    // Sends `text` (at most 511 characters; a longer text gives false) as a copy-data message
    // to the AutoCAD-family main window; false when there is none.
    virtual bool SendCopyDataCommand(const std::string& text) = 0;
    // Types `text` into the IJCAD command line, character by character; false when there is
    // none. Control characters 13 (Enter) and 27 (Escape) act as typed.
    virtual bool TypeIntoCommandLine(const std::string& text) = 0;
    // Restores and raises the IJCAD main window; false when there is none.
    virtual bool ActivateIjcadWindow() = 0;
    // Has IJCAD copy its command history to the clipboard and gives its lines (a carriage
    // return at a line's end stays). The user's clipboard text is put back afterwards.
    virtual std::vector<std::string> CaptureCommandHistory() = 0;

    // The number of objects of the last selection, read from the command history; 0 when the
    // history does not tell.
    int CountLastSelection();
    // Undoes back to the last mark in IJCAD and sets a new mark, then raises its window.
    void UndoToLastMark();
};

// The transport of this platform: window messages on Windows, nothing anywhere else.
std::unique_ptr<WindowTransport> MakePlatformWindowTransport();

}  // namespace velmo
