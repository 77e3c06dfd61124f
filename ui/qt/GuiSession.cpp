#include "ui/qt/GuiSession.h"

#include <QMenu>

namespace velmo::qt {

GuiSession::GuiSession(const GuiOptions& options)
    : windows_(options.windows != nullptr ? *options.windows : qtWindows_),
      transport_(MakePlatformWindowTransport()),
      form_(std::make_unique<TForm1>(windows_)) {
    host_.SetInputSource(input_);
    window_ = std::make_unique<DrawingWindow>(host_, *input_, windows_, *form_);
    tools_ = new ToolWindow(*form_, window_.get());
    tools_->SetErrorBox([this](const std::string& text) { windows_.ShowErrorBox(text); });
    qtWindows_.SetToolWindow(tools_);
    if (options.settings) {
        form_->SetSettingsPath(*options.settings);
    }
    form_->FormCreate(*form_);
    form_->ConnectHost(host_, *transport_);
    BindButtons();
    connect(window_.get(), &DrawingWindow::UndoStateChanged, this,
            [this] { form_->Button7.SetEnabled(window_->CanUndo()); });
    connect(window_.get(), &DrawingWindow::Closed, this, &GuiSession::Finish);
    window_->ViewMenu().addSeparator();
    window_->ViewMenu().addAction(tr("&Tool window"), this, [this] {
        tools_->show();
        tools_->raise();
    });
}

GuiSession::~GuiSession() {
    Finish();
}

void GuiSession::Show() {
    window_->show();
    // At the place the form gave it (designed, or kept in the settings file), above the
    // drawing window.
    tools_->show();
}

void GuiSession::BindButtons() {
    TForm1& f = *form_;
    for (TButton* button :
         {&f.Button10, &f.Button12, &f.Button6, &f.Button13, &f.Button8, &f.Button3, &f.Button4,
          &f.Button1, &f.Button9, &f.Button2, &f.Button5, &f.Button11, &f.Button14}) {
        TNotifyEvent press = button->OnClick;
        button->OnClick = [this, press](TObject& sender) {
            window_->RunCommand([&] { press(sender); });
        };
    }
    // 戻す undoes a step of the drawing window, after the form's question; it is no step
    // itself, and waits while a command runs.
    TNotifyEvent undo = f.Button7.OnClick;
    f.Button7.OnClick = [this, undo](TObject& sender) {
        if (!window_->CommandRunning()) {
            undo(sender);
        }
    };
    f.SetHostUndo([this] { return window_->Undo(); });
    f.Button7.SetEnabled(window_->CanUndo());
}

void GuiSession::Finish() {
    if (finished_) {
        return;
    }
    finished_ = true;
    tools_->close();
    form_->FormDestroy(*form_);
    emit Closed();
}

}  // namespace velmo::qt
