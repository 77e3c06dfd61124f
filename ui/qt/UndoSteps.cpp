/*
 * Keeps a line of before and after states split at done_: undo steps back over those below it,
 * redo goes forward over the rest.
 */
#include "ui/qt/UndoSteps.h"

#include <stdexcept>

namespace velmo::qt {

void UndoSteps::Push(std::string before, std::string after) {
    // A push after an undo drops the undone steps: with three steps and done_ at 1, the first
    // stays and the new one becomes the second.
    steps_.resize(done_);
    steps_.push_back({std::move(before), std::move(after)});
    done_ = steps_.size();
}

const std::string& UndoSteps::Undo() {
    if (!CanUndo()) {
        throw std::logic_error("there is no step to undo");
    }
    // The reference points into steps_, so it must be used or copied before the next Push or
    // Clear.
    return steps_[--done_].before;
}

const std::string& UndoSteps::Redo() {
    if (!CanRedo()) {
        throw std::logic_error("there is no step to redo");
    }
    return steps_[done_++].after;
}

void UndoSteps::Clear() {
    steps_.clear();
    done_ = 0;
}

}  // namespace velmo::qt
