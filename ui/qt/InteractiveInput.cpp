/*
 * Makes a prompt look like a blocking call: NextAnswer runs a nested event loop, and Answer,
 * called from an event handled inside it, stores the reply and quits the loop.
 */
#include "ui/qt/InteractiveInput.h"

#include <QEventLoop>

namespace velmo::qt {

using embedded::InputAnswer;

InputAnswer InteractiveInput::NextAnswer(const embedded::InputRequest& request) {
    if (cancelAll_ || loop_ != nullptr) {
        return InputAnswer::Escape();
    }
    QEventLoop loop;
    loop_ = &loop;
    waiting_ = request;
    answer_.reset();
    emit WaitingChanged();
    // Answer ends the loop; an answer given while WaitingChanged was handled is taken at once.
    if (!answer_) {
        // A loop that ends without an answer counts as Escape below.
        loop.exec();
    }
    loop_ = nullptr;
    waiting_.reset();
    const InputAnswer answer = answer_.value_or(InputAnswer::Escape());
    answer_.reset();
    emit WaitingChanged();
    return answer;
}

void InteractiveInput::ShowMessage(std::string_view text) {
    emit MessageShown(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

void InteractiveInput::Answer(const InputAnswer& answer) {
    // The first answer wins; a second one before the loop has ended is dropped.
    if (!waiting_ || answer_) {
        return;
    }
    answer_ = answer;
    emit Answered(*waiting_, answer);
    if (loop_ != nullptr) {
        loop_->quit();
    }
}

void InteractiveInput::CancelAll() {
    cancelAll_ = true;
    Answer(InputAnswer::Escape());
}

}  // namespace velmo::qt
