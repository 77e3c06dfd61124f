#include "ui/qt/QtWindowSystem.h"

#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <QThread>
#include <QWidget>

#include <algorithm>

namespace velmo::qt {

MessageAnswer QtWindowSystem::ShowMessageBox(const std::string& caption, const std::string& text,
                                             MessageButtons, MessageIcon) {
    QMessageBox::information(toolWindow_, QString::fromStdString(caption),
                             QString::fromStdString(text));
    return MessageAnswer::Ok;
}

void QtWindowSystem::ShowErrorBox(const std::string& text) {
    QMessageBox::critical(toolWindow_, QString(), QString::fromStdString(text));
}

void QtWindowSystem::ProcessMessages() {
    QApplication::processEvents();
}

std::filesystem::path QtWindowSystem::ProgramPath() {
    return QApplication::applicationFilePath().toStdString();
}

ScreenSize QtWindowSystem::ReadScreenSize() {
    const QScreen* screen = QApplication::primaryScreen();
    return screen ? ScreenSize{screen->size().width(), screen->size().height()}
                  : ScreenSize{1920, 1080};
}

WindowPlace QtWindowSystem::ReadWindowPlace() {
    if (toolWindow_ == nullptr) {
        return {};
    }
    const QRect frame = toolWindow_->frameGeometry();
    return {frame.left(), frame.top(), frame.width(), frame.height()};
}

void QtWindowSystem::MoveWindow(int left, int top) {
    if (toolWindow_ != nullptr) {
        toolWindow_->move(left, top);
    }
}

void QtWindowSystem::BringToFront(WindowHandle) {}

void QtWindowSystem::Sleep(int milliseconds) {
    QThread::msleep(static_cast<unsigned long>(std::max(0, milliseconds)));
}

}  // namespace velmo::qt
