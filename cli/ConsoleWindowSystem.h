#pragma once

#include "app/WindowSystem.h"

#include <iosfwd>

namespace velmo {

// The window system of the command line: message boxes are printed to the error stream as
// "caption: text"; a question cannot be asked, so it is answered No (or Cancel); there is no
// window to bring to the front and nothing to wait for.
class ConsoleWindowSystem : public WindowSystem {
public:
    explicit ConsoleWindowSystem(std::ostream& err) : err_(err) {}

    MessageAnswer ShowMessageBox(const std::string& caption, const std::string& text,
                                 MessageButtons buttons, MessageIcon icon) override;
    void ShowErrorBox(const std::string& text) override;
    void ProcessMessages() override {}
    std::filesystem::path ProgramPath() override;
    ScreenSize ReadScreenSize() override { return {1920, 1080}; }
    WindowPlace ReadWindowPlace() override { return place_; }
    void MoveWindow(int left, int top) override;
    void BringToFront(WindowHandle) override {}
    void Sleep(int) override {}

    int MessageCount() const { return messages_; }

private:
    std::ostream& err_;
    WindowPlace place_{0, 0, 191, 295};
    int messages_ = 0;
};

}  // namespace velmo
