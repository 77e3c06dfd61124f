#pragma once

// How far a long step of a command is. The steps report to the current progress, which shows
// nothing unless a front end sets one of its own (the velmo command does on a terminal).

#include <string>
#include <utility>

namespace velmo {

class Progress {
public:
    virtual ~Progress() = default;
    // The step named `step` is `fraction` done (0 to 1; negative when that is not known).
    virtual void Report(const std::string& step, double fraction) = 0;
    // The step is over: whatever was shown of it goes.
    virtual void Finish() = 0;
};

// The current progress: a silent one unless SetCurrentProgress gave another.
Progress& CurrentProgress();
// `progress` (nullptr for the silent one) becomes current; it must outlive its use.
void SetCurrentProgress(Progress* progress);

// A step that reports to the current progress while it lives and is finished when it goes.
class ProgressStep {
public:
    explicit ProgressStep(std::string step) : step_(std::move(step)) {}
    ~ProgressStep() { CurrentProgress().Finish(); }
    ProgressStep(const ProgressStep&) = delete;
    ProgressStep& operator=(const ProgressStep&) = delete;

    void Report(double fraction) { CurrentProgress().Report(step_, fraction); }

private:
    std::string step_;
};

}  // namespace velmo
