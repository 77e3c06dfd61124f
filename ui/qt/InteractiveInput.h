#pragma once

// The embedded host's input source in the desktop program: a prompt waits in a nested event
// loop on the window's thread until the drawing window answers it (a point, a window, Enter,
// Esc). Nothing else changes the drawing while a prompt waits, so the window may paint the
// drawing the command is working on.

#include "host/embedded/InputSource.h"

#include <QObject>
#include <QString>

#include <optional>

class QEventLoop;

namespace velmo::qt {

class InteractiveInput : public QObject, public embedded::InputSource {
    Q_OBJECT
public:
    InteractiveInput() = default;

    // Shows the prompt and waits for Answer. A prompt asked while another waits, or after
    // CancelAll, is cancelled at once.
    embedded::InputAnswer NextAnswer(const embedded::InputRequest& request) override;
    bool HasAnswer() const override { return true; }
    void ShowMessage(std::string_view text) override;

    // The prompt now waiting for an answer; nothing between prompts.
    const std::optional<embedded::InputRequest>& Waiting() const { return waiting_; }
    // Answers the waiting prompt; ignored when none waits.
    void Answer(const embedded::InputAnswer& answer);
    // The window is closing: the waiting prompt and every later one are cancelled until Resume.
    void CancelAll();
    void Resume() { cancelAll_ = false; }
    bool CancellingAll() const { return cancelAll_; }

signals:
    // A prompt began or was answered (Waiting() tells which).
    void WaitingChanged();
    void MessageShown(const QString& text);
    // The waiting prompt was answered (before WaitingChanged tells that it ended).
    void Answered(const embedded::InputRequest& request, const embedded::InputAnswer& answer);

private:
    std::optional<embedded::InputRequest> waiting_;
    std::optional<embedded::InputAnswer> answer_;
    QEventLoop* loop_ = nullptr;
    bool cancelAll_ = false;
};

}  // namespace velmo::qt
