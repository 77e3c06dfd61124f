// velmo-window.exe: the tool window on the Windows desktop. The window's commands work on the
// CAD running beside it, found through COM under the ProgID of the settings file.

#include "app/TForm1.h"
#include "host/HostSteps.h"
#include "host/WideText.h"
#include "host/com/ComApartment.h"
#include "host/com/ComHost.h"
#include "ui/win32/SettingsLocation.h"
#include "ui/win32/ToolWindow.h"
#include "ui/win32/Win32WindowSystem.h"

#include <windows.h>

#include <exception>

namespace {

// The CAD's objects held between commands are released while COM still runs on this thread.
struct ReleaseCadObjects {
    ~ReleaseCadObjects() { velmo::SharedApplication().reset(); }
};

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int show) {
    SetProcessDPIAware();
    velmo::win32::Win32WindowSystem windows;
    try {
        // Calls into the CAD are made from the window's thread, a single-threaded apartment.
        const velmo::com::ComApartment apartment;
        const ReleaseCadObjects release;
        velmo::TForm1 form(windows);
        velmo::win32::ToolWindow view(form);
        windows.SetToolWindow(view.Handle());
        view.OnError = [&windows](const std::string& text) { windows.ShowErrorBox(text); };
        view.OnClose = [&form] { form.FormDestroy(form); };

        const auto transport = velmo::MakePlatformWindowTransport();
        form.SetSettingsPath(velmo::win32::SettingsPathOf(windows.ProgramPath()));
        form.FormCreate(form);
        velmo::com::ComConnector connector(form.HostProgId());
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
