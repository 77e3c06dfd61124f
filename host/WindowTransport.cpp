/*
 * Builds the compound operations on the virtual primitives of a platform class, and supplies a
 * transport that does nothing where there is no Win32.
 */
#include "host/WindowTransport.h"

#include "host/CommandHistory.h"

namespace velmo {

int WindowTransport::CountLastSelection() {
    return CountSelectionInHistory(CaptureCommandHistory());
}

void WindowTransport::UndoToLastMark() {
    // The blanks act as Enter, the last one confirming the option. Results are ignored, so without
    // an IJCAD window the calls have no effect.
    TypeIntoCommandLine("_UNDO B ");
    // Two Escapes end whatever is still open before the next command.
    TypeIntoCommandLine("\x1b\x1b");
    TypeIntoCommandLine("_UNDO M ");
    ActivateIjcadWindow();
}

#ifndef _WIN32

namespace {

// No CAD window can be open beside the host on this platform.
class NoWindowTransport final : public WindowTransport {
public:
    bool SendCopyDataCommand(const std::string&) override { return false; }
    bool TypeIntoCommandLine(const std::string&) override { return false; }
    bool ActivateIjcadWindow() override { return false; }
    std::vector<std::string> CaptureCommandHistory() override { return {}; }
};

}  // namespace

std::unique_ptr<WindowTransport> MakePlatformWindowTransport() {
    return std::make_unique<NoWindowTransport>();
}

#endif

}  // namespace velmo
