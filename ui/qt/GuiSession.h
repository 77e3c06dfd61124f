#pragma once

// The desktop program put together: the embedded host, the tool window's form bound to it,
// the drawing window as the host's input and the tool window beside it. Every command button
// of the form runs through the drawing window as one undo step; 戻す undoes through it.
//
// A session starts the form (FormCreate) when made and ends it (FormDestroy, which writes the
// settings file) once, when the drawing window closes or the session goes away.

#include "app/TForm1.h"
#include "app/WindowSystem.h"
#include "host/WindowTransport.h"
#include "host/embedded/EmbeddedHost.h"
#include "ui/qt/DrawingWindow.h"
#include "ui/qt/InteractiveInput.h"
#include "ui/qt/QtWindowSystem.h"
#include "ui/qt/ToolWindow.h"

#include <QObject>

#include <filesystem>
#include <memory>
#include <optional>

namespace velmo::qt {

struct GuiOptions {
    // The window system for the form and the drawing window; nullptr for Qt's own dialogs
    // (tests give a recording one, so that no dialog waits for a user).
    WindowSystem* windows = nullptr;
    // The settings file; nothing for the form's own choice.
    std::optional<std::filesystem::path> settings;
};

class GuiSession : public QObject {
    Q_OBJECT
public:
    explicit GuiSession(const GuiOptions& options = {});
    ~GuiSession() override;

    // Shows the drawing window with the tool window above it.
    void Show();

    embedded::EmbeddedHost& Host() { return host_; }
    TForm1& Form() { return *form_; }
    DrawingWindow& Window() { return *window_; }
    ToolWindow& Tools() { return *tools_; }
    InteractiveInput& Input() { return *input_; }

signals:
    // The drawing window closed: the program is done.
    void Closed();

private:
    void BindButtons();
    void Finish();

    QtWindowSystem qtWindows_;
    WindowSystem& windows_;
    embedded::EmbeddedHost host_;
    std::shared_ptr<InteractiveInput> input_ = std::make_shared<InteractiveInput>();
    std::unique_ptr<WindowTransport> transport_;
    std::unique_ptr<TForm1> form_;
    std::unique_ptr<DrawingWindow> window_;
    ToolWindow* tools_ = nullptr;  // owned by the drawing window, above which it stays
    bool finished_ = false;
};

}  // namespace velmo::qt
