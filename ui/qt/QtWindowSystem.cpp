/*
 * Turns the program's requests for dialogs, window places, event handling and pauses into Qt
 * calls. A message box takes three steps: the enums become Qt's buttons and icon, Exec runs the
 * box, and AnswerOf turns the pressed button back into the program's answer. The error box also
 * goes through Exec, so an override replaces both modal waits. The tool window is the shared
 * state: it is the parent of the dialogs and the window whose place is read and moved, and it may
 * be null.
 */
#include "ui/qt/QtWindowSystem.h"

#include "app/TForm1.h"

#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QWidget>

#include <algorithm>

namespace velmo::qt {

QMessageBox::StandardButtons ButtonsOf(MessageButtons buttons) {
    switch (buttons) {
        case MessageButtons::Ok:
            return QMessageBox::Ok;
        case MessageButtons::OkCancel:
            return QMessageBox::Ok | QMessageBox::Cancel;
        case MessageButtons::YesNo:
            return QMessageBox::Yes | QMessageBox::No;
        case MessageButtons::YesNoCancel:
            return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    }
    // Reached only by a value outside the cases above; as the switch has no default, a compiler
    // can report an enumerator without a case.
    return QMessageBox::Ok;
}

QMessageBox::Icon IconOf(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::None:
            return QMessageBox::NoIcon;
        case MessageIcon::Information:
            return QMessageBox::Information;
        case MessageIcon::Warning:
            return QMessageBox::Warning;
        case MessageIcon::Error:
            return QMessageBox::Critical;
        case MessageIcon::Question:
            return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

MessageAnswer AnswerOf(MessageButtons buttons, QMessageBox::StandardButton pressed) {
    // A button counts only if the box had it. NoButton is no member of any of these sets, so a
    // Yes/No box that ends with NoButton skips the switch and takes the closed box's answer.
    const bool offered = ButtonsOf(buttons).testFlag(pressed);
    if (offered) {
        switch (pressed) {
            case QMessageBox::Ok:
                return MessageAnswer::Ok;
            case QMessageBox::Cancel:
                return MessageAnswer::Cancel;
            case QMessageBox::Yes:
                return MessageAnswer::Yes;
            case QMessageBox::No:
                return MessageAnswer::No;
            default:
                break;
        }
    }
    return ClosedBoxAnswer(buttons);
}

MessageAnswer QtWindowSystem::ShowMessageBox(const std::string& caption, const std::string& text,
                                             MessageButtons buttons, MessageIcon icon) {
    QMessageBox box(IconOf(icon), QString::fromStdString(caption), QString::fromStdString(text),
                    ButtonsOf(buttons), toolWindow_);
    // The first button is the default, as in a Win32 message box.
    box.setDefaultButton(buttons == MessageButtons::Ok || buttons == MessageButtons::OkCancel
                             ? QMessageBox::Ok
                             : QMessageBox::Yes);
    return AnswerOf(buttons, Exec(box));
}

void QtWindowSystem::ShowErrorBox(const std::string& text) {
    QMessageBox box(QMessageBox::Critical,
                    QString::fromUtf8(kApplicationTitle.data(),
                                      static_cast<qsizetype>(kApplicationTitle.size())),
                    QString::fromStdString(text), QMessageBox::Ok, toolWindow_);
    Exec(box);
}

QMessageBox::StandardButton QtWindowSystem::Exec(QMessageBox& box) {
    box.exec();
    // The button is looked up from the one clicked, not from exec's result; a null clicked button
    // gives NoButton.
    return box.standardButton(box.clickedButton());
}

void QtWindowSystem::ProcessMessages() {
    // Handles the events that are pending and returns without waiting for more, so other handlers
    // can run inside the caller.
    QApplication::processEvents();
}

std::filesystem::path QtWindowSystem::ProgramPath() {
    return QApplication::applicationFilePath().toStdString();
}

ScreenSize QtWindowSystem::ReadScreenSize() {
    const QScreen* screen = QApplication::primaryScreen();
    // This is the whole screen, including the parts panels cover; without a screen the caller
    // still gets a size that is not zero.
    return screen ? ScreenSize{screen->size().width(), screen->size().height()}
                  : ScreenSize{1920, 1080};
}

WindowPlace QtWindowSystem::ReadWindowPlace() {
    if (toolWindow_ == nullptr) {
        return {};
    }
    // The frame includes the title bar and borders, and MoveWindow places the same frame, so a
    // place read here can be passed back without the window drifting.
    const QRect frame = toolWindow_->frameGeometry();
    return {frame.left(), frame.top(), frame.width(), frame.height()};
}

void QtWindowSystem::MoveWindow(int left, int top) {
    if (toolWindow_ != nullptr) {
        toolWindow_->move(left, top);  // a window's position is its frame's
    }
}

void QtWindowSystem::BringToFront(WindowHandle) {}

void QtWindowSystem::Sleep(int milliseconds) {
    // A negative time must become 0 before the cast, since -1 as an unsigned long would be an
    // almost endless sleep. The thread handles no events meanwhile.
    QThread::msleep(static_cast<unsigned long>(std::max(0, milliseconds)));
}

}  // namespace velmo::qt
