/*
 * Stands in for a desktop by appending each request to a public list or counter and replying from
 * preset fields. Scripted answers are used up from the front, in the order the questions come.
 */
#include "app/RecordingWindowSystem.h"

#include <stdexcept>

namespace velmo {

MessageAnswer RecordingWindowSystem::ShowMessageBox(const std::string& caption,
                                                    const std::string& text, MessageButtons buttons,
                                                    MessageIcon icon) {
    // Recorded before the script is consulted, so a question that throws is still listed.
    messageBoxes.push_back({caption, text, buttons, icon});
    if (buttons == MessageButtons::Ok) {
        return MessageAnswer::Ok;
    }
    if (answers.empty()) {
        throw std::logic_error("no scripted answer for the message box \"" + text + "\"");
    }
    const MessageAnswer answer = answers.front();
    answers.pop_front();
    return answer;
}

void RecordingWindowSystem::ShowErrorBox(const std::string& text) {
    errorBoxes.push_back(text);
}

void RecordingWindowSystem::ProcessMessages() {
    ++processMessagesCalls;
}

void RecordingWindowSystem::MoveWindow(int left, int top) {
    // Only the position changes; the size stays, and ReadWindowPlace returns the moved place
    // afterwards.
    place.left = left;
    place.top = top;
    ++moves;
}

void RecordingWindowSystem::BringToFront(WindowHandle window) {
    broughtToFront.push_back(window);
}

void RecordingWindowSystem::Sleep(int milliseconds) {
    sleeps.push_back(milliseconds);
}

}  // namespace velmo
