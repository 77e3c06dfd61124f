// velmo-window.exe: the tool window on the Windows desktop. The window's commands work on the
// CAD running beside it; until a host is connected they find none running.

#include "app/TForm1.h"
#include "host/HostError.h"
#include "ui/win32/SettingsLocation.h"
#include "ui/win32/ToolWindow.h"
#include "ui/win32/WideText.h"
#include "ui/win32/Win32WindowSystem.h"

#include <windows.h>

#include <exception>

namespace {

// No CAD program is reachable from this build.
class NoCadConnector : public velmo::HostConnector {
public:
    bool IsHostRunning() override { return false; }
    velmo::ApplicationPtr ConnectApplication() override {
        throw velmo::HostError("the CAD is not running");
    }
};

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int show) {
    SetProcessDPIAware();
    velmo::win32::Win32WindowSystem windows;
    try {
        velmo::TForm1 form(windows);
        velmo::win32::ToolWindow view(form);
        windows.SetToolWindow(view.Handle());
        view.OnError = [&windows](const std::string& text) { windows.ShowErrorBox(text); };
        view.OnClose = [&form] { form.FormDestroy(form); };

        NoCadConnector connector;
        const auto transport = velmo::MakePlatformWindowTransport();
        form.SetSettingsPath(velmo::win32::SettingsPathOf(windows.ProgramPath()));
        form.FormCreate(form);
        form.ConnectHost(connector, *transport);
        view.Show(show);

        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            if (!view.TakeDialogMessage(message)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
        }
        return static_cast<int>(message.wParam);
    } catch (const std::exception& e) {
        windows.ShowErrorBox(e.what());
        return 1;
    }
}
