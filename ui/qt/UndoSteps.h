#pragma once

// The desktop program's undo: one step for each button press that changed the drawing, held
// as the drawing's DXF before and after the press (the DXF round trip is lossless, so a
// drawing put back is the drawing that was there, byte for byte).

#include <string>
#include <vector>

namespace velmo::qt {

class UndoSteps {
public:
    struct Step {
        std::string before;
        std::string after;
    };

    // A press changed the drawing from `before` to `after`; the steps that were undone are gone.
    void Push(std::string before, std::string after);
    bool CanUndo() const { return done_ > 0; }
    bool CanRedo() const { return done_ < steps_.size(); }
    // The drawing to go back to (`before` of the last step done); the step counts as undone.
    const std::string& Undo();
    // The drawing to go forward to (`after` of the next step undone); the step counts as done.
    const std::string& Redo();
    void Clear();

private:
    std::vector<Step> steps_;
    std::size_t done_ = 0;
};

}  // namespace velmo::qt
